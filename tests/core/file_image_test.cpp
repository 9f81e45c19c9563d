// The file's bytes in memory: exact bytes and zero padding whatever the length, changes that
// stay in memory, and a file shortened under a mapping refused cleanly instead of a crash.
#include "shared/file/file_image.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/mman.h>
#include <unistd.h>
#endif

#include <filesystem>
#include <string>

#include "shared/file/instrument_file.h"
#include "support/temp_dir.h"

namespace gau::test {
namespace {

constexpr std::size_t kPadding = 64;
#ifdef _WIN32
constexpr bool kMaps = false;  // Windows reads instead
std::size_t PageBytes() {
  return 4096;
}
#else
constexpr bool kMaps = true;
std::size_t PageBytes() {
  return static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
}
#endif

struct Loaded {
  InstrumentFile file;
  FileImage image;
  FileError error;
};

Loaded Load(const std::filesystem::path& path, ImageLoad how) {
  Loaded l;
  l.error = InstrumentFile::Open(path, Access::kReadOnly, Creation::kMustExist, l.file);
  if (l.error.ok()) {
    l.error = FileImage::Load(l.file.Native(), l.file.Length(), kPadding, how, l.image);
  }
  return l;
}

const char* NameOf(ImageLoad how) {
  return how == ImageLoad::kMap ? "mapping" : "read";
}

TEST(FileImageTest, BytesThenZeroPaddingAtEveryLengthAroundAPage) {
  TempDir dir;
  const std::size_t page = PageBytes();
  const std::size_t lengths[] = {
      0,    1,        page - kPadding - 1, page - kPadding, page - 1,
      page, page + 1, 2 * page - 1,        2 * page,        16 * page + 7};
  for (ImageLoad how : {ImageLoad::kMap, ImageLoad::kRead}) {
    for (std::size_t n : lengths) {
      SCOPED_TRACE(std::string(NameOf(how)) + ", " + std::to_string(n) + " bytes");
      const auto path = dir / "f.gau";
      const std::vector<std::uint8_t> bytes = PatternedBytes(n);
      WriteFileBytes(path, bytes);
      Loaded l = Load(path, how);
      ASSERT_TRUE(l.error.ok()) << l.error.reason;
      EXPECT_EQ(l.image.IsMapped(), kMaps && how == ImageLoad::kMap);
      EXPECT_FALSE(l.image.InLargePieces());  // no 2 MiB piece in so small a file
      EXPECT_EQ(l.image.Length(), static_cast<std::int64_t>(n));
      ASSERT_EQ(l.image.Bytes().size(), n + kPadding);
      const std::vector<std::uint8_t> got(l.image.Bytes().begin(), l.image.Bytes().begin() + n);
      EXPECT_EQ(got, bytes);
      for (std::size_t i = n; i < n + kPadding; ++i) {
        ASSERT_EQ(l.image.Bytes()[i], 0) << "padding byte " << i - n;
      }
    }
  }
}

TEST(FileImageTest, ChangesStayInMemory) {
  TempDir dir;
  const auto path = dir / "f.gau";
  const std::vector<std::uint8_t> bytes = PatternedBytes(3 * PageBytes() + 11);
  WriteFileBytes(path, bytes);
  for (ImageLoad how : {ImageLoad::kMap, ImageLoad::kRead}) {
    SCOPED_TRACE(NameOf(how));
    Loaded l = Load(path, how);
    ASSERT_TRUE(l.error.ok()) << l.error.reason;
    auto writeAll = [&] {
      for (std::uint8_t& b : l.image.Bytes()) {
        b = static_cast<std::uint8_t>(b ^ 0xA5);
      }
    };
    ASSERT_TRUE(l.image.Guarded(writeAll).ok());
    EXPECT_EQ(l.image.Bytes()[0], static_cast<std::uint8_t>(bytes[0] ^ 0xA5));
    EXPECT_EQ(ReadFileBytes(path), bytes);
  }
}

TEST(FileImageTest, BytesAppendedByAnotherProgramDoNotShowInThePadding) {
  // The file's last partial page is shared with whatever appends to the file.
  TempDir dir;
  const auto path = dir / "f.gau";
  for (ImageLoad how : {ImageLoad::kMap, ImageLoad::kRead}) {
    SCOPED_TRACE(NameOf(how));
    WriteFileBytes(path, PatternedBytes(PageBytes() + 100));
    Loaded l = Load(path, how);
    ASSERT_TRUE(l.error.ok()) << l.error.reason;
    WriteFileBytes(path, std::vector<std::uint8_t>(PageBytes() + 300, 0xEE));
    const auto bytes = l.image.Bytes();
    for (std::size_t i = PageBytes() + 100; i < bytes.size(); ++i) {
      ASSERT_EQ(bytes[i], 0) << "byte " << i;
    }
  }
}

TEST(FileImageTest, ReadingAFileShorterThanItsStatedLengthIsRefused) {
  TempDir dir;
  const auto path = dir / "f.gau";
  WriteFileBytes(path, PatternedBytes(100));
  InstrumentFile file;
  ASSERT_TRUE(InstrumentFile::Open(path, Access::kReadOnly, Creation::kMustExist, file).ok());
  FileImage image;
  const FileError e = FileImage::Load(file.Native(), 200, kPadding, ImageLoad::kRead, image);
  EXPECT_EQ(e.kind, FileErrorKind::kChanged);
  EXPECT_EQ(e.reason, kChangedByOther);
}

// Reads every byte of the image, as a scan does.
struct Scan {
  const FileImage& image;
  void operator()() {
    std::uint32_t sum = 0;
    for (std::uint8_t b : image.Bytes()) {
      sum += b;
    }
    sink = sum;  // so that the reads happen
  }
  static inline volatile std::uint32_t sink = 0;
};

#ifndef _WIN32
TEST(FileImageTest, AFileShortenedByAnotherProgramDuringAGuardedScanIsRefused) {
  TempDir dir;
  const auto path = dir / "f.gau";
  WriteFileBytes(path, PatternedBytes(1 << 20));
  Loaded l = Load(path, ImageLoad::kMap);
  ASSERT_TRUE(l.error.ok()) << l.error.reason;
  ASSERT_TRUE(l.image.IsMapped());
  // Another program shortens the file, through its own handle, after the scan has begun.
  auto shortenThenScan = [&] {
    volatile std::uint8_t first = l.image.Bytes()[0];
    (void)first;
    std::filesystem::resize_file(path, 4096);
    Scan scan{l.image};
    scan();
  };
  const FileError e = l.image.Guarded(shortenThenScan);
  EXPECT_EQ(e.kind, FileErrorKind::kChanged);
  EXPECT_EQ(e.reason, kChangedByOther);

  // The guard is gone with the scan, and the next image works as before.
  WriteFileBytes(path, PatternedBytes(5000));
  Loaded again = Load(path, ImageLoad::kMap);
  ASSERT_TRUE(again.error.ok());
  Scan scan{again.image};
  EXPECT_TRUE(again.image.Guarded(scan).ok());
}

TEST(FileImageDeathTest, AFaultOutsideTheImageIsNotSwallowed) {
  // A guard catches faults in its own image only; any other fault still ends the program,
  // as it did before the guard's handler was installed.
  TempDir dir;
  const auto path = dir / "f.gau";
  const auto other = dir / "other.gau";
  WriteFileBytes(path, PatternedBytes(8192));
  WriteFileBytes(other, PatternedBytes(8192));
  EXPECT_DEATH(
      {
        Loaded l = Load(path, ImageLoad::kMap);
        InstrumentFile o;
        (void)InstrumentFile::Open(other, Access::kReadOnly, Creation::kMustExist, o);
        void* elsewhere = ::mmap(nullptr, 8192, PROT_READ, MAP_SHARED, o.Native().Descriptor(), 0);
        std::filesystem::resize_file(other, 0);
        auto touchElsewhere = [&] {
          volatile std::uint8_t b = static_cast<const std::uint8_t*>(elsewhere)[100];
          (void)b;
        };
        (void)l.image.Guarded(touchElsewhere);
      },
      "");
}
#else
TEST(FileImageTest, AFileShortenedByAnotherProgramDuringAGuardedScanIsRefused) {
  GTEST_SKIP() << "Windows reads the file instead of mapping it; nothing can fault";
}
#endif

}  // namespace
}  // namespace gau::test
