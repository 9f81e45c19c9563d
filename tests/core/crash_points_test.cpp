// Every crash point of a run: the run goes through a file layer that logs what it does to the
// disk, and for a crash after each logged operation, each state the disk may hold then (all of
// them when few, else a seeded sample) is recovered and checked. The instrument file is the
// old one or the new one, byte for byte; the old one never after the run reported success,
// the new one never after it reported failure; a backup that exists is the whole original;
// and the next run finds the way clear and leaves no journal or temporary copy behind.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "shared/undo/recovery.h"
#include "shared/undo/undo_journal.h"
#include "shared/undo/write_spans.h"
#include "support/gau_builder.h"
#include "support/image_run.h"
#include "support/recording_file_system.h"
#include "support/two_region_file.h"
#include "tintgau/run/backup.h"
#include "tintgau/run/patch_run.h"

namespace gau::test {
namespace {

using Kind = Operation::Kind;

const std::filesystem::path kFile = "gauges/panel.gau";
const std::filesystem::path kJournal = JournalPathOf(kFile);
const std::filesystem::path kBackup = BackupPathOf(kFile);
const std::filesystem::path kPart = TemporaryPathOf(kBackup);
const std::filesystem::path kFolder = FolderOf(kFile);

// `count` regions of two patchable elements each, a whole block of zeros apart, so that each
// region's words go out in a write call of its own: a few KiB in all.
std::vector<std::uint8_t> Regions(int count) {
  GauBuilder b;
  b.Gap(40, 0x5A).Marker().Gap(3);
  for (int region = 0; region < count; ++region) {
    const auto key = static_cast<std::int16_t>(0x1234 + region);
    b.Entry(key);
    b.Element(3, GauBuilder::Keyed(key), 6).Element(4, GauBuilder::Keyed(key), 9);
    b.Gap(2 * kHoleBlock);
  }
  b.Entry(0x3456).Gap(100, 0x77).Terminator().Gap(64, 0x22);
  return b.Bytes();
}

// The file before the run, after it, and after a second run.
struct Contents {
  explicit Contents(std::vector<std::uint8_t> bytes)
      : old(std::move(bytes)),
        once(RunPlain(old, TintOptions{}).bytes),
        twice(RunPlain(once, TintOptions{}).bytes) {}
  std::vector<std::uint8_t> old, once, twice;
};

// What a state may hold once recovered.
enum class Expect { kOldOrNew, kOld, kNew };

std::string Names(const DiskState& disk) {
  std::string names;
  for (const auto& name : disk.names) {
    names += " " + name.first.generic_string();
  }
  return names;
}

// What is wrong with the crash state `files` holds once it is recovered; empty when nothing is.
std::string CheckRecovery(RecordingFileSystem& files, const Contents& c, Expect expect) {
  const Recovery recovery = RecoverInterruptedWrite(files, kFile);
  if (!recovery.ok()) {
    return "recovery failed: " + recovery.reason;
  }
  const DiskState after = files.Now();
  const std::vector<std::uint8_t>* bytes = after.Find(kFile);
  if (bytes == nullptr) {
    return "the file is gone; left:" + Names(after);
  }
  const bool old = *bytes == c.old;
  if (!old && *bytes != c.once) {
    std::size_t differ = 0;
    for (std::size_t i = 0; i < std::min(bytes->size(), c.old.size()); ++i) {
      differ += (*bytes)[i] != c.old[i];
    }
    return "the file is neither the old one nor the new one: " + std::to_string(bytes->size()) +
           " bytes, " + std::to_string(differ) + " of them not the old ones";
  }
  if (expect == Expect::kNew && old) {
    return "the file is the old one after the run reported success";
  }
  if (expect == Expect::kOld && !old) {
    return "the file is the new one after the run reported failure";
  }
  if (const std::vector<std::uint8_t>* orig = after.Find(kBackup);
      orig != nullptr && *orig != c.old) {
    return "the backup is not the whole original (" + std::to_string(orig->size()) + " bytes)";
  }
  return {};
}

// What is wrong after the next run on the recovered `files`; empty when nothing is.
std::string CheckNextRun(RecordingFileSystem& files, const Contents& c, bool backup) {
  const bool old = *files.Now().Find(kFile) == c.old;
  RunControl control;
  control.files = &files;
  if (backup) {
    control.backupPath = kBackup;
  }
  const PatchReport next = PatchRun(kFile, TintOptions{}, RunMode::kWrite, control);
  if (next.outcome != RunOutcome::kPatched) {
    return "the next run: " + FailureText(next);
  }
  const DiskState end = files.Now();
  if (*end.Find(kFile) != (old ? c.once : c.twice)) {
    return "the next run did not patch the file as it found it";
  }
  const std::size_t expected = backup ? 2 : 1;
  if (end.names.size() != expected || (backup && end.Find(kBackup) == nullptr)) {
    return "after the next run the folder holds" + Names(end);
  }
  if (backup && *end.Find(kBackup) != c.old) {
    return "after the next run the backup is not the original";
  }
  return {};
}

std::string CheckState(const DiskState& state, const Contents& c, Expect expect, bool backup) {
  RecordingFileSystem files(state);
  std::string problem = CheckRecovery(files, c, expect);
  return problem.empty() ? CheckNextRun(files, c, backup) : problem;
}

// The count of states checked and the first that failed.
struct Tally {
  std::size_t points = 0;
  std::size_t states = 0;
  std::size_t failures = 0;
  std::string first;

  void Add(const std::string& problem, const DiskState& state, std::uint64_t seed,
           const std::string& where) {
    ++states;
    if (!problem.empty() && failures++ == 0) {
      first = where + problem + "\nafter " + state.how + "\n(sampling seed " +
              std::to_string(seed) + ")";
    }
  }
};

constexpr std::uint64_t kSeed = 20240611;

// Each state of each crash point of the run logged in `run`, checked.
void CheckEveryCrashPoint(const RecordingFileSystem& run, const Contents& c, Expect atEnd,
                          bool backup, std::size_t limit, Tally& tally) {
  const std::size_t ops = run.Log().size();
  for (std::size_t k = 0; k <= ops; ++k) {
    const Sampling sampling{limit, kSeed + k};
    run.ForEachCrashState(k, sampling, [&](const DiskState& state) {
      tally.Add(CheckState(state, c, k == ops ? atEnd : Expect::kOldOrNew, backup), state,
                sampling.seed, "");
    });
  }
  tally.points += ops + 1;
}

std::size_t WritesTo(const RecordingFileSystem& files, const std::filesystem::path& name) {
  return static_cast<std::size_t>(
      std::count_if(files.Log().begin(), files.Log().end(), [&name](const Operation& op) {
        return op.kind == Kind::kWrite && op.name == name.lexically_normal();
      }));
}

void Report(const char* name, const RecordingFileSystem& run, const Tally& tally) {
  std::printf(
      "[ crash    ] %s: %zu operations, %zu writes to the file, %zu crash points, %zu "
      "states checked, %zu failed\n",
      name, run.Log().size(), WritesTo(run, kFile), tally.points, tally.states, tally.failures);
}

TEST(CrashPointsTest, EveryStateACrashCanLeaveRecoversToTheOldOrTheNewFile) {
  const struct {
    const char* name;
    std::vector<std::uint8_t> file;
    bool backup;
    std::vector<Fault> faults;
    RunOutcome outcome;
    std::size_t limit;  // states checked at most per crash point
  } cases[] = {
      {"one span", Regions(1), false, {}, RunOutcome::kPatched, 256},
      {"three spans", Regions(3), false, {}, RunOutcome::kPatched, 256},
      {"a dozen long calls", ManyCallFile(), false, {}, RunOutcome::kPatched, 6},
      {"with backup", Regions(2), true, {}, RunOutcome::kPatched, 64},
      {"with backup, renamed where links fail",
       Regions(2),
       true,
       {{Kind::kLink, kPart, 1, FileErrorKind::kNoAccess}},
       RunOutcome::kPatched,
       64},
      {"a backup that cannot be flushed",
       Regions(2),
       true,
       {{Kind::kFlush, kPart}},
       RunOutcome::kBackupFailed,
       64},
      {"a journal that cannot be written",
       Regions(3),
       false,
       {{Kind::kWrite, kJournal}},
       RunOutcome::kWriteFailed,
       256},
      {"a write that fails midway, undone",
       Regions(3),
       false,
       {{Kind::kWrite, kFile, 2}},
       RunOutcome::kWriteFailed,
       256},
      {"a flush of the file that fails, undone",
       Regions(3),
       false,
       {{Kind::kFlush, kFile}},
       RunOutcome::kWriteFailed,
       256},
      {"a journal that cannot be removed, undone",
       Regions(3),
       false,
       {{Kind::kRemove, kJournal}},
       RunOutcome::kWriteFailed,
       256},
      {"the folder not flushed once the journal is removed, undone",
       Regions(3),
       false,
       {{Kind::kFlushDirectory, kFolder, 2}},
       RunOutcome::kWriteFailed,
       256},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Contents contents(c.file);
    RecordingFileSystem run(OneFile(kFile, c.file));
    for (const Fault& fault : c.faults) {
      run.Inject(fault);
    }
    RunControl control;
    control.files = &run;
    if (c.backup) {
      control.backupPath = kBackup;
    }
    const PatchReport report = PatchRun(kFile, TintOptions{}, RunMode::kWrite, control);
    ASSERT_EQ(report.outcome, c.outcome) << report.reason;

    Tally tally;
    CheckEveryCrashPoint(run, contents, IsFailure(c.outcome) ? Expect::kOld : Expect::kNew,
                         c.backup, c.limit, tally);
    Report(c.name, run, tally);
    RecordProperty(std::string("crash_states: ") + c.name, static_cast<int>(tally.states));
    EXPECT_EQ(tally.failures, 0u) << tally.first;
  }
}

TEST(CrashPointsTest, ARecoveryCutShortIsFinishedByTheNextWithTheSameResult) {
  const struct {
    const char* name;
    std::vector<std::uint8_t> file;
    bool backup;
  } cases[] = {
      {"two spans", Regions(2), false},
      {"two spans with backup", Regions(2), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Contents contents(c.file);
    RecordingFileSystem run(OneFile(kFile, c.file));
    RunControl control;
    control.files = &run;
    if (c.backup) {
      control.backupPath = kBackup;
    }
    ASSERT_EQ(PatchRun(kFile, TintOptions{}, RunMode::kWrite, control).outcome,
              RunOutcome::kPatched);

    Tally tally;
    const std::size_t ops = run.Log().size();
    for (std::size_t k = 0; k <= ops; ++k) {
      const Sampling sampling{64, kSeed + k};
      run.ForEachCrashState(k, sampling, [&](const DiskState& crashed) {
        RecordingFileSystem recovery(crashed);
        const std::string problem = CheckRecovery(recovery, contents, Expect::kOldOrNew);
        if (!problem.empty()) {
          tally.Add(problem, crashed, sampling.seed, "the first recovery: ");
          return;
        }
        const Expect same =
            *recovery.Now().Find(kFile) == contents.old ? Expect::kOld : Expect::kNew;
        const std::size_t steps = recovery.Log().size();
        for (std::size_t r = 0; r <= steps; ++r) {
          const Sampling again{64, kSeed + 1000 * k + r};
          recovery.ForEachCrashState(r, again, [&](const DiskState& cut) {
            tally.Add(CheckState(cut, contents, same, c.backup), cut, again.seed,
                      "after " + crashed.how + "\nrecovery cut: ");
          });
          ++tally.points;
        }
      });
    }
    Report(c.name, run, tally);
    RecordProperty(std::string("crash_states: ") + c.name, static_cast<int>(tally.states));
    EXPECT_EQ(tally.failures, 0u) << tally.first;
  }
}

}  // namespace
}  // namespace gau::test
