// The report's wording where a run could not finish: what became of the file.
#include "gaulight/report_format.h"

#include <gtest/gtest.h>

namespace gau {
namespace {

// Builds a report of a write that failed after the scan was complete, so the formatter has both
// the scan's counts and the failure to put into words. The two callers differ in `partly` alone,
// which decides whether a word remains changed on disk.
PatchReport FailedAfterScan(bool partly) {
  PatchReport r;
  r.outcome = RunOutcome::kWriteFailed;
  r.reason = "No space left on device";
  r.markerPos = 515;
  r.entryCount = 8;
  r.anchorsFound = 7;
  // Each write is position, old word, new word. The first two differ and count as words that would
  // change; the third has 0x4001 on both sides and counts as already having the new value, hence
  // "2 words would change, 1 already had".
  r.writes = {{611, 0x000B, 0x4007}, {659, 0x000D, 0x4009}, {707, 0x4001, 0x4001}};
  r.partlyWritten = partly;
  if (partly) {
    r.leftChanged = {{659, 0x000D, 0x4009}};
  }
  return r;
}

TEST(ReportFormatTest, AFailedRunSaysWhetherTheFileIsPartlyChangedAndWhere) {
  RunSubject subject;
  subject.file = "airspeed.gau";
  EXPECT_EQ(FormatRunText(subject, FailedAfterScan(false)),
            "airspeed.gau: marker at 515, 8 entries, 7 anchors, 2 words would change, 1 already "
            "had the new value; cannot write: No space left on device; file not changed\n");
  EXPECT_EQ(FormatRunText(subject, FailedAfterScan(true)),
            "airspeed.gau: marker at 515, 8 entries, 7 anchors, 2 words would change, 1 already "
            "had the new value; cannot write: No space left on device; file partly changed: 1 "
            "word could not be put back; the next run puts it back first\n"
            "  position 659: 0x000D -> 0x4009\n");

  const nlohmann::json j = FormatRunJson(subject, FailedAfterScan(true));
  EXPECT_EQ(j["ok"], false);
  EXPECT_EQ(j["partlyWritten"], true);
  // One, not two: the count follows the word left changed on disk, not the words the run meant to
  // change.
  EXPECT_EQ(j["written"], 1);
  ASSERT_EQ(j["leftChanged"].size(), 1u);
  EXPECT_EQ(j["leftChanged"][0]["position"], 659);
}

TEST(ReportFormatTest, AnInterruptedRunUndoneFirstIsALineOfItsOwn) {
  RunSubject subject;
  subject.file = "airspeed.gau";
  PatchReport r;
  r.outcome = RunOutcome::kNoMarker;
  r.undoneBefore = true;
  EXPECT_EQ(FormatRunText(subject, r),
            "airspeed.gau: an interrupted run was undone first\n"
            "airspeed.gau: no marker; file not changed\n");
  EXPECT_EQ(FormatRunJson(subject, r)["undoneBefore"], true);
}

}  // namespace
}  // namespace gau
