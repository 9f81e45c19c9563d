// A tint run on real files: what reaches the disk, the dry run, and every kind of bad file.
#include "tintgau/run/patch_run.h"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>

#include "shared/file/directory.h"
#include "shared/file/file_system.h"
#include "shared/undo/undo_journal.h"
#include "support/gau_builder.h"
#include "support/image_run.h"
#include "support/recording_file_system.h"
#include "support/restricted.h"
#include "support/temp_dir.h"
#include "tintgau/run/failure_text.h"

namespace gau::test {
namespace {

// Writes usable and unusable files into temporary directories, calls PatchRun on their paths, and
// compares the returned report with what the disk then holds. Expected bytes come from RunPlain,
// which is given the starting bytes in memory, so the result on disk is held against a second
// computation. A dry run goes before a real one where a test needs the planned writes while the
// file is still unpatched. The tests share builders but no files: SampleFile builds the same bytes
// at each call, and each case has its own TempDir.
constexpr std::int16_t kKey = 0x1234;

// A small file with two regions and four patchable elements (one a digit element).
std::vector<std::uint8_t> SampleFile() {
  GauBuilder b;
  b.Gap(100, 0x5A).Marker().Gap(3).Entry(kKey);
  b.Element(3, GauBuilder::Keyed(kKey), 6).Element(kDigitFlag, GauBuilder::Keyed(kKey), 12);
  b.Gap(20)
      .Entry(0x2222)
      .Element(7, GauBuilder::Keyed(0x2222, 9), 20)
      .Element(7, GauBuilder::Keyed(0x2222, 9), 1);
  // This last entry has no elements of its own, so the file holds three entries while the first
  // test expects 2 anchors and 4 writes.
  b.Gap(30).Entry(0x3333).Gap(50, 0xA5).Terminator().Gap(200, 0x77);
  return b.Bytes();
}

// Entries all through a file long enough to be scanned in parts, on threads, with its pages
// mapped as the parts read them.
std::vector<std::uint8_t> SharedScanFile() {
  GauBuilder b;
  b.Gap(100, 0x5A).Marker();
  constexpr int kEntries = 40;
  for (int entry = 0; entry < kEntries; ++entry) {
    const auto key = static_cast<std::int16_t>(0x1000 + entry);
    b.Entry(key)
        .Element(3, GauBuilder::Keyed(key), 6)
        .Element(kDigitFlag, GauBuilder::Keyed(key), 2);
    // The division drops at most 39 bytes over the 40 gaps, and the 100 leading bytes more than
    // make up for them, so the file is at least kLeastSharedScanLength long. A smaller lead could
    // leave it too short to be scanned in parts.
    b.Gap(static_cast<std::size_t>(kLeastSharedScanLength) / kEntries, 0x11);
  }
  // Follows the last keyed region without elements: 40 entries with two elements each give the 80
  // writes and 40 anchors expected below, and this one adds to neither.
  b.Entry(0x7000).Terminator();
  return b.Bytes();
}

TEST(PatchRunTest, DiskEndsUpAsTheInMemoryRunLeavesIt) {
  const struct {
    const char* name;
    std::vector<std::uint8_t> bytes;
    std::size_t writes;
    int anchors;
  } cases[] = {{"small", SampleFile(), 4, 2}, {"scanned in parts", SharedScanFile(), 80, 40}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const auto file = dir / "panel.gau";
    WriteFileBytes(file, c.bytes);
    const TintOptions options = Options(ColorMode::White, DigitsMode::Yes);

    const PatchReport report = PatchRun(file, options);
    const ImageRun expected = RunPlain(c.bytes, options);
    EXPECT_EQ(report.outcome, RunOutcome::kPatched);
    EXPECT_EQ(report.matchedWords.size(), c.writes);
    EXPECT_EQ(report.anchorsFound, c.anchors);
    EXPECT_EQ(report, PatchReport(expected.report));
    EXPECT_TRUE(ReadFileBytes(file) == expected.bytes);
  }
}

TEST(PatchRunTest, DryRunReportsTheSameWritesAndTouchesNothing) {
  TempDir dir;
  const auto file = dir / "panel.gau";
  WriteFileBytes(file, SampleFile());
  const TintOptions options;
  const PatchReport dry = PatchRun(file, options, RunMode::kDryRun);
  EXPECT_EQ(ReadFileBytes(file), SampleFile());

  const PatchReport real = PatchRun(file, options);
  EXPECT_EQ(dry.matchedWords, real.matchedWords);
  EXPECT_NE(ReadFileBytes(file), SampleFile());
}

TEST(PatchRunTest, RunOnAPatchedFileStartsAfresh) {
  TempDir dir;
  const auto file = dir / "panel.gau";
  WriteFileBytes(file, SampleFile());
  const TintOptions pink;
  PatchRun(file, pink);
  const std::vector<std::uint8_t> once = ReadFileBytes(file);
  const PatchReport second = PatchRun(file, pink);
  EXPECT_EQ(second.outcome, RunOutcome::kPatched);
  // The expected bytes start from the once patched file, not from SampleFile, because the second
  // run has only what the first left on disk.
  EXPECT_EQ(ReadFileBytes(file), RunPlain(once, pink).bytes);
}

struct BadFile {
  const char* name;
  // Puts the bad file at a path where nothing exists yet; it leaves the path empty for the missing
  // case.
  std::function<void(const std::filesystem::path&)> make;
  RunOutcome outcome;
};

TEST(PatchRunTest, BadFilesAreRefusedAndLeftAsTheyWere) {
  const BadFile cases[] = {
      {"missing", [](const std::filesystem::path&) {}, RunOutcome::kCannotOpen},
      {"directory", [](const std::filesystem::path& p) { std::filesystem::create_directory(p); },
       RunOutcome::kNotRegularFile},
#ifndef _WIN32  // Windows' pipes and devices are in windows_file_test.cpp
      {"fifo", [](const std::filesystem::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0644), 0); },
       RunOutcome::kNotRegularFile},
      {"device",
       [](const std::filesystem::path& p) { std::filesystem::create_symlink("/dev/zero", p); },
       RunOutcome::kNotRegularFile},
#endif
      {"too large",
       [](const std::filesystem::path& p) {
         // The front of the file is patchable, so its length is the only ground for refusing it.
         WriteFileBytes(p, SampleFile());
         ResizeFile(p, std::int64_t{1} << 31);  // sparse: costs no disk
       },
       RunOutcome::kTooLarge},
  };
  for (const BadFile& c : cases) {
    for (RunMode mode : {RunMode::kWrite, RunMode::kDryRun}) {
      SCOPED_TRACE(std::string(c.name) + (mode == RunMode::kDryRun ? " (dry run)" : ""));
      TempDir dir;
      const auto file = dir / "bad.gau";
      c.make(file);
      // symlink_status does not follow links, so the device case checks that the link itself is
      // still there, and the missing case that the run created nothing.
      const auto before = std::filesystem::symlink_status(file).type();
      // Asked only of regular files, as file_size throws for a path that does not exist.
      const std::uintmax_t size =
          before == std::filesystem::file_type::regular ? std::filesystem::file_size(file) : 0;
      const PatchReport report = PatchRun(file, TintOptions{}, mode);
      EXPECT_EQ(report.outcome, c.outcome);
      EXPECT_TRUE(IsFailure(report.outcome));
      EXPECT_FALSE(report.reason.empty());
      EXPECT_EQ(std::filesystem::symlink_status(file).type(), before);
      if (before == std::filesystem::file_type::regular) {
        EXPECT_EQ(std::filesystem::file_size(file), size);
      }
    }
  }
}

TEST(PatchRunTest, AFileThatCannotBeReadIsReportedSoNotAsUnopened) {
  for (RunMode mode : {RunMode::kWrite, RunMode::kDryRun}) {
    SCOPED_TRACE(mode == RunMode::kDryRun ? "dry run" : "writing run");
    RecordingFileSystem files(OneFile("panel.gau", SampleFile()));
    files.FailReads("panel.gau");
    RunControl control;
    control.files = &files;
    const PatchReport report = PatchRun("panel.gau", TintOptions{}, mode, control);
    EXPECT_EQ(report.outcome, RunOutcome::kCannotRead);
    EXPECT_EQ(FailureText(report), "cannot read: Input/output error; file not changed");
    EXPECT_EQ(*files.Current().Find("panel.gau"), SampleFile());
  }
}

TEST(PatchRunTest, TheLargestFileIsPatchedAndOneByteMoreIsRefused) {
  // Sparse: the marker, two entries and an element at the very end of 2 GiB of zeros, where
  // a position past the end nearly overflows.
  GauBuilder tail;
  tail.Marker().Entry(kKey).Element(3, GauBuilder::Keyed(kKey), 6).Gap(16).Entry(0x2345);
  // The tail ends exactly at kMaxFileLength. In the second case Truncate adds one zero byte after
  // it, so the two files differ in length alone.
  const std::int64_t start = kMaxFileLength - static_cast<std::int64_t>(tail.Bytes().size());
  for (const std::int64_t length : {kMaxFileLength, kMaxFileLength + 1}) {
    SCOPED_TRACE("length " + std::to_string(length));
    TempDir dir;
    const auto file = dir / "huge.gau";
    {
      // The inner block destroys this handle before PatchRun opens the file by its path.
      std::unique_ptr<File> f;
      ASSERT_TRUE(NativeFileSystem().Open(file, Access::kReadWrite, Creation::kCreateNew, f).ok());
      ASSERT_TRUE(f->WriteAt(start, tail.Bytes().data(), tail.Bytes().size()).ok());
      ASSERT_TRUE(f->Truncate(length).ok());
    }
    const PatchReport report = PatchRun(file, TintOptions{});
    if (length > kMaxFileLength) {
      EXPECT_EQ(report.outcome, RunOutcome::kTooLarge);
    } else if (sizeof(void*) < 8) {
      // A 32-bit program has no room for it.
      EXPECT_EQ(report.outcome, RunOutcome::kTooLarge) << report.reason;
    } else {
      EXPECT_EQ(report.outcome, RunOutcome::kPatched) << report.reason;
      // The tail begins with the marker, so the marker's position is that of start itself; the
      // single element gives the one changed word.
      EXPECT_EQ(report.markerPos, PositionOf(start));
      EXPECT_EQ(report.ChangedWords(), 1);
    }
    EXPECT_EQ(static_cast<std::int64_t>(std::filesystem::file_size(file)), length);
  }
}

TEST(PatchRunTest, UnwritableFileIsRefusedWithTheReasonButCanBeDryRun) {
  TempDir dir;
  const auto file = dir / "locked.gau";
  WriteFileBytes(file, SampleFile());
  std::string skip;
  const bool asExpected = RunWhereUnwritable(
      file,
      [&] {
        const PatchReport real = PatchRun(file, TintOptions{});
        const PatchReport dry = PatchRun(file, TintOptions{}, RunMode::kDryRun);
        return real.outcome == RunOutcome::kCannotOpen && real.reason == UnwritableReason() &&
               dry.outcome == RunOutcome::kPatched && !dry.matchedWords.empty() &&
               ReadFileBytes(file) == SampleFile();
      },
      skip);
  if (!skip.empty()) {
    GTEST_SKIP() << skip;
  }
  EXPECT_TRUE(asExpected);
  EXPECT_EQ(ReadFileBytes(file), SampleFile());
}

// In a folder the user may not change, each file is read and scanned first: those with
// nothing to change are handled, and one with words to change is refused for its rights, as
// is one with an undo journal beside it, which is undone before its bytes are read: named,
// never scanned.
TEST(PatchRunTest, WithoutTheRightToWriteOnlyAFileToChangeIsRefused) {
  TempDir dir;
  const TintOptions white = Options(ColorMode::White, DigitsMode::Yes);
  const auto toChange = dir / "radio.gau";
  const auto noMarker = dir / "clock.gau";
  const auto tinted = dir / "airspeed.gau";
  const auto interrupted = dir / "panel.gau";
  WriteFileBytes(toChange, SampleFile());
  WriteFileBytes(noMarker, std::vector<std::uint8_t>(500, 0x41));
  WriteFileBytes(tinted, SampleFile());
  ASSERT_EQ(PatchRun(tinted, white).outcome, RunOutcome::kPatched);
  WriteFileBytes(interrupted, SampleFile());
  WriteFileBytes(JournalPathOf(interrupted), {1, 2, 3});
  std::map<std::filesystem::path, std::vector<std::uint8_t>> before;
  for (const auto& file : {toChange, noMarker, tinted, interrupted, JournalPathOf(interrupted)}) {
    before[file] = ReadFileBytes(file);
  }
  const std::string journal = DisplayName(JournalPathOf(interrupted).filename());
  for (const auto& file : {noMarker, tinted, interrupted}) {
    std::filesystem::permissions(file, std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::remove);
  }
  std::string skip;
  const bool asExpected = RunWhereUnwritable(
      toChange,
      [&] {
        std::vector<RunRequest> requests(4);
        requests[0].file = toChange;
        requests[1].file = noMarker;
        requests[2].file = tinted;
        requests[3].file = interrupted;
        const std::vector<PatchReport> r = PatchRuns(requests, white);
        const auto told = [](const char* what, const PatchReport& report, bool ok) {
          if (!ok) {
            std::fprintf(stderr, "%s: %s\n", what, FailureText(report).c_str());
          }
          return ok;
        };
        // Each told, whatever the others found.
        const bool results[] = {
            told("to change", r[0],
                 r[0].outcome == RunOutcome::kCannotOpen && r[0].reason == UnwritableReason()),
            told("no marker", r[1], r[1].outcome == RunOutcome::kNoMarker),
            told("tinted", r[2],
                 r[2].outcome == RunOutcome::kPatched && r[2].ChangedWords() == 0 &&
                     !r[2].matchedWords.empty()),
            told("journal", r[3],
                 IsFailure(r[3].outcome) && r[3].markerPos == 0 &&
                     r[3].reason.find(journal + ", the undo journal of an interrupted run, "
                                                "is to be undone first") != std::string::npos)};
        return std::all_of(std::begin(results), std::end(results), [](bool b) { return b; });
      },
      skip);
  if (!skip.empty()) {
    GTEST_SKIP() << skip;
  }
  EXPECT_TRUE(asExpected);
  for (const auto& [file, bytes] : before) {
    EXPECT_EQ(ReadFileBytes(file), bytes) << file;
  }
}

TEST(PatchRunTest, FailedWriteIsReportedAndUndone) {
  if (const std::string why = FileSizeLimitUnavailable(); !why.empty()) {
    GTEST_SKIP() << why;
  }
  TempDir dir;
  const auto file = dir / "panel.gau";
  WriteFileBytes(file, SampleFile());
  const PatchReport planned = PatchRun(file, TintOptions{}, RunMode::kDryRun);
  ASSERT_GE(planned.matchedWords.size(), 2u);
  // Writes past the second planned word fail, as on a full disk.
  const long limit = OffsetOf(std::next(planned.matchedWords.begin())->position) + 1;
  const bool asExpected = RunWithFileSizeLimit(limit, [&] {
    RunControl control;
    const PatchReport report = PatchRun(file, TintOptions{}, RunMode::kWrite, control);
    return report.outcome == RunOutcome::kWriteFailed && !report.reason.empty();
  });
  EXPECT_TRUE(asExpected);
  EXPECT_EQ(ReadFileBytes(file), SampleFile());
}

}  // namespace
}  // namespace gau::test
