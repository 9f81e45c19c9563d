// The passes cut into slices give what one sweep gives, whatever the number of slices and
// wherever the cuts fall: entries, terminators and regions on either side of a cut, a table
// that fills only past a terminator, and work cut short.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "support/gau_builder.h"
#include "support/generated_file.h"
#include "support/image_run.h"
#include "tintgau/scan/patch_scan.h"

namespace gau::test {
namespace {

constexpr std::int16_t kKey = 0x1234;
constexpr std::int16_t kOtherKey = 0x2345;

// The scan is given the file's own length, not that of the padded image, so the kScanPadding zeros
// stand after the file without counting as part of it. A scan that returns false is recorded as a
// failure, and the report still goes back to the caller.
PatchReport Scan(const std::vector<std::uint8_t>& bytes, const TintOptions& options,
                 const ScanWorkers& workers) {
  std::vector<std::uint8_t> image = bytes;
  image.resize(bytes.size() + kScanPadding, 0);
  PatchReport report;
  EXPECT_TRUE(ScanImage(image, static_cast<std::int32_t>(bytes.size()), options, BestScanKernels(),
                        report, workers));
  return report;
}

// `n` slices however short the file.
ScanWorkers Slices(int n) {
  ScanWorkers workers = SequentialWorkers(n);
  workers.minSlicePositions = 1;
  return workers;
}

// The number of writes is asserted first because the loop indexes both lists by the length of
// want.writes. A failed ASSERT leaves only this function, so the caller's loop goes on to its next
// slice count.
void ExpectSameReport(const PatchReport& got, const PatchReport& want) {
  EXPECT_EQ(got.outcome, want.outcome);
  EXPECT_EQ(got.markerPos, want.markerPos);
  EXPECT_EQ(got.entryCount, want.entryCount);
  EXPECT_EQ(got.anchorsFound, want.anchorsFound);
  ASSERT_EQ(got.writes.size(), want.writes.size());
  for (std::size_t i = 0; i < want.writes.size(); ++i) {
    EXPECT_EQ(got.writes[i].position, want.writes[i].position);
    EXPECT_EQ(got.writes[i].oldWord, want.writes[i].oldWord);
    EXPECT_EQ(got.writes[i].newWord, want.writes[i].newWord);
  }
}

TEST(SlicedScanTest, AnyNumberOfSlicesGivesTheResultOfOneSweep) {
  std::mt19937 rng(20261224);
  const ColorMode colors[] = {ColorMode::Pink, ColorMode::White};
  const DigitsMode digits[] = {DigitsMode::No, DigitsMode::Yes, DigitsMode::Only};
  int patchedRuns = 0;
  for (int file = 0; file < 300; ++file) {
    const std::vector<std::uint8_t> bytes = GeneratedFile(rng);
    // With lists of 2 and 3 the pairs repeat every six files, so 300 files give each pair 50
    // times: file 0 runs Pink with No, file 1 White with Yes, file 3 White with No.
    const TintOptions options = Options(colors[file % 2], digits[file % 3]);
    const PatchReport one = Scan(bytes, options, SequentialWorkers());
    patchedRuns += one.writes.empty() ? 0 : 1;
    for (int n : {2, 3, 5, 8, 13, 64, 1000}) {
      SCOPED_TRACE("file " + std::to_string(file) + ", " + std::to_string(n) + " slices");
      ExpectSameReport(Scan(bytes, options, Slices(n)), one);
    }
  }
  // Files with nothing to patch would agree too easily, so more than 30 of the 300 must have had
  // writes.
  EXPECT_GT(patchedRuns, 30);
}

// An entry with one patchable element in its region.
void PatchedEntry(GauBuilder& b, std::int16_t key) {
  b.Entry(key).Element(3, GauBuilder::Keyed(key), 9).Gap(16);
}

TEST(SlicedScanTest, EntriesPastATerminatorNeverFillTheTable) {
  GauBuilder b;
  b.Marker();
  PatchedEntry(b, kKey);
  PatchedEntry(b, kOtherKey);
  // Up to here the table has three entries, two with an element to patch and one bare, hence the
  // entryCount of 3 and the 2 writes expected below. Counting the 1100 entries after the
  // terminator as well would make it 1103.
  b.Entry(kKey).Terminator();
  for (int i = 0; i < 1100; ++i) {
    b.Entry(kKey);
  }
  const TintOptions options = Options(ColorMode::Pink, DigitsMode::No);
  for (int n : {1, 2, 7, 50}) {
    SCOPED_TRACE(std::to_string(n) + " slices");
    const PatchReport report = Scan(b.Bytes(), options, Slices(n));
    EXPECT_EQ(report.outcome, RunOutcome::kPatched);
    EXPECT_EQ(report.entryCount, 3);
    EXPECT_EQ(report.writes.size(), 2u);
  }
}

TEST(SlicedScanTest, TheTableFillsAcrossSlicesAsInOneSweep) {
  // Both sides of the limit: exactly kSlots entries still end in kPatched, one more ends in
  // kTableFull.
  for (int entries : {EntryTable::kSlots, EntryTable::kSlots + 1}) {
    GauBuilder b;
    b.Marker();
    for (int i = 0; i < entries; ++i) {
      PatchedEntry(b, kKey);
    }
    // One sweep meets the entry past the table's end before this terminator.
    b.Terminator();
    const TintOptions options = Options(ColorMode::White, DigitsMode::No);
    const PatchReport one = Scan(b.Bytes(), options, SequentialWorkers());
    EXPECT_EQ(one.outcome,
              entries > EntryTable::kSlots ? RunOutcome::kTableFull : RunOutcome::kPatched);
    for (int n : {2, 9, 400}) {
      SCOPED_TRACE(std::to_string(entries) + " entries, " + std::to_string(n) + " slices");
      ExpectSameReport(Scan(b.Bytes(), options, Slices(n)), one);
    }
  }
}

TEST(SlicedScanTest, WorkCutShortEndsTheScan) {
  GauBuilder b;
  b.Marker();
  for (int i = 0; i < 40; ++i) {
    PatchedEntry(b, kKey);
  }
  std::vector<std::uint8_t> image = b.Bytes();
  const auto length = static_cast<std::int32_t>(image.size());
  image.resize(image.size() + kScanPadding, 0);
  // The marker, then the slices: each batch of work in turn.
  for (int cutAt = 0; cutAt < 2; ++cutAt) {
    SCOPED_TRACE("batch " + std::to_string(cutAt));
    ScanWorkers workers = Slices(4);
    int batch = 0;
    // Each batch is really carried out, and only the answer says it was cut short, so the scan has
    // to go by the returned value. The post-increment compares the number of the batch just run:
    // with cutAt 1 the first call returns true and the second false.
    workers.runAll = [&](std::size_t count, const std::function<void(std::size_t)>& work) {
      for (std::size_t i = 0; i < count; ++i) {
        work(i);
      }
      return batch++ != cutAt;
    };
    PatchReport report;
    EXPECT_FALSE(ScanImage(image, length, Options(ColorMode::Pink, DigitsMode::No),
                           BestScanKernels(), report, workers));
  }
}

}  // namespace
}  // namespace gau::test
