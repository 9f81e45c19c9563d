// What a tintgau window shows of a run: a note, a warning, the beep; and the backup that a
// window's run keeps of the file's first original.
#include "tintgau/run/window_run.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include "shared/file/file_error.h"
#include "shared/file/virtual_store.h"
#include "support/image_run.h"
#include "support/restricted.h"
#include "support/temp_dir.h"
#include "support/two_region_file.h"
#include "tintgau/run/backup.h"

namespace gau::test {
namespace {

TEST(WindowRunTest, ARunThatRanItsPassesBeepsAndOneThatFailedWarns) {
  const auto report = [](RunOutcome outcome, bool undoneBefore, bool changed = false) {
    PatchReport r;
    r.outcome = outcome;
    r.undoneBefore = undoneBefore;
    r.reason = outcome == RunOutcome::kInUse ? kLockedByOther : "";
    if (outcome == RunOutcome::kPatched) {  // one word, which the run changed or found so
      r.markerPos = 100;
      r.matchedWords.push_back({.position = 200,
                                .oldWord = 0x0004,
                                .newWord = static_cast<std::uint16_t>(changed ? 0x4000 : 0x0004)});
    }
    return r;
  };
  TintOptions white;
  white.NextColor();
  const struct {
    const char* name;
    PatchReport report;
    TintOptions options;
    const char* information;
    const char* warning;
    bool beep;
  } cases[] = {
      {"patched", report(RunOutcome::kPatched, false, true), {}, "", "", true},
      {"no marker", report(RunOutcome::kNoMarker, false), {}, "", "", true},
      // One message, which says both in the order they happened.
      {"undone first, then tinted pink",
       report(RunOutcome::kPatched, true, true),
       {},
       "panel.gau: an interrupted run was undone first; then the file was tinted pink.",
       "",
       true},
      {"undone first, then tinted white", report(RunOutcome::kPatched, true, true), white,
       "panel.gau: an interrupted run was undone first; then the file was tinted white.", "", true},
      {"undone first, then nothing to change",
       report(RunOutcome::kPatched, true),
       {},
       "panel.gau: an interrupted run was undone first; then no word needed changing; file "
       "not changed.",
       "",
       true},
      {"undone first, then no marker",
       report(RunOutcome::kNoMarker, true),
       {},
       "panel.gau: an interrupted run was undone first; then no marker; file not changed.",
       "",
       true},
      {"table full",
       report(RunOutcome::kTableFull, false),
       {},
       "",
       "panel.gau: too many table-like patterns to find its lighting safely; file not changed.",
       true},
      {"every word left alone",
       report(RunOutcome::kAllLeftAlone, false),
       {},
       "",
       "panel.gau: every word to change lies where no lighting lives, and was left alone; file "
       "not changed.",
       true},
      {"undone first, then in use",
       report(RunOutcome::kInUse, true),
       {},
       "",
       "panel.gau: an interrupted run was undone first; then this run failed: locked by another "
       "run or program; file not changed.",
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const WindowRun run = AfterRun("panel.gau", c.options, c.report);
    EXPECT_EQ(run.messages.information, c.information);
    EXPECT_EQ(run.messages.warning, c.warning);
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
    const WindowRun run = AfterRun("panel.gau", {}, report);
    EXPECT_EQ(run.messages.note, "panel.gau: " + VirtualStoreNote(report.virtualStoreCopy) + ".");
    EXPECT_EQ(AfterRun("panel.gau", {}, PatchReport{}).messages.note, "");
  }
}

// A patch whose journal's removal is not sure to be on the disk: the file is tinted, and the
// warning says that a power loss may still undo it (not a failure, which would invite a
// second run over the tinted file).
TEST(WindowRunTest, APatchNotConfirmedOnTheDiskWarnsThatAPowerLossMayUndoIt) {
  PatchReport report;
  report.outcome = RunOutcome::kPatched;
  report.markerPos = 100;
  report.matchedWords.push_back({.position = 200, .oldWord = 0x0004, .newWord = 0x4000});
  report.patchedUnconfirmed = true;
  report.reason = "cannot remove the undo journal: Input/output error";
  const WindowRun run = AfterRun("panel.gau", {}, report);
  EXPECT_EQ(run.messages.information, "");
  EXPECT_EQ(run.messages.warning,
            "panel.gau: file patched, but a power loss before the system writes its folder out "
            "may undo that at the next start (cannot remove the undo journal: Input/output "
            "error).");
  EXPECT_TRUE(run.beep);
}

TEST(WindowRunTest, OnlyARunRefusedForTheUsersRightsOffersToStartAgainAsAdministrator) {
  PatchReport refused;
  refused.outcome = RunOutcome::kNoPermission;
  refused.reason = kNoPermissionInFolder;
  const WindowRun run = AfterRun("panel.gau", {}, refused);
  EXPECT_EQ(run.messages.warning,
            "panel.gau: no permission to change files in this folder; file not changed.");
  EXPECT_EQ(run.messages.offer, "Start tintgau again as administrator, in this folder?");
  for (const RunOutcome other :
       {RunOutcome::kPatched, RunOutcome::kCannotOpen, RunOutcome::kInUse}) {
    PatchReport report;
    report.outcome = other;
    EXPECT_EQ(AfterRun("panel.gau", {}, report).messages.offer, "") << Describe(other);
  }
}

// No ".orig" at all, as opposed to an empty one.
const std::vector<std::uint8_t> kNone = {'n', 'o', 'n', 'e'};

std::vector<std::uint8_t> Found(const std::filesystem::path& path) {
  return std::filesystem::exists(path) ? ReadFileBytes(path) : kNone;
}

TEST(WindowRunTest, AWindowsRunKeepsTheFirstOriginalAndGoesAheadWhereItCannot) {
  const std::vector<std::uint8_t> v1 = TwoFarRegions();
  const std::vector<std::uint8_t> v1Once = RunPlain(v1, TintOptions{}).bytes;
  const std::vector<std::uint8_t> v1Twice = RunPlain(v1Once, TintOptions{}).bytes;
  const std::vector<std::uint8_t> v2 = TwoFarRegions(12 * kWritePage);  // another version
  std::vector<std::uint8_t> v3 = v1;  // another version of the same length
  v3[10] ^= 0x01;
  const std::vector<std::uint8_t> noMarker(500, 0x41);
  const std::string otherLength =
      "panel.gau: patched, but no backup of it could be kept: "
      "panel.gau.orig has " +
      std::to_string(v2.size()) + " bytes and the file " + std::to_string(v1.size()) +
      " bytes: it is the original of another version of the file.";
  const struct {
    const char* name;
    std::vector<std::uint8_t> file, orig;
    int runs;
    std::vector<std::uint8_t> fileAfter, origAfter;
    std::string firstWarning;  // the runs after it warn of nothing
  } cases[] = {
      {"first run", v1, kNone, 1, v1Once, v1, ""},
      {"second run: the first original stays", v1, kNone, 2, v1Twice, v1, ""},
      {"its original from before", v1Once, v1, 1, v1Twice, v1, ""},
      {"nothing to change", noMarker, kNone, 2, noMarker, kNone, ""},
      {"another version's original, told once", v1, v2, 2, v1Twice, v2, otherLength},
      {"another version's original of the same length", v1, v3, 1, v1Once, v3,
       "panel.gau: patched, but no backup of it could be kept: panel.gau.orig differs from the "
       "file in 1 byte that no run changes (the first at position 11): it is the original of "
       "another version of the file."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const auto file = dir / "panel.gau";
    WriteFileBytes(file, c.file);
    if (c.orig != kNone) {
      WriteFileBytes(BackupPathOf(file), c.orig);
    }
    NoBackupTold told;
    for (int i = 0; i < c.runs; ++i) {
      const WindowRun run = RunFromWindow(dir.path(), "panel.gau", TintOptions{}, told);
      EXPECT_TRUE(run.beep);
      EXPECT_EQ(run.messages.warning, i == 0 ? c.firstWarning : "") << "run " << i + 1;
      EXPECT_EQ(run.report.backupMade, i == 0 && c.orig == kNone && c.file != noMarker);
    }
    EXPECT_TRUE(Found(file) == c.fileAfter);
    EXPECT_TRUE(Found(BackupPathOf(file)) == c.origAfter);
    EXPECT_EQ(NamesIn(dir.path()).size(), c.origAfter == kNone ? 1u : 2u);
  }
}

// Writes blocks to a new file until the file system takes no more, then frees `room` bytes.
void FillUpBut(const std::filesystem::path& filler, std::uintmax_t room) {
  {
    std::ofstream out(filler, std::ios::binary);
    const std::vector<char> block(4096, 'F');
    while (out.write(block.data(), std::ssize(block)) && out.flush()) {
    }
  }
  const std::uintmax_t size = std::filesystem::file_size(filler);
  std::filesystem::resize_file(filler, size > room ? size - room : 0);
}

TEST(WindowRunTest, OnAFullDiskTheRunGoesAheadWithoutItsBackupWhereItsJournalFits) {
  const std::vector<std::uint8_t> original = TwoFarRegions(64 << 10);
  const std::vector<std::uint8_t> patched = RunPlain(original, TintOptions{}).bytes;
  const struct {
    const char* name;
    std::uintmax_t room;  // left free: for the journal, not the copy; or for neither
    bool runs;
    std::string warning;
  } cases[] = {
      {"room for the journal alone", 16 << 10, true,
       "panel.gau: patched, but no backup of it could be kept: cannot write panel.gau.orig: No "
       "space left on device."},
      {"no room at all: the run is refused as without a backup", 0, false,
       "panel.gau: cannot write: cannot write the undo journal: No space left on device; file "
       "not changed."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    std::string skipReason;
    const bool asExpected = RunOnASmallFileSystem(
        dir.path(), 4 << 20,
        [&] {
          const auto file = dir / "panel.gau";
          WriteFileBytes(file, original);
          FillUpBut(dir / "filler", c.room);
          NoBackupTold told;
          const WindowRun first = RunFromWindow(dir.path(), "panel.gau", TintOptions{}, told);
          std::filesystem::remove(dir / "filler");
          const WindowRun second = RunFromWindow(dir.path(), "panel.gau", TintOptions{}, told);
          std::printf("[ warnings ] %s | %s\n", first.messages.warning.c_str(),
                      second.messages.warning.c_str());
          std::fflush(stdout);  // the child ends with _exit
          // Once room is made the next run keeps a backup: of the file as it is then.
          // The passes ran in both cases, so both end with the beep.
          return first.messages.warning == c.warning && first.beep &&
                 ReadFileBytes(BackupPathOf(file)) == (c.runs ? patched : original) &&
                 second.messages.warning.empty() &&
                 NamesIn(dir.path()) == std::vector<std::string>{"panel.gau", "panel.gau.orig"};
        },
        skipReason);
    if (!skipReason.empty()) {
      GTEST_SKIP() << skipReason;
    }
    EXPECT_TRUE(asExpected);
  }
}

}  // namespace
}  // namespace gau::test
