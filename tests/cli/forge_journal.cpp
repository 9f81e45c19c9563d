// forge_journal FILE JOURNAL TEXT: writes, as another user would plant it, a whole and sealed
// undo journal for FILE whose new words are those FILE holds now and whose old words spell
// TEXT, so that undoing it would write TEXT into FILE (tests/cli/shared_folder.sh).
// forge_journal --interrupted FILE: leaves what a pink run on FILE cut short halfway leaves:
// its journal, and half of its words written.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "shared/file/file_system.h"
#include "shared/format/byte_order.h"
#include "shared/undo/undo_journal.h"
#include "tintgau/run/journal_fit.h"
#include "tintgau/run/patch_run.h"

namespace {

int LeaveInterrupted(const char* path) {
  const gau::TintOptions options;
  const gau::PatchReport planned = gau::PatchRun(path, options, gau::RunMode::kDryRun);
  std::unique_ptr<gau::File> file;
  gau::UndoJournal journal;
  if (!gau::NativeFileSystem()
           .Open(path, gau::Access::kReadWrite, gau::Creation::kMustExist, file)
           .ok() ||
      !file->Length(journal.length).ok()) {
    std::perror(path);
    return 1;
  }
  journal.maker = gau::TintMaker(options);
  for (const gau::WordWrite& w : planned.matchedWords) {
    if (w.Changes()) {
      journal.words.push_back(w);
    }
  }
  const std::vector<std::uint8_t> out = gau::EncodeJournal(journal);
  std::ofstream undo(std::string(path) + ".undo", std::ios::binary | std::ios::trunc);
  undo.write(reinterpret_cast<const char*>(out.data()), static_cast<std::streamsize>(out.size()));
  undo.close();
  std::size_t n = 0;
  for (const gau::WordWrite& w : journal.words) {
    if (n++ * 2 >= journal.words.size()) {
      break;
    }
    std::uint8_t bytes[2];
    gau::StoreWord(bytes, w.newWord);
    if (!file->WriteAt(gau::OffsetOf(w.position), bytes, 2).ok()) {
      return 1;
    }
  }
  return undo && file->Flush().ok() ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "--interrupted") {
    return LeaveInterrupted(argv[2]);
  }
  if (argc != 4) {
    std::fprintf(stderr, "usage: forge_journal FILE JOURNAL TEXT\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                        std::istreambuf_iterator<char>());
  std::string text = argv[3];
  if (text.size() % 2 != 0) {
    text += ' ';
  }
  gau::UndoJournal journal;
  journal.length = static_cast<std::int64_t>(bytes.size());
  for (std::size_t at = 0; at + 1 < text.size() && at + 1 < bytes.size(); at += 2) {
    const auto old = static_cast<std::uint16_t>(static_cast<std::uint8_t>(text[at]) |
                                                static_cast<std::uint8_t>(text[at + 1]) << 8);
    const std::uint16_t now = gau::LoadU16(bytes.data() + at);
    if (old != now) {
      journal.words.push_back({gau::PositionOf(static_cast<std::int64_t>(at)), old, now});
    }
  }
  const std::vector<std::uint8_t> out = gau::EncodeJournal(journal);
  std::ofstream file(argv[2], std::ios::binary | std::ios::trunc);
  file.write(reinterpret_cast<const char*>(out.data()), static_cast<std::streamsize>(out.size()));
  file.close();
  if (!file) {
    std::perror(argv[2]);
    return 1;
  }
  return 0;
}
