// Reads and writes at positions of an instrument file, past its end too.
#include "shared/file/instrument_file.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace gau::test {
namespace {

// Positions count from 1, so the seven bytes stand at 1 to 7. Words and longs are little-endian:
// position 5 holds 0x34 and position 6 holds 0x12, which read as 0x1234.
TEST(InstrumentFileTest, ReadsPastTheEndYieldZerosAndChangeNothing) {
  TempDir dir;
  const auto path = dir / "a.gau";
  WriteFileBytes(path, {'L', 'i', 'n', 'k', 0x34, 0x12, 0xFF});
  InstrumentFile file;
  ASSERT_TRUE(InstrumentFile::Open(path, Access::kReadOnly, Creation::kMustExist, file).ok());
  EXPECT_EQ(file.Length(), 7);
  EXPECT_EQ(file.ReadWord(5), 0x1234);
  EXPECT_EQ(file.ReadByte(7), 0xFF);
  EXPECT_EQ(file.ReadWord(7), 0x00FF);  // last byte, then one past the end
  // Positions 6 and 7 give the low half, 0xFF12; the two positions past the end give the zero high
  // half.
  EXPECT_EQ(file.ReadLong(6), 0x0000FF12);
  EXPECT_EQ(file.ReadText7(1), std::string("Link\x34\x12\xFF", 7));
  EXPECT_EQ(file.ReadText7(4), std::string("k\x34\x12\xFF\0\0\0", 7));
  EXPECT_EQ(file.ReadLong(1000), 0);
  // A position before the start reads as zeros too, like one past the end.
  EXPECT_EQ(file.ReadLong(-3), 0);
  file.Close();
  EXPECT_EQ(std::filesystem::file_size(path), 7u);
}

TEST(InstrumentFileTest, WritesAreSeenAndExtendTheFileWithZeros) {
  TempDir dir;
  const auto path = dir / "b.gau";
  WriteFileBytes(path, {1, 2, 3});
  InstrumentFile file;
  ASSERT_TRUE(InstrumentFile::Open(path, Access::kReadWrite, Creation::kMustExist, file).ok());
  ASSERT_TRUE(file.WriteWord(2, 0xBEEF).ok());
  // ReadWord is compared as a signed word, so 0xBEEF has to be cast to match.
  EXPECT_EQ(file.ReadWord(2), static_cast<std::int16_t>(0xBEEF));
  // Positions 7 and 8 lie past the end: the file grows to 8 bytes, and positions 4 to 6, which no
  // write touched, become zeros.
  ASSERT_TRUE(file.WriteWord(7, 0x4000).ok());
  EXPECT_EQ(file.Length(), 8);
  file.Close();
  EXPECT_EQ(ReadFileBytes(path), (std::vector<std::uint8_t>{1, 0xEF, 0xBE, 0, 0, 0, 0x00, 0x40}));
}

TEST(InstrumentFileTest, CreatesAMissingFileOnlyWhenAsked) {
  TempDir dir;
  const auto path = dir / "new.gau";
  InstrumentFile file;
  // The refused open must leave no file behind, or the second open would find one and its creation
  // would go untested.
  const FileError missing =
      InstrumentFile::Open(path, Access::kReadWrite, Creation::kMustExist, file);
  EXPECT_EQ(missing.kind, FileErrorKind::kNotFound);
  EXPECT_FALSE(std::filesystem::exists(path));
  ASSERT_TRUE(
      InstrumentFile::Open(path, Access::kReadWrite, Creation::kCreateIfMissing, file).ok());
  EXPECT_EQ(file.Length(), 0);
  EXPECT_TRUE(std::filesystem::exists(path));
}

}  // namespace
}  // namespace gau::test
