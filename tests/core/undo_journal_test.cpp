// The undo journal's bytes: whole ones read back as written, and no journal cut short or with
// a byte changed passes for a whole one.
#include "shared/undo/undo_journal.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace gau::test {
namespace {

UndoJournal Sample(int words) {
  UndoJournal j;
  j.identity = {0x0102030405060708u, 0x1112131415161718u};
  j.length = 1'000'000;
  for (int i = 0; i < words; ++i) {
    j.words.push_back({100 + 48 * i, static_cast<std::uint16_t>(0x4000 + i % 24),
                       static_cast<std::uint16_t>(i % 24 + 4)});
  }
  return j;
}

TEST(UndoJournalTest, WholeJournalsReadBackAsWritten) {
  TempDir dir;
  for (int words : {0, 1, 8191, 8192, 20'000}) {
    SCOPED_TRACE(std::to_string(words) + " words");
    const UndoJournal journal = Sample(words);
    const std::vector<std::uint8_t> bytes = EncodeJournal(journal);
    UndoJournal read;
    ASSERT_TRUE(DecodeJournal(bytes, read));
    EXPECT_EQ(read, journal);
    // Written in pieces, the same bytes.
    std::unique_ptr<File> out;
    ASSERT_TRUE(NativeFileSystem()
                    .Open(dir / (std::to_string(words) + ".undo"), Access::kReadWrite,
                          Creation::kCreateNew, out)
                    .ok());
    ASSERT_TRUE(WriteJournal(journal.identity, journal.length, journal.words, *out).ok());
    out->Close();
    EXPECT_EQ(ReadFileBytes(dir / (std::to_string(words) + ".undo")), bytes);
  }
}

TEST(UndoJournalTest, NoTornOrCutJournalPassesForAWholeOne) {
  const std::vector<std::uint8_t> whole = EncodeJournal(Sample(40));
  UndoJournal read;
  for (std::size_t cut = 0; cut < whole.size(); ++cut) {
    EXPECT_FALSE(DecodeJournal(std::span(whole).first(cut), read)) << "cut to " << cut;
  }
  for (std::size_t at = 0; at < whole.size(); ++at) {
    for (const std::uint8_t flip : {std::uint8_t{0x01}, std::uint8_t{0x80}, std::uint8_t{0xFF}}) {
      std::vector<std::uint8_t> torn = whole;
      torn[at] ^= flip;
      EXPECT_FALSE(DecodeJournal(torn, read)) << "byte " << at << " changed";
    }
  }
  // A sector of zeros in the middle, as a write that never reached the disk leaves it.
  std::vector<std::uint8_t> zeroed = whole;
  std::fill(zeroed.begin() + 64, zeroed.begin() + 128, 0);
  EXPECT_FALSE(DecodeJournal(zeroed, read));
}

}  // namespace
}  // namespace gau::test
