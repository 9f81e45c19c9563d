// interrupted_run.exe FILE [POSITION]: leaves FILE as a pink tint run that was cut short once
// it had written every word leaves it: the file tinted and the run's undo journal beside it,
// which the next run on the file finds and undoes first. With POSITION, the run is one that
// wrote 0x4002 there alone (a file with nothing to tint, such as gps.gau): a restore from a
// backup, which has been removed since, as no tint run writes that.
#include <cstdio>
#include <memory>
#include <string>

#include "shared/undo/undo_journal.h"
#include "support/image_run.h"
#include "support/temp_dir.h"

int wmain(int argc, wchar_t** argv) {
  if (argc != 2 && argc != 3) {
    std::fprintf(stderr, "usage: interrupted_run FILE [POSITION]\n");
    return 2;
  }
  const std::filesystem::path file(argv[1]);
  const std::vector<std::uint8_t> original = gau::test::ReadFileBytes(file);
  gau::test::ImageRun cut = gau::test::RunPlain(original, gau::TintOptions{});
  gau::UndoJournal journal;
  journal.length = static_cast<std::int64_t>(original.size());
  if (argc == 3) {
    const int at = std::stoi(argv[2]);
    if (at < 1 || static_cast<std::size_t>(at) + 1 > original.size()) {
      std::fprintf(stderr, "interrupted_run: the position is outside the file\n");
      return 2;
    }
    const auto offset = static_cast<std::size_t>(at - 1);
    const auto old = static_cast<std::uint16_t>(original[offset] | original[offset + 1] << 8);
    journal.words.push_back({.position = at, .oldWord = old, .newWord = 0x4002});
    journal.maker.kind = gau::JournalMaker::kRestore;
    cut.bytes = original;
    cut.bytes[offset] = 0x02;
    cut.bytes[offset + 1] = 0x40;
  } else {
    for (const gau::WordWrite& w : cut.report.matchedWords) {
      if (w.Changes()) {
        journal.words.push_back(w);
      }
    }
  }
  if (journal.words.empty()) {
    std::fprintf(stderr, "interrupted_run: a pink run changes nothing in that file\n");
    return 1;
  }
  std::unique_ptr<gau::File> opened;
  if (!gau::NativeFileSystem()
           .Open(file, gau::Access::kReadOnly, gau::Creation::kMustExist, opened)
           .ok() ||
      !opened->Identity(journal.identity).ok()) {
    std::fprintf(stderr, "interrupted_run: cannot open the file\n");
    return 1;
  }
  opened.reset();
  // The journal first, then the words, as a run writes them.
  gau::test::WriteFileBytes(gau::JournalPathOf(file), gau::EncodeJournal(journal));
  gau::test::WriteFileBytes(file, cut.bytes);
  return 0;
}
