// forge_journal FILE JOURNAL TEXT: writes, as another user would plant it, a whole and sealed
// undo journal for FILE whose new words are those FILE holds now and whose old words spell
// TEXT, so that undoing it would write TEXT into FILE (tests/cli/shared_folder.sh).
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "shared/format/byte_order.h"
#include "shared/undo/undo_journal.h"

int main(int argc, char** argv) {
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
