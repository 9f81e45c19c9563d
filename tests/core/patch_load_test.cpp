// Loading a file and running the passes over it, as a run does: what the image holds
// afterwards, and a file shortened by another program between opening and scanning.
#include "tintgau/run/patch_load.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/gau_builder.h"
#include "support/image_run.h"
#include "support/temp_dir.h"
#include "tintgau/scan/patch_scan.h"

namespace gau::test {
namespace {

// Two regions with patchable elements, padded to `length` bytes.
std::vector<std::uint8_t> PanelFile(std::size_t length) {
  GauBuilder b;
  b.Gap(100, 0x5A).Marker().Gap(3).Entry(0x1234);
  b.Element(3, GauBuilder::Keyed(0x1234), 6).Element(3, GauBuilder::Keyed(0x1234), 12);
  b.Gap(20).Entry(0x2222).Element(7, GauBuilder::Keyed(0x2222, 9), 20);
  b.Gap(30).Entry(0x3333);
  std::vector<std::uint8_t> bytes = b.Bytes();
  bytes.resize(length, 0x77);
  return bytes;
}

TEST(PatchLoadTest, TheImageIsPatchedOnlyWhenAsked) {
  TempDir dir;
  const auto path = dir / "panel.gau";
  const std::vector<std::uint8_t> original = PanelFile(9000);
  WriteFileBytes(path, original);
  const TintOptions options = Options(ColorMode::Pink, DigitsMode::No);
  const ImageRun expected = RunOnImage(original, options);
  ASSERT_FALSE(expected.report.writes.empty());
  for (ImageWrites writes : {ImageWrites::kApply, ImageWrites::kList}) {
    for (ImageLoad how : {ImageLoad::kMap, ImageLoad::kRead}) {
      SCOPED_TRACE(std::string(writes == ImageWrites::kApply ? "apply" : "list") +
                   (how == ImageLoad::kMap ? ", mapping" : ", read"));
      InstrumentFile file;
      ASSERT_TRUE(InstrumentFile::Open(path, Access::kReadOnly, Creation::kMustExist, file).ok());
      FileImage image;
      PatchReport report;
      ASSERT_TRUE(LoadAndPatch(file, options, writes, image, report, how).ok());
      EXPECT_EQ(report.writes.size(), expected.report.writes.size());
      const std::vector<std::uint8_t> held(image.Bytes().begin(),
                                           image.Bytes().begin() + original.size());
      EXPECT_EQ(held, writes == ImageWrites::kApply ? expected.bytes : original);
      // Either way the words laid over the image give the patched file.
      std::vector<std::uint8_t> laid(original.size());
      CopyPatched(image.Bytes(), report.writes, 1, laid);
      EXPECT_EQ(laid, expected.bytes);
      EXPECT_EQ(ReadFileBytes(path), original);
    }
  }
}

TEST(PatchLoadTest, AFileShortenedAfterOpeningIsRefusedAsChanged) {
  // A length of whole pages is mapped in full and faults in the scan; any other length
  // finds its last bytes missing while loading. Reading finds them missing too.
  TempDir dir;
  const auto path = dir / "panel.gau";
  for (std::size_t length : {std::size_t{8192}, std::size_t{9000}}) {
    for (ImageLoad how : {ImageLoad::kMap, ImageLoad::kRead}) {
      SCOPED_TRACE(std::to_string(length) + (how == ImageLoad::kMap ? ", mapping" : ", read"));
      WriteFileBytes(path, PanelFile(length));
      InstrumentFile file;
      ASSERT_TRUE(InstrumentFile::Open(path, Access::kReadOnly, Creation::kMustExist, file).ok());
      std::filesystem::resize_file(path, 0);
      FileImage image;
      PatchReport report;
      const FileError e = LoadAndPatch(file, Options(ColorMode::White, DigitsMode::Yes),
                                       ImageWrites::kList, image, report, how);
      EXPECT_EQ(e.kind, FileErrorKind::kChanged);
      EXPECT_EQ(e.reason, kChangedByOther);
      EXPECT_TRUE(report.writes.empty());
    }
  }
}

// Enough entries and elements over `length` bytes for every slice of a threaded scan to
// find entries, with regions across the cuts between slices.
std::vector<std::uint8_t> LargePanelFile(std::size_t length) {
  GauBuilder b;
  b.Marker();
  std::int16_t key = 0x1000;
  while (b.Bytes().size() + 40000 < length) {
    b.Entry(key);
    for (int i = 0; i < 700; ++i) {
      b.Element(static_cast<std::int16_t>(1 + i % 5), GauBuilder::Keyed(key),
                static_cast<std::uint8_t>(i % 24));
    }
    key = static_cast<std::int16_t>(key + 1);
  }
  b.Entry(key);
  std::vector<std::uint8_t> bytes = b.Bytes();
  bytes.resize(length, 0x77);
  return bytes;
}

TEST(PatchLoadTest, ALargeFileScannedOnThreadsGivesTheResultOfOneSweep) {
  TempDir dir;
  const auto path = dir / "large.gau";
  const std::vector<std::uint8_t> original = LargePanelFile(std::size_t{12} << 20);
  WriteFileBytes(path, original);
  const TintOptions options = Options(ColorMode::White, DigitsMode::Yes);
  const ImageRun expected = RunOnImage(original, options);
  ASSERT_GT(expected.report.entryCount, 100);
  for (ImageLoad how : {ImageLoad::kMap, ImageLoad::kRead}) {
    SCOPED_TRACE(how == ImageLoad::kMap ? "mapping" : "read");
    InstrumentFile file;
    ASSERT_TRUE(InstrumentFile::Open(path, Access::kReadOnly, Creation::kMustExist, file).ok());
    FileImage image;
    PatchReport report;
    ASSERT_TRUE(LoadAndPatch(file, options, ImageWrites::kList, image, report, how).ok());
    EXPECT_EQ(report.entryCount, expected.report.entryCount);
    EXPECT_EQ(report.anchorsFound, expected.report.anchorsFound);
    std::vector<std::uint8_t> laid(original.size());
    CopyPatched(image.Bytes(), report.writes, 1, laid);
    EXPECT_TRUE(laid == expected.bytes);
  }
}

TEST(PatchLoadTest, ALargeFileShortenedUnderAThreadedScanIsRefusedAsChanged) {
  // Whole pages, so that all of it is mapped; the slices past the cut fault on their threads.
  TempDir dir;
  const auto path = dir / "large.gau";
  const std::size_t length = std::size_t{8} << 20;
  WriteFileBytes(path, LargePanelFile(length));
  InstrumentFile file;
  ASSERT_TRUE(InstrumentFile::Open(path, Access::kReadOnly, Creation::kMustExist, file).ok());
  std::filesystem::resize_file(path, length / 2);
  FileImage image;
  PatchReport report;
  const FileError e = LoadAndPatch(file, Options(ColorMode::Pink, DigitsMode::No),
                                   ImageWrites::kList, image, report, ImageLoad::kMap);
  EXPECT_EQ(e.kind, FileErrorKind::kChanged);
  EXPECT_TRUE(report.writes.empty());
}

}  // namespace
}  // namespace gau::test
