// Stores through a writable mapping: they reach the file at once, never change its length,
// and a store past a cut another program made faults into an error, not a crash.
#include "shared/file/writable_mapping.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace gau::test {
namespace {

std::vector<std::uint8_t> Patterned(std::size_t n) {
  std::vector<std::uint8_t> bytes(n);
  for (std::size_t i = 0; i < n; ++i) {
    bytes[i] = static_cast<std::uint8_t>(i * 7 + 1);
  }
  return bytes;
}

struct Mapped {
  NativeFile file;
  WritableMapping mapping;
  FileError error;
};

Mapped Map(const std::filesystem::path& path, std::int64_t length) {
  Mapped m;
  m.error = NativeFile::Open(path, Access::kReadWrite, Creation::kMustExist, m.file);
  if (m.error.ok()) {
    m.error = WritableMapping::Open(m.file, length, m.mapping);
  }
  return m;
}

TEST(WritableMappingTest, StoresReachTheFileAtOnceAndNeverGrowIt) {
  const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  for (std::size_t length :
       {std::size_t{1}, page - 1, page, page + 3, (std::size_t{3} << 20) + 5}) {
    SCOPED_TRACE(std::to_string(length) + " bytes");
    TempDir dir;
    const auto path = dir / "f.gau";
    std::vector<std::uint8_t> expected = Patterned(length);
    WriteFileBytes(path, expected);
    Mapped m = Map(path, static_cast<std::int64_t>(length));
    ASSERT_TRUE(m.error.ok()) << m.error.reason;
    auto store = [&] {
      m.mapping.Bytes()[0] = 0xEE;
      m.mapping.Bytes()[length - 1] = 0xDD;
    };
    ASSERT_TRUE(m.mapping.Guarded(store).ok());
    expected.front() = 0xEE;
    expected.back() = 0xDD;
    // Another handle sees the stores while the mapping is still there.
    EXPECT_TRUE(ReadFileBytes(path) == expected);
    m = Mapped{};
    EXPECT_TRUE(ReadFileBytes(path) == expected);
  }
}

TEST(WritableMappingTest, AStorePastACutFaultsAndTheFileStaysCut) {
  TempDir dir;
  const auto path = dir / "f.gau";
  const std::vector<std::uint8_t> original = Patterned(std::size_t{1} << 20);
  WriteFileBytes(path, original);
  Mapped m = Map(path, static_cast<std::int64_t>(original.size()));
  ASSERT_TRUE(m.error.ok()) << m.error.reason;
  const std::uintmax_t cut = 40'000;
  std::filesystem::resize_file(path, cut);  // another program, through its own handle
  // Volatile, so that the stores stay in this order around the fault.
  volatile bool pastTheCut = false;
  volatile std::uint8_t* const bytes = m.mapping.Bytes();
  auto store = [&] {
    bytes[50] = 0xEE;
    bytes[600'000] = 0xDD;
    pastTheCut = true;
  };
  const FileError e = m.mapping.Guarded(store);
  EXPECT_EQ(e.kind, FileErrorKind::kChanged);
  EXPECT_EQ(e.reason, kChangedByOther);
  EXPECT_FALSE(pastTheCut);
  m = Mapped{};
  std::vector<std::uint8_t> expected(original.begin(), original.begin() + cut);
  expected[50] = 0xEE;
  EXPECT_TRUE(ReadFileBytes(path) == expected);
}

TEST(WritableMappingTest, AnEmptyFileIsNotMapped) {
  TempDir dir;
  const auto path = dir / "f.gau";
  WriteFileBytes(path, {});
  EXPECT_FALSE(Map(path, 0).error.ok());
}

}  // namespace
}  // namespace gau::test
