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
    const std::vector<std::uint8_t> unsealed =
        ReadFileBytes(dir / (std::to_string(words) + ".undo"));
    EXPECT_EQ(ReadJournal(unsealed, journal.length).state, JournalState::kUnsealed);
    ASSERT_TRUE(SealJournal(*out).ok());
    out->Close();
    EXPECT_EQ(ReadFileBytes(dir / (std::to_string(words) + ".undo")), bytes);
  }
}

std::vector<std::uint8_t> FromHex(const std::string& hex) {
  std::vector<std::uint8_t> bytes;
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    bytes.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  }
  return bytes;
}

// The bytes of a journal are a format: one an earlier build left behind must still be read
// after an update, or its interrupted run could never be undone.
TEST(UndoJournalTest, TheBytesOfAJournalStayAsTheFormatHasThem) {
  UndoJournal journal;
  journal.identity = {0x0102030405060708u, 0x1112131415161718u};
  journal.length = 1'000'000;
  journal.words = {{100, 0x4006, 0x000A}, {148, 0x0002, 0x4002}};
  // "gauundo" 2, the seal, device, file, length, 2 words, 4 zero bytes; position, old, new
  // for each; the checksum.
  const std::vector<std::uint8_t> sealed = FromHex(
      "676175756e646f02"
      "636f6d706c657465"
      "0807060504030201"
      "1817161514131211"
      "40420f0000000000"
      "0200000000000000"
      "640000000640"
      "0a00"
      "940000000200"
      "0240"
      "506f5ecba682d6fd");
  EXPECT_EQ(EncodeJournal(journal), sealed);
  UndoJournal read;
  ASSERT_TRUE(DecodeJournal(sealed, read));
  EXPECT_EQ(read, journal);
  // The first format, without a seal: "gauundo" 1, device, file, length, 2 words, 4 zero
  // bytes; the words; the checksum.
  const std::vector<std::uint8_t> first = FromHex(
      "676175756e646f01"
      "0807060504030201"
      "1817161514131211"
      "40420f0000000000"
      "0200000000000000"
      "640000000640"
      "0a00"
      "940000000200"
      "0240"
      "51e3290848a402d0");
  UndoJournal old;
  ASSERT_TRUE(DecodeJournal(first, old));
  EXPECT_EQ(old, journal);
}

// A journal cut at each record boundary, or inside its header: one whose seal was on the
// disk is damage, one without it was cut short while being written, its words read as far
// as they go.
TEST(UndoJournalTest, ACutJournalIsDamagedWhenSealedAndUnsealedElse) {
  const UndoJournal journal = Sample(40);
  const std::vector<std::uint8_t> sealed = EncodeJournal(journal);
  std::vector<std::uint8_t> unsealed = sealed;
  std::fill(unsealed.begin() + 8, unsealed.begin() + 16, 0);
  ASSERT_EQ(ReadJournal(unsealed, journal.length).journal.words.size(), 40u);
  std::vector<std::size_t> cuts = {0, 7, 16, 40};
  for (std::size_t words = 0; words <= 40; ++words) {
    cuts.push_back(48 + 8 * words);
  }
  for (const std::size_t cut : cuts) {
    SCOPED_TRACE("cut to " + std::to_string(cut) + " bytes");
    const JournalRead fromSealed = ReadJournal(std::span(sealed).first(cut), journal.length);
    EXPECT_EQ(fromSealed.state, cut < 16 ? JournalState::kUnsealed : JournalState::kDamaged);
    const JournalRead fromUnsealed = ReadJournal(std::span(unsealed).first(cut), journal.length);
    EXPECT_EQ(fromUnsealed.state, JournalState::kUnsealed);
    EXPECT_EQ(fromUnsealed.journal.words.size(), cut < 48 ? 0 : (cut - 48) / 8);
  }
  // Longer than a journal of its file can be, or of a version not known: damage.
  EXPECT_EQ(ReadJournal(sealed, 40).state, JournalState::kDamaged);
  std::vector<std::uint8_t> later = sealed;
  later[7] = 3;
  EXPECT_EQ(ReadJournal(later, journal.length).damage, "of a version this program does not know");
}

// A journal whose bytes end before its length, as FAT under FUSE leaves one whose deletion
// was cut short: damage, whatever its seal says, never an error of the file it belongs to.
TEST(UndoJournalTest, AJournalEndingBeforeItsLengthIsDamage) {
  TempDir dir;
  const UndoJournal journal = Sample(40);
  std::vector<std::uint8_t> unsealed = EncodeJournal(journal);
  std::fill(unsealed.begin() + 8, unsealed.begin() + 16, 0);
  for (std::vector<std::uint8_t> bytes : {EncodeJournal(journal), unsealed}) {
    const auto length = static_cast<std::int64_t>(bytes.size());
    bytes.resize(48 + 8 * 10);  // what is left to read: the header and 10 of its 40 words
    WriteFileBytes(dir / "a.gau.undo", bytes);
    std::unique_ptr<File> in;
    ASSERT_TRUE(NativeFileSystem()
                    .Open(dir / "a.gau.undo", Access::kReadOnly, Creation::kMustExist, in)
                    .ok());
    JournalRead read;
    ASSERT_TRUE(ReadJournal(*in, length, journal.length, read).ok());
    EXPECT_EQ(read.state, JournalState::kDamaged);
    EXPECT_EQ(read.damage, "it holds fewer bytes than its length says");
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
