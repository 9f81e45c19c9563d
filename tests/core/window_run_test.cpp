// What a tintgau window shows of a run: a note, a warning, the beep.
#include "tintgau/run/window_run.h"

#include <gtest/gtest.h>

#include "shared/file/file_error.h"
#include "shared/file/virtual_store.h"

namespace gau::test {
namespace {

TEST(WindowRunTest, ARunThatRanItsPassesBeepsAndOneThatFailedWarns) {
  const auto report = [](RunOutcome outcome, bool undoneBefore) {
    PatchReport r;
    r.outcome = outcome;
    r.undoneBefore = undoneBefore;
    r.reason = outcome == RunOutcome::kInUse ? kLockedByOther : "";
    return r;
  };
  const struct {
    const char* name;
    PatchReport report;
    const char* information;
    const char* warning;
    bool beep;
  } cases[] = {
      {"patched", report(RunOutcome::kPatched, false), "", "", true},
      {"no marker", report(RunOutcome::kNoMarker, false), "", "", true},
      {"undone first, then patched", report(RunOutcome::kPatched, true),
       "panel.gau: an interrupted run was undone.", "", true},
      {"table full", report(RunOutcome::kTableFull, false), "",
       "panel.gau: too many table-like patterns to find its lighting safely; file not changed.",
       true},
      {"every word left alone", report(RunOutcome::kAllLeftAlone, false), "",
       "panel.gau: every word to change lies where no lighting lives, and was left alone; file "
       "not changed.",
       true},
      {"undone first, then in use", report(RunOutcome::kInUse, true),
       "panel.gau: an interrupted run was undone.",
       "panel.gau: locked by another run or program; file not changed.", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const WindowRun run = AfterRun("panel.gau", c.report);
    EXPECT_EQ(run.information, c.information);
    EXPECT_EQ(run.warning, c.warning);
    EXPECT_EQ(run.beep, c.beep);
    EXPECT_EQ(run.report, c.report);
  }
}

TEST(WindowRunTest, AVirtualStoreCopyIsToldAfterTheRunWhateverItsOutcome) {
  for (const RunOutcome outcome : {RunOutcome::kPatched, RunOutcome::kInUse}) {
    SCOPED_TRACE(std::string(Describe(outcome)));
    PatchReport report;
    report.outcome = outcome;
    report.virtualStoreCopy = "C:\\Users\\ann\\AppData\\Local\\VirtualStore\\panel.gau";
    const WindowRun run = AfterRun("panel.gau", report);
    EXPECT_EQ(run.note, "panel.gau: " + VirtualStoreNote(report.virtualStoreCopy) + ".");
    EXPECT_EQ(AfterRun("panel.gau", PatchReport{}).note, "");
  }
}

TEST(WindowRunTest, OnlyARunRefusedForTheUsersRightsOffersToStartAgainAsAdministrator) {
  PatchReport refused;
  refused.outcome = RunOutcome::kNoPermission;
  refused.reason = kNoPermissionInFolder;
  const WindowRun run = AfterRun("panel.gau", refused);
  EXPECT_EQ(run.warning,
            "panel.gau: no permission to change files in this folder; file not changed.");
  EXPECT_EQ(run.administratorQuestion, "Start tintgau again as administrator, in this folder?");
  for (const RunOutcome other :
       {RunOutcome::kPatched, RunOutcome::kCannotOpen, RunOutcome::kInUse}) {
    PatchReport report;
    report.outcome = other;
    EXPECT_EQ(AfterRun("panel.gau", report).administratorQuestion, "") << Describe(other);
  }
}

}  // namespace
}  // namespace gau::test
