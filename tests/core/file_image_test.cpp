// A file's image: its bytes, then zeros; and a mapped file cut short by another program
// reads as zeros where it was cut, instead of ending the program.
#include "shared/file/file_image.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/mman.h>

#include <csignal>
#endif

#include <algorithm>
#include <filesystem>

#include "shared/file/file_system.h"
#include "support/temp_dir.h"

namespace gau::test {
namespace {

// Zero bytes asked for after the file's own bytes, so each image is this much longer than its
// file.
constexpr std::size_t kPadding = 64;

// Uses EXPECT_TRUE because gtest's ASSERT_TRUE returns without a value and so cannot stand in a
// function that returns one.
std::unique_ptr<File> OpenForReading(const std::filesystem::path& path) {
  std::unique_ptr<File> file;
  EXPECT_TRUE(NativeFileSystem().Open(path, Access::kReadOnly, Creation::kMustExist, file).ok());
  return file;
}

TEST(FileImageTest, BytesThenZerosAtEveryLengthAroundAPage) {
  TempDir dir;
  for (const Paging paging : {Paging::kAllAtOnce, Paging::kAsRead}) {
    // Lengths where the padding meets a page edge differently, for 4096-byte pages: 0 leaves no
    // file bytes at all, 4095 leaves one spare byte in the page, 4096 none, and 8192 - 64 + 1 =
    // 8129 makes bytes plus padding 8193, one past two pages.
    for (const std::size_t length :
         {std::size_t{0}, std::size_t{1}, std::size_t{4095}, std::size_t{4096}, std::size_t{4097},
          8192 - kPadding + 1, std::size_t{70000}}) {
      SCOPED_TRACE("length " + std::to_string(length) +
                   (paging == Paging::kAsRead ? ", paged as read" : ", paged at once"));
      const auto path = dir / (std::to_string(length) + ".gau");
      const std::vector<std::uint8_t> bytes = PatternedBytes(length);
      WriteFileBytes(path, bytes);
      const std::unique_ptr<File> file = OpenForReading(path);
      FileImage image;
      ASSERT_TRUE(
          FileImage::Load(*file, static_cast<std::int64_t>(length), kPadding, paging, image).ok());
      ASSERT_EQ(image.Bytes().size(), length + kPadding);
      EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), image.Bytes().begin()));
      EXPECT_TRUE(std::all_of(image.Bytes().begin() + static_cast<std::ptrdiff_t>(length),
                              image.Bytes().end(), [](std::uint8_t b) { return b == 0; }));
      EXPECT_FALSE(image.CutShort());
      EXPECT_EQ(ReadFileBytes(path), bytes);
    }
  }
}

#ifndef _WIN32
TEST(FileImageTest, AMappedFileCutShortReadsZerosWhereItWasCut) {
  for (const Paging paging : {Paging::kAllAtOnce, Paging::kAsRead}) {
    SCOPED_TRACE(paging == Paging::kAsRead ? "paged as read" : "paged at once");
    TempDir dir;
    const auto path = dir / "cut.gau";
    // A whole number of 4096-byte pages, so the padding starts at offset 20480, on a page
    // boundary.
    const std::vector<std::uint8_t> bytes = PatternedBytes(5 * 4096);
    WriteFileBytes(path, bytes);
    const std::unique_ptr<File> file = OpenForReading(path);
    FileImage image;
    ASSERT_TRUE(
        FileImage::Load(*file, static_cast<std::int64_t>(bytes.size()), kPadding, paging, image)
            .ok());
    // Only the first of five pages remains. Touching a mapped page past the new end raises a
    // signal, which the image must turn into zeros; offset 100 still holds file data, while 3 *
    // 4096 + 5 = 12293 lies in a lost page.
    std::filesystem::resize_file(path, 4096);  // another program cuts it
    const std::span<const std::uint8_t> b = image.Bytes();
    EXPECT_EQ(b[100], bytes[100]);
    EXPECT_EQ(b[3 * 4096 + 5], 0);
    EXPECT_EQ(b[5 * 4096 + 1], 0);  // the padding
    EXPECT_TRUE(image.CutShort());
  }
}

TEST(FileImageDeathTest, AFaultOutsideTheImageIsNotSwallowed) {
  TempDir dir;
  const auto path = dir / "other.gau";
  WriteFileBytes(path, PatternedBytes(3 * 4096));
  EXPECT_DEATH(
      {
        const std::unique_ptr<File> file = OpenForReading(path);
        FileImage image;  // a mapping is alive, so its handler is in place
        (void)FileImage::Load(*file, 3 * 4096, kPadding, Paging::kAllAtOnce, image);
        // Another mapping of the file, not an image: its fault is not the image's to hide.
        std::filesystem::resize_file(path, 0);
        auto* p = static_cast<volatile std::uint8_t*>(
            ::mmap(nullptr, 4096, PROT_READ, MAP_SHARED, ::open(path.c_str(), O_RDONLY), 0));
        (void)p[0];
      },
      "");
}

TEST(FileImageDeathTest, ABusErrorSentByAProcessIsNotSwallowed) {
  TempDir dir;
  const auto path = dir / "sent.gau";
  WriteFileBytes(path, PatternedBytes(3 * 4096));
  EXPECT_DEATH(
      {
        std::signal(SIGBUS, SIG_DFL);  // what the handler falls back on (not a sanitizer's)
        const std::unique_ptr<File> file = OpenForReading(path);
        FileImage image;  // a mapping is alive, so its handler is in place
        (void)FileImage::Load(*file, 3 * 4096, kPadding, Paging::kAllAtOnce, image);
        // Sent, not a fault: it names no address, and ends the program as it would have.
        std::raise(SIGBUS);
      },
      "");
}
#endif

}  // namespace
}  // namespace gau::test
