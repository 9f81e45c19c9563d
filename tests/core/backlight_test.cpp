// The GPS backlight write: the word's two bytes, a missing or short file, names and refusals.
#include "navglow/backlight/backlight.h"

#include <gtest/gtest.h>

#include "navglow/backlight/window_write.h"
#include "support/restricted.h"
#include "support/temp_dir.h"

namespace gau::test {
namespace {

// Runs WriteBacklight, and WriteFromWindow above it, on real files in a temporary folder and
// compares what is left on disk with bytes worked out by hand. A typical test builds a patterned
// file, writes one word, then compares the whole file, so a stray change outside the word shows up
// as well as a wrong one inside it. The refusal tests check the kind of error and that the
// folder's contents are as they were. The tests share this zero-based offset: the word takes bytes
// 34464 and 34465, so a file must be at least 34466 bytes long to hold it.
constexpr std::size_t kOffset = 34464;  // of position 34465

TEST(BacklightTest, EachWordLandsOnItsTwoBytesAndNothingElseChanges) {
  struct Case {
    const char* name;
    BacklightWord word;
    std::uint8_t low, high;
  };
  // The low byte comes first: Pink is 00 40 on disk and White is 04 00, so swapped bytes would
  // fail both rows.
  const Case cases[] = {{"none", BacklightWord::None, 0x00, 0x00},
                        {"pink", BacklightWord::Pink, 0x00, 0x40},
                        {"white", BacklightWord::White, 0x04, 0x00}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    std::vector<std::uint8_t> bytes = PatternedBytes(40000);
    // The word starts as 04 00 whatever the pattern holds there. None then has to clear the low
    // byte, Pink has to change both bytes, and White has to succeed on a file that already holds
    // its value.
    bytes[kOffset] = 0x04;
    bytes[kOffset + 1] = 0x00;
    WriteFileBytes(dir / "gps.gau", bytes);
    const BacklightResult result = WriteBacklight(c.word, dir.path());
    ASSERT_TRUE(result.error.ok()) << result.error.reason;
    EXPECT_FALSE(result.created);
    bytes[kOffset] = c.low;
    bytes[kOffset + 1] = c.high;
    EXPECT_EQ(ReadFileBytes(dir / "gps.gau"), bytes);
  }
}

TEST(BacklightTest, ShortOrMissingFileIsExtendedToTheWord) {
  // Length 0 stands for no file at all. Length 100 ends far before the word, and 34465 ends
  // between its two bytes, so the low byte exists and the high one does not.
  for (std::size_t length : {std::size_t{0}, std::size_t{100}, kOffset + 1}) {
    SCOPED_TRACE("length " + std::to_string(length));
    TempDir dir;
    const bool missing = length == 0;
    const std::vector<std::uint8_t> original = PatternedBytes(length);
    if (!missing) {
      WriteFileBytes(dir / "gps.gau", original);
    }
    const BacklightResult result = WriteBacklight(BacklightWord::Pink, dir.path());
    ASSERT_TRUE(result.error.ok()) << result.error.reason;
    EXPECT_EQ(result.created, missing);
    std::vector<std::uint8_t> expected = original;
    // The gap up to the word must be zeros. From 100 bytes, indexes 100 to 34463 are filled with
    // 0, the word follows, and the file ends right after it at 34466 bytes.
    expected.resize(kOffset + 2, 0);
    expected[kOffset] = 0x00;
    expected[kOffset + 1] = 0x40;
    EXPECT_EQ(ReadFileBytes(dir / "gps.gau"), expected);
  }
}

TEST(BacklightTest, ExistingFileIsFoundIgnoringLetterCase) {
  TempDir dir;
  WriteFileBytes(dir / "GPS.GAU", PatternedBytes(40000));
  const BacklightResult result = WriteBacklight(BacklightWord::White, dir.path());
  ASSERT_TRUE(result.error.ok());
  // The result carries the name as it is spelled on disk, not the lower-case one that was looked
  // for.
  EXPECT_EQ(result.fileName, "GPS.GAU");
  EXPECT_EQ(ReadFileBytes(dir / "GPS.GAU")[kOffset], 0x04);

#ifndef _WIN32  // names that differ in case only are one file on Windows
  // With several spellings, the exact name wins.
  WriteFileBytes(dir / "gps.gau", PatternedBytes(40000));
  EXPECT_EQ(WriteBacklight(BacklightWord::White, dir.path()).fileName, "gps.gau");
  EXPECT_EQ(ReadFileBytes(dir / "GPS.GAU")[kOffset + 1], 0x00);
#endif
}

#ifndef _WIN32
// Neither spelling is the exact gps.gau, so no rule picks one of them. The refusal names both
// files so that the user can settle it.
TEST(BacklightTest, TwoSpellingsWithoutTheExactNameAreRefusedByName) {
  TempDir dir;
  WriteFileBytes(dir / "GPS.GAU", PatternedBytes(40000));
  WriteFileBytes(dir / "gps.GAU", PatternedBytes(40000));
  const BacklightResult result = WriteBacklight(BacklightWord::Pink, dir.path());
  EXPECT_EQ(result.error.kind, FileErrorKind::kExists);
  EXPECT_EQ(result.error.reason,
            "both GPS.GAU and gps.GAU are here, and it is not clear which is the GPS; rename or "
            "remove all but one");
  EXPECT_EQ(ReadFileBytes(dir / "GPS.GAU"), PatternedBytes(40000));
  EXPECT_EQ(ReadFileBytes(dir / "gps.GAU"), PatternedBytes(40000));
  // A third file under the exact name would also be a wrong way out of the tie, so the folder's
  // listing is checked too.
  EXPECT_EQ(NamesIn(dir.path()), (std::vector<std::string>{"GPS.GAU", "gps.GAU"}));
}
#endif

TEST(BacklightTest, DirectoryOfThatNameIsRefused) {
  TempDir dir;
  std::filesystem::create_directory(dir / "gps.gau");
  const BacklightResult result = WriteBacklight(BacklightWord::Pink, dir.path());
  EXPECT_EQ(result.error.kind, FileErrorKind::kNotRegularFile);
  EXPECT_TRUE(std::filesystem::is_empty(dir / "gps.gau"));
}

// What navglow's window says of a write: nothing where it is done (the program ends); where
// it fails, why, in the words of `gaulight gps`, and the window stays.
TEST(BacklightTest, TheWindowSaysWhyAWriteFailedInTheCommandLinesWords) {
  TempDir dir;
  // The folder is empty here, so this write succeeds by creating gps.gau.
  const WindowWrite done = WriteFromWindow(BacklightWord::White, dir.path());
  EXPECT_TRUE(done.end);
  EXPECT_EQ(done.messages.information, "");
  EXPECT_EQ(done.messages.warning, "");
  // The file just written has to go first, since a directory cannot be created under a name that a
  // file holds.
  std::filesystem::remove(dir / "gps.gau");
  std::filesystem::create_directory(dir / "gps.gau");
  const WindowWrite refused = WriteFromWindow(BacklightWord::Pink, dir.path());
  EXPECT_FALSE(refused.end);
  // The expected warning below is built from this reason, so an empty one would let a message
  // without a cause pass.
  EXPECT_FALSE(refused.result.error.reason.empty());
  EXPECT_EQ(refused.messages.warning,
            "gps.gau: cannot write: " + refused.result.error.reason + "; nothing written.");
  EXPECT_EQ(refused.messages.offer, "");
}

// The link's target does not exist. Opening through the link to create a file would make
// target.gau in the other folder, so the link itself must be refused.
TEST(BacklightTest, LinkToAMissingFileIsNotFollowed) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows links are made with CreateSymbolicLinkW: see windows_file_test.cpp";
#endif
  TempDir dir;
  TempDir elsewhere;
  std::filesystem::create_symlink(elsewhere / "target.gau", dir / "gps.gau");
  const BacklightResult result = WriteBacklight(BacklightWord::Pink, dir.path());
  EXPECT_EQ(result.error.kind, FileErrorKind::kNotRegularFile);
  EXPECT_FALSE(std::filesystem::exists(elsewhere / "target.gau"));
}

TEST(BacklightTest, UnwritableFileIsRefusedAndUnchanged) {
  TempDir dir;
  const auto path = dir / "gps.gau";
  WriteFileBytes(path, PatternedBytes(40000));
  std::string skip;
  const bool asExpected = RunWhereUnwritable(
      path,
      [&] {
        // Both checks are folded into the one bool that is handed back, and the expectation on it
        // comes after the run.
        const BacklightResult result = WriteBacklight(BacklightWord::Pink, dir.path());
        return result.error.kind == FileErrorKind::kNoAccess &&
               result.error.reason == UnwritableReason();
      },
      skip);
  // A reason in skip ends the test before asExpected is looked at, as its value then says nothing
  // about the write.
  if (!skip.empty()) {
    GTEST_SKIP() << skip;
  }
  EXPECT_TRUE(asExpected);
  EXPECT_EQ(ReadFileBytes(path), PatternedBytes(40000));
}

TEST(BacklightTest, FailedWriteLeavesNoNewFile) {
  if (const std::string why = FileSizeLimitUnavailable(); !why.empty()) {
    GTEST_SKIP() << why;
  }
  TempDir dir;
  // With files limited to 1000 bytes, a word that ends at byte 34466 cannot be written. The file
  // did not exist before, so a failure must not leave a partial one behind.
  const bool asExpected = RunWithFileSizeLimit(
      1000, [&] { return !WriteBacklight(BacklightWord::Pink, dir.path()).error.ok(); });
  EXPECT_TRUE(asExpected);
  EXPECT_FALSE(std::filesystem::exists(dir / "gps.gau"));
}

}  // namespace
}  // namespace gau::test
