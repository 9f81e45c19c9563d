// A writing run is all or nothing: refused while another run holds the file, stopped before
// it writes when asked, written back in few calls, and copied to a backup first on request.
#include <gtest/gtest.h>

#include "shared/file/native_file.h"
#include "shared/file/writable_mapping.h"
#include "support/image_run.h"
#include "support/temp_dir.h"
#include "support/two_region_file.h"
#include "tintgau/run/patch_run.h"
#include "tintgau/run/write_back.h"

namespace gau::test {
namespace {

TEST(WritePlanTest, NearbyWordsShareACallAndUnchangedOnesAreLeftOut) {
  const auto at = [](std::int64_t offset, std::uint16_t oldWord, std::uint16_t newWord) {
    return WordWrite{PositionOf(offset), oldWord, newWord};
  };
  const struct {
    const char* name;
    std::vector<WordWrite> writes;
    std::vector<std::pair<std::int64_t, std::int64_t>> spans;  // offset, length
  } cases[] = {
      {"none", {}, {}},
      {"only unchanged words", {at(10, 5, 5), at(20, 7, 7)}, {}},
      {"one word", {at(10, 1, 2)}, {{10, 2}}},
      {"close together", {at(10, 1, 2), at(100, 1, 2), at(4000, 1, 2)}, {{10, 3992}}},
      {"exactly the gap apart",
       {at(0, 1, 2), at(2 + kWriteJoinGap, 1, 2)},
       {{0, 4 + kWriteJoinGap}}},
      {"one byte more than the gap",
       {at(0, 1, 2), at(3 + kWriteJoinGap, 1, 2)},
       {{0, 2}, {3 + kWriteJoinGap, 2}}},
      {"an unchanged word does not bridge",
       {at(0, 1, 2), at(kWriteJoinGap, 3, 3), at(2 * kWriteJoinGap, 1, 2)},
       {{0, 2}, {2 * kWriteJoinGap, 2}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<WriteSpan> spans = PlanWriteSpans(c.writes);
    ASSERT_EQ(spans.size(), c.spans.size());
    for (std::size_t i = 0; i < spans.size(); ++i) {
      EXPECT_EQ(spans[i].offset, c.spans[i].first);
      EXPECT_EQ(spans[i].length, c.spans[i].second);
    }
  }
}

TEST(WritePlanTest, ALongRunOfWordsIsCutIntoStepsOfBoundedSize) {
  const struct {
    const char* name;
    std::int64_t spacing;  // between one word and the next
    std::int64_t joinGap;
    std::int64_t longest;
  } cases[] = {
      {"write calls", 1000, kWriteJoinGap, kWriteChunk},
      {"stretches of stores, words 1 MiB apart", kStoreStretch / 4 + 1, kStoreStretch,
       kStoreStretch},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<WordWrite> writes;
    for (std::int64_t offset = 0; offset < 3 * c.longest; offset += c.spacing) {
      writes.push_back({PositionOf(offset), 1, 2});
    }
    const std::vector<WriteSpan> spans = PlanWriteSpans(writes, c.joinGap, c.longest);
    ASSERT_EQ(spans.size(), 3u);
    std::size_t next = 0;
    for (const WriteSpan& span : spans) {
      EXPECT_LE(span.length, c.longest);
      EXPECT_EQ(span.firstWrite, next);  // every word in exactly one step, in order
      next = span.endWrite;
    }
    EXPECT_EQ(next, writes.size());
  }
}

TEST(SafeRunTest, FileHeldByAnotherRunIsRefusedAtOnceAndLeftAlone) {
  TempDir dir;
  const auto file = dir / "panel.gau";
  WriteFileBytes(file, TwoFarRegions());
  NativeFile other;  // another run, holding the file
  ASSERT_TRUE(NativeFile::Open(file, Access::kReadWrite, Creation::kMustExist, other).ok());
  ASSERT_TRUE(other.LockForRun().ok());

  const PatchReport report = PatchRun(file, TintOptions{});
  EXPECT_EQ(report.outcome, RunOutcome::kInUse);
  EXPECT_EQ(report.reason, kInUseByRun);
  EXPECT_EQ(ReadFileBytes(file), TwoFarRegions());
  // Reading is still allowed: a dry run takes no lock.
  EXPECT_EQ(PatchRun(file, TintOptions{}, RunMode::kDryRun).outcome, RunOutcome::kPatched);

  other.Close();
  EXPECT_EQ(PatchRun(file, TintOptions{}).outcome, RunOutcome::kPatched);
  EXPECT_EQ(ReadFileBytes(file), RunOnImage(TwoFarRegions(), TintOptions{}).bytes);
}

TEST(SafeRunTest, StopRequestedBeforeTheWriteBackLeavesTheFileAsItWas) {
  TempDir dir;
  const auto file = dir / "panel.gau";
  WriteFileBytes(file, TwoFarRegions());
  RunControl control;
  control.stopRequested = [] { return true; };
  const PatchReport report = PatchRun(file, TintOptions{}, RunMode::kWrite, control);
  EXPECT_EQ(report.outcome, RunOutcome::kInterrupted);
  EXPECT_TRUE(IsFailure(report.outcome));
  EXPECT_EQ(ReadFileBytes(file), TwoFarRegions());
}

// Whether stores through a mapping reach `file` here (never on Windows; not on every file
// system elsewhere), so that a run asked for them makes stretches of stores, not calls.
bool StoresThroughMapping(const std::filesystem::path& file) {
  NativeFile f;
  WritableMapping m;
  return NativeFile::Open(file, Access::kReadWrite, Creation::kMustExist, f).ok() &&
         WritableMapping::Open(f, static_cast<std::int64_t>(std::filesystem::file_size(file)), m)
             .ok();
}

// How many write calls (or stretches of stores) the write-back of `writes` to `file` makes.
std::size_t PlannedSteps(const std::filesystem::path& file, const std::vector<WordWrite>& writes,
                         WriteWay way) {
  return way == WriteWay::kMapping && StoresThroughMapping(file)
             ? PlanWriteSpans(writes, kStoreStretch, kStoreStretch).size()
             : PlanWriteSpans(writes).size();
}

TEST(SafeRunTest, WriteBackTakesOneCallPerFarApartGroupOfWordsOrOneStretchOfStores) {
  for (WriteWay way : {WriteWay::kCalls, WriteWay::kMapping}) {
    SCOPED_TRACE(way == WriteWay::kCalls ? "calls" : "mapping");
    TempDir dir;
    const auto file = dir / "panel.gau";
    WriteFileBytes(file, TwoFarRegions());
    const bool stores = way == WriteWay::kMapping && StoresThroughMapping(file);
    int steps = 0;
    RunControl control;
    control.writeWay = way;
    control.onPhase = [&steps](RunPhase phase) { steps += phase == RunPhase::kBetweenWrites; };
    const PatchReport report = PatchRun(file, TintOptions{}, RunMode::kWrite, control);
    EXPECT_EQ(report.outcome, RunOutcome::kPatched);
    EXPECT_EQ(report.ChangedWords(), 4);
    EXPECT_EQ(steps, stores ? 1 : 2);
    EXPECT_EQ(ReadFileBytes(file), RunOnImage(TwoFarRegions(), TintOptions{}).bytes);
  }
}

TEST(SafeRunTest, ALongWriteBackMakesEveryPlannedStepOnce) {
  const std::vector<std::uint8_t> original = ManyCallFile();
  const std::vector<std::uint8_t> patched = RunOnImage(original, TintOptions{}).bytes;
  for (WriteWay way : {WriteWay::kCalls, WriteWay::kMapping}) {
    SCOPED_TRACE(way == WriteWay::kCalls ? "calls" : "mapping");
    TempDir dir;
    const auto file = dir / "panel.gau";
    WriteFileBytes(file, original);
    const std::vector<WordWrite> writes = PatchRun(file, TintOptions{}, RunMode::kDryRun).writes;
    ASSERT_GE(PlanWriteSpans(writes).size(), 10u);  // enough for calls to take two threads
    std::size_t steps = 0;
    RunControl control;
    control.writeWay = way;
    control.onPhase = [&](RunPhase phase) { steps += phase == RunPhase::kBetweenWrites; };
    const PatchReport report = PatchRun(file, TintOptions{}, RunMode::kWrite, control);
    EXPECT_EQ(report.outcome, RunOutcome::kPatched);
    EXPECT_EQ(steps, PlannedSteps(file, writes, way));
    EXPECT_TRUE(ReadFileBytes(file) == patched);
  }
}

TEST(SafeRunTest, BackupHoldsTheFirstOriginalAndIsNeverReplaced) {
  TempDir dir;
  const auto file = dir / "panel.gau";
  const auto backup = dir / "panel.gau.orig";
  WriteFileBytes(file, TwoFarRegions());
  RunControl control;
  control.backupPath = backup;

  const PatchReport first = PatchRun(file, TintOptions{}, RunMode::kWrite, control);
  EXPECT_EQ(first.outcome, RunOutcome::kPatched);
  EXPECT_TRUE(first.backupMade);
  EXPECT_EQ(ReadFileBytes(backup), TwoFarRegions());

  const PatchReport second = PatchRun(file, TintOptions{}, RunMode::kWrite, control);
  EXPECT_EQ(second.outcome, RunOutcome::kPatched);
  EXPECT_FALSE(second.backupMade);
  EXPECT_EQ(ReadFileBytes(backup), TwoFarRegions());
  const std::vector<std::uint8_t> once = RunOnImage(TwoFarRegions(), TintOptions{}).bytes;
  EXPECT_EQ(ReadFileBytes(file), RunOnImage(once, TintOptions{}).bytes);
  // Nothing but the file and its one backup: no temporary copies left behind.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()),
                          std::filesystem::directory_iterator()),
            2);
}

TEST(SafeRunTest, NoBackupIsMadeWhenNothingWouldChange) {
  TempDir dir;
  const auto file = dir / "panel.gau";
  WriteFileBytes(file, TwoFarRegions());
  TintOptions white;
  white.NextColor();
  ASSERT_EQ(PatchRun(file, white).outcome, RunOutcome::kPatched);
  const std::vector<std::uint8_t> patched = ReadFileBytes(file);
  RunControl control;
  control.backupPath = dir / "panel.gau.orig";
  const PatchReport again = PatchRun(file, white, RunMode::kWrite, control);  // white twice
  EXPECT_EQ(again.ChangedWords(), 0);
  EXPECT_GT(again.UnchangedWords(), 0);
  EXPECT_FALSE(std::filesystem::exists(control.backupPath));
  EXPECT_EQ(ReadFileBytes(file), patched);
}

}  // namespace
}  // namespace gau::test
