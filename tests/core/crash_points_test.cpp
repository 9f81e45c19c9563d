// Every crash point of a run: the run goes through a file layer that logs what it does to the
// disk, and for a crash after each logged operation, each state the disk may hold then (all of
// them when few, else a seeded sample) is recovered and checked. The instrument file is the
// old one or the new one, byte for byte; the old one never after the run reported success,
// the new one never after it reported failure; a backup that exists is the whole original;
// and the next run finds the way clear and leaves no journal or temporary copy behind.
#include <gtest/gtest.h>

#include <optional>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "shared/undo/recovery.h"
#include "shared/undo/undo_journal.h"
#include "shared/undo/write_spans.h"
#include "support/gau_builder.h"
#include "support/recording_file_system.h"
#include "support/two_region_file.h"
#include "tintgau/run/backup.h"
#include "tintgau/run/failure_text.h"
#include "tintgau/run/patch_run.h"

namespace gau::test {
namespace {

using Kind = Operation::Kind;

const std::filesystem::path kFile = "gauges/panel.gau";
const std::filesystem::path kJournal = JournalPathOf(kFile);
const std::filesystem::path kBackup = BackupPathOf(kFile);
const std::filesystem::path kPart = TemporaryPathOf(kBackup);
const std::filesystem::path kFolder = FolderOf(kFile);

// Pads `b` so that the lighting word of the first element after the entry made next lies
// across a sector's edge, where a torn write leaves one of its bytes new and the other old.
void ToASectorEdge(GauBuilder& b) {
  constexpr std::int64_t kEntryToLight = 36 + 44;  // an entry, then an element's start to it
  const std::int64_t light = OffsetOf(b.Here()) + kEntryToLight;
  b.Gap(static_cast<std::size_t>((kSectorBytes - 1 - light % kSectorBytes) % kSectorBytes));
}

// `count` regions of two patchable elements each, a whole block of zeros apart, so that each
// region's words go out in a write call of its own, torn across a word by a crash: a few KiB
// in all.
std::vector<std::uint8_t> Regions(int count) {
  GauBuilder b;
  b.Gap(40, 0x5A).Marker().Gap(3);
  for (int region = 0; region < count; ++region) {
    const auto key = static_cast<std::int16_t>(0x1234 + region);
    ToASectorEdge(b);
    b.Entry(key);
    b.Element(3, GauBuilder::Keyed(key), 6).Element(4, GauBuilder::Keyed(key), 9);
    b.Gap(2 * kHoleBlock);
  }
  b.Entry(0x3456).Gap(100, 0x77).Terminator().Gap(64, 0x22);
  return b.Bytes();
}

// What a run that nothing cuts short makes of `bytes`.
std::vector<std::uint8_t> Tinted(const std::vector<std::uint8_t>& bytes) {
  RecordingFileSystem files(OneFile(kFile, bytes));
  RunControl control;
  control.files = &files;
  EXPECT_EQ(PatchRun(kFile, TintOptions{}, RunMode::kWrite, control).outcome, RunOutcome::kPatched);
  return *files.Current().Find(kFile);
}

// The file before the run, after it, and after a second run.
struct Contents {
  explicit Contents(std::vector<std::uint8_t> bytes)
      : old(std::move(bytes)), once(Tinted(old)), twice(Tinted(once)) {}
  std::vector<std::uint8_t> old, once, twice;
};

// What a state may hold once recovered.
enum class Expect { kOldOrNew, kOld, kNew };

std::string Names(const DiskState& disk) {
  std::string names;
  for (const auto& name : disk.names) {
    names.append(" ").append(name.first.generic_string());
  }
  return names;
}

// What is wrong with the crash state `files` holds once it is recovered; empty when nothing is.
std::string CheckRecovery(RecordingFileSystem& files, const Contents& c, Expect expect) {
  const Recovery recovery = RecoverInterruptedWrite(files, kFile);
  if (!recovery.ok()) {
    return "recovery failed: " + recovery.reason;
  }
  const DiskState after = files.Current();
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
  const bool old = *files.Current().Find(kFile) == c.old;
  RunControl control;
  control.files = &files;
  if (backup) {
    control.backupPath = kBackup;
  }
  const PatchReport next = PatchRun(kFile, TintOptions{}, RunMode::kWrite, control);
  if (next.outcome != RunOutcome::kPatched) {
    return "the next run: " + FailureText(next);
  }
  const DiskState end = files.Current();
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

// `state` with every file under a new number, as FAT and exFAT under FUSE number them at each
// mount, or a copy of the disk does.
DiskState Renumbered(const DiskState& state) {
  constexpr std::uint64_t kOffset = 1000;
  DiskState out;
  out.how = state.how;
  for (const auto& [name, file] : state.names) {
    out.names[name] = file + kOffset;
  }
  for (const auto& [file, bytes] : state.files) {
    out.files[file + kOffset] = bytes;
  }
  return out;
}

std::string CheckState(const DiskState& state, const Contents& c, Expect expect, bool backup,
                       bool renumber = false) {
  RecordingFileSystem files(renumber ? Renumbered(state) : state);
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
      first = problem + "\n" + where + state.how + "\n(sampling seed " + std::to_string(seed) + ")";
    }
  }
};

constexpr std::uint64_t kSeed = 20240611;

// Each state of each crash point of the run logged in `run`, checked.
void CheckEveryCrashPoint(const RecordingFileSystem& run, const Contents& c, Expect atEnd,
                          bool backup, bool renumber, std::size_t limit, Tally& tally) {
  const std::size_t ops = run.Log().size();
  for (std::size_t k = 0; k <= ops; ++k) {
    const Sampling sampling{limit, kSeed + k};
    run.ForEachCrashState(k, sampling, [&](const DiskState& state) {
      tally.Add(CheckState(state, c, k == ops ? atEnd : Expect::kOldOrNew, backup, renumber), state,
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

// One line in the test's output, and a property in its XML report.
void Report(const std::string& name, const RecordingFileSystem& run, const Tally& tally) {
  const std::string line = "[ crashes  ] " + name + ": " + std::to_string(run.Log().size()) +
                           " operations, " + std::to_string(WritesTo(run, kFile)) +
                           " write calls on the file, " + std::to_string(tally.points) +
                           " crash points, " + std::to_string(tally.states) + " states checked, " +
                           std::to_string(tally.failures) + " failed\n";
  std::fputs(line.c_str(), stdout);
  std::string key = "crash_states_" + name;
  std::replace_if(
      key.begin(), key.end(),
      [](char ch) { return std::isalnum(static_cast<unsigned char>(ch)) == 0; }, '_');
  ::testing::Test::RecordProperty(key, static_cast<int>(tally.states));
}

// The names and bytes of `disk` in short: "a:510o2n512o b:" for a file "a" of 510 'o', 2 'n'
// and 512 'o' beside an empty "b"; zeros show as '.'.
std::string Shown(const DiskState& disk) {
  std::string shown;
  for (const auto& [name, file] : disk.names) {
    shown.append(shown.empty() ? "" : " ").append(name.generic_string()).append(":");
    const std::vector<std::uint8_t>& bytes = disk.files.at(file);
    for (std::size_t i = 0, run = 1; i < bytes.size(); i += run, run = 1) {
      while (i + run < bytes.size() && bytes[i + run] == bytes[i]) {
        ++run;
      }
      shown += std::to_string(run) + (bytes[i] == 0 ? '.' : static_cast<char>(bytes[i]));
    }
  }
  return shown;
}

std::vector<std::uint8_t> Repeated(std::size_t n, char c) {
  return std::vector<std::uint8_t>(n, static_cast<std::uint8_t>(c));
}

void Write(RecordingFileSystem& files, const std::filesystem::path& name, std::int64_t offset,
           const std::vector<std::uint8_t>& bytes, bool flush) {
  std::unique_ptr<File> file;
  ASSERT_TRUE(files.Open(name, Access::kReadWrite, Creation::kCreateIfMissing, file).ok());
  ASSERT_TRUE(file->WriteAt(offset, bytes.data(), bytes.size()).ok());
  if (flush) {
    ASSERT_TRUE(file->Flush().ok());
  }
}

TEST(CrashStatesTest, ACrashKeepsWhatWasFlushedAndOfTheRestWhatADiskMay) {
  DiskState sectors = OneFile("a", Repeated(1024, 'o'));
  DiskState two = OneFile("a", Repeated(1, 'x'));
  two.names["b"] = 2;
  two.files[2] = Repeated(1, 'y');
  const struct {
    const char* name;
    DiskState start;
    std::function<void(RecordingFileSystem&)> act;
    std::set<std::string> states;  // after the last operation
  } cases[] = {
      {"a flushed write and name",
       {},
       [](RecordingFileSystem& f) {
         Write(f, "a", 0, Repeated(2, 'n'), true);
         ASSERT_TRUE(f.FlushDirectory(".").ok());
       },
       {"a:2n"}},
      {"a write not flushed, kept or dropped",
       OneFile("a", Repeated(2, 'o')),
       [](RecordingFileSystem& f) { Write(f, "a", 0, Repeated(2, 'n'), false); },
       {"a:2o", "a:2n"}},
      {"a write across a sector's edge, torn there",
       sectors,
       [](RecordingFileSystem& f) { Write(f, "a", 510, Repeated(4, 'n'), false); },
       {"a:1024o", "a:510o2n512o", "a:512o2n510o", "a:510o4n510o"}},
      {"a write past the end, a sector of it a hole",
       OneFile("a", {}),
       [](RecordingFileSystem& f) { Write(f, "a", 0, Repeated(600, 'n'), false); },
       {"a:", "a:512n", "a:512.88n", "a:600n"}},
      {"names not flushed, kept in the order made",
       {},
       [](RecordingFileSystem& f) {
         Write(f, "a", 0, {}, false);
         Write(f, "b", 0, {}, false);
       },
       {"", "a:", "a: b:"}},
      {"a flushed folder keeps the names made before",
       {},
       [](RecordingFileSystem& f) {
         Write(f, "a", 0, {}, false);
         ASSERT_TRUE(f.FlushDirectory(".").ok());
         Write(f, "b", 0, {}, false);
       },
       {"a:", "a: b:"}},
      {"a rename replacing its target, and a removal",
       two,
       [](RecordingFileSystem& f) {
         ASSERT_TRUE(f.Rename("a", "b").ok());
         ASSERT_TRUE(f.Remove("b").ok());
       },
       {"a:1x b:1y", "b:1x", ""}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingFileSystem files(c.start);
    c.act(files);
    std::set<std::string> states;
    files.ForEachCrashState(files.Log().size(), {},
                            [&](const DiskState& disk) { states.insert(Shown(disk)); });
    EXPECT_EQ(states, c.states);
  }
}

TEST(CrashStatesTest, TheLayerRefusesWhatAFileSystemRefuses) {
  RecordingFileSystem files(OneFile("gauges/a.gau", Repeated(4, 'o')));
  std::unique_ptr<File> first;
  std::unique_ptr<File> second;
  ASSERT_TRUE(files.Open("gauges/a.gau", Access::kReadWrite, Creation::kMustExist, first).ok());
  ASSERT_TRUE(files.Open("gauges/./a.gau", Access::kReadOnly, Creation::kMustExist, second).ok());
  ASSERT_TRUE(first->LockForRun().ok());
  EXPECT_EQ(second->LockForRun().kind, FileErrorKind::kInUse);
  FileStamp before;
  ASSERT_TRUE(first->Stamp(before).ok());
  ASSERT_TRUE(first->WriteAt(0, Repeated(1, 'n').data(), 1).ok());
  FileStamp after;
  ASSERT_TRUE(first->Stamp(after).ok());
  EXPECT_NE(before, after);  // of the same length
  EXPECT_EQ(second->WriteAt(0, Repeated(1, 'n').data(), 1).kind, FileErrorKind::kNoAccess);
  ASSERT_TRUE(first->Close().ok());
  EXPECT_TRUE(second->LockForRun().ok());

  std::unique_ptr<File> again;
  EXPECT_EQ(files.Open("gauges/a.gau", Access::kReadWrite, Creation::kCreateNew, again).kind,
            FileErrorKind::kExists);
  EXPECT_EQ(files.Open("gauges", Access::kReadOnly, Creation::kMustExist, again).kind,
            FileErrorKind::kNotRegularFile);
  EXPECT_EQ(files.Open("gauges/b.gau", Access::kReadOnly, Creation::kMustExist, again).kind,
            FileErrorKind::kNotFound);
  ASSERT_TRUE(files.Link("gauges/a.gau", "gauges/b.gau").ok());
  EXPECT_EQ(files.Link("gauges/a.gau", "gauges/b.gau").kind, FileErrorKind::kExists);
  FileIdentity a;
  FileIdentity b;
  ASSERT_TRUE(files.IdentityOf("gauges/a.gau", a).ok());
  ASSERT_TRUE(files.IdentityOf("gauges/b.gau", b).ok());
  EXPECT_EQ(a, b);
  ASSERT_TRUE(files.Remove("gauges/a.gau").ok());
  EXPECT_FALSE(files.Exists("gauges/a.gau"));
  EXPECT_EQ(Shown(files.Current()), "gauges/b.gau:1n3o");
}

struct RunCase {
  std::string name;
  std::vector<std::uint8_t> file;
  bool backup = false;
  std::vector<Fault> faults = {};
  RunOutcome outcome = RunOutcome::kPatched;
  std::size_t limit = 256;  // states checked at most per crash point
  // What the run ends with: kOld after a failure, kNew after success, unless it says so.
  std::optional<Expect> atEnd = std::nullopt;
  bool renumber = false;  // every file under a new number after the crash
};

// The run of `c`, recorded, and checked at each of its crash points; its report to `ended`
// where given.
void CheckRun(const RunCase& c, PatchReport* ended = nullptr) {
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
  if (ended != nullptr) {
    *ended = report;
  }

  Tally tally;
  const Expect atEnd = c.atEnd.value_or(IsFailure(c.outcome) ? Expect::kOld : Expect::kNew);
  CheckEveryCrashPoint(run, contents, atEnd, c.backup, c.renumber, c.limit, tally);
  Report(c.name, run, tally);
  EXPECT_EQ(tally.failures, 0u) << tally.first;
}

TEST(CrashPointsTest, EveryStateACrashCanLeaveRecoversToTheOldOrTheNewFile) {
  const RunCase cases[] = {
      {"one span", Regions(1)},
      {"three spans", Regions(3)},
      {"three spans, every file numbered anew after the crash",
       Regions(3),
       false,
       {},
       RunOutcome::kPatched,
       256,
       std::nullopt,
       true},
      {"a dozen long calls", ManyCallFile(), false, {}, RunOutcome::kPatched, 4},
      {"with backup", Regions(2), true},
      {"with backup, renamed where links fail",
       Regions(2),
       true,
       {{Kind::kLink, kPart, 1, FileErrorKind::kNoAccess}}},
      {"a backup that cannot be flushed",
       Regions(2),
       true,
       {{Kind::kFlush, kPart}},
       RunOutcome::kBackupFailed},
      {"a journal that cannot be written",
       Regions(3),
       false,
       {{Kind::kWrite, kJournal}},
       RunOutcome::kWriteFailed},
      {"a journal whose folder cannot be flushed",
       Regions(3),
       false,
       {{Kind::kFlushDirectory, kFolder, 1}},
       RunOutcome::kWriteFailed},
      {"a write that fails midway, undone",
       Regions(3),
       false,
       {{Kind::kWrite, kFile, 2}},
       RunOutcome::kWriteFailed},
      {"a flush of the file that fails, undone",
       Regions(3),
       false,
       {{Kind::kFlush, kFile}},
       RunOutcome::kWriteFailed},
      {"the undo's own flush failing too, left to the journal",
       Regions(3),
       false,
       {{Kind::kFlush, kFile, 1}, {Kind::kFlush, kFile, 2}},
       RunOutcome::kWriteFailed},
      {"a journal that cannot be removed, undone",
       Regions(3),
       false,
       {{Kind::kRemove, kJournal}},
       RunOutcome::kWriteFailed},
  };
  for (const RunCase& c : cases) {
    CheckRun(c);
  }
}

// Where in `log` the first (or, with `last`, the last) operation of `kind` on `name` is, from
// `from` on; log.size() when there is none.
std::size_t Find(const std::vector<Operation>& log, Kind kind, const std::filesystem::path& name,
                 std::size_t from = 0, bool last = false) {
  std::size_t found = log.size();
  for (std::size_t i = from; i < log.size(); ++i) {
    if (log[i].kind == kind && log[i].name == name.lexically_normal()) {
      found = i;
      if (!last) {
        break;
      }
    }
  }
  return found;
}

// The order of the journal's steps as the logs of a run and of a recovery show them, each a
// numbered invariant of docs/journal.md.
TEST(CrashPointsTest, TheLogsKeepTheJournalsOrder) {
  RecordingFileSystem run(OneFile(kFile, Regions(3)));
  RunControl control;
  control.files = &run;
  ASSERT_EQ(PatchRun(kFile, TintOptions{}, RunMode::kWrite, control).outcome, RunOutcome::kPatched);
  const std::vector<Operation>& log = run.Log();
  const std::size_t made = Find(log, Kind::kCreate, kJournal);
  const std::size_t flushed = Find(log, Kind::kFlush, kJournal, made);
  std::size_t sealed = log.size();  // the 8 bytes at offset 8, written after the rest
  for (std::size_t i = flushed; i < log.size(); ++i) {
    if (log[i].kind == Kind::kWrite && log[i].name == kJournal && log[i].offset == 8) {
      sealed = i;
      break;
    }
  }
  const std::size_t sealFlushed = Find(log, Kind::kFlush, kJournal, sealed);
  const std::size_t named = Find(log, Kind::kFlushDirectory, kFolder, made);
  const std::size_t firstWrite = Find(log, Kind::kWrite, kFile);
  const std::size_t lastWrite = Find(log, Kind::kWrite, kFile, 0, true);
  const std::size_t fileFlushed = Find(log, Kind::kFlush, kFile, lastWrite);
  const std::size_t removed = Find(log, Kind::kRemove, kJournal);
  const std::size_t removalFlushed = Find(log, Kind::kFlushDirectory, kFolder, removed);

  // A crash after the first words went out, every change kept, recovered while recorded.
  std::optional<DiskState> crashed;
  run.ForEachCrashState(firstWrite + 1, {1, kSeed}, [&](const DiskState& d) {
    if (!crashed) {
      crashed = d;
    }
  });
  ASSERT_TRUE(crashed.has_value());
  RecordingFileSystem recovery(*crashed);
  ASSERT_EQ(RecoverInterruptedWrite(recovery, kFile).outcome, RecoveryOutcome::kUndone);
  const std::vector<Operation>& back = recovery.Log();
  const std::size_t backLast = Find(back, Kind::kWrite, kFile, 0, true);
  const std::size_t backFlushed = Find(back, Kind::kFlush, kFile, backLast);
  const std::size_t backRemoved = Find(back, Kind::kRemove, kJournal);

  const struct {
    const char* invariant;
    bool holds;
  } cases[] = {
      {"1: the journal is written and flushed before the file's first byte changes",
       made < flushed && flushed < firstWrite},
      {"1: the journal's name is flushed in its folder before the file's first byte changes",
       named < firstWrite},
      {"2: the seal is written once the rest of the journal is flushed, and flushed itself "
       "before the file's first byte changes",
       flushed < sealed && sealed < sealFlushed && sealFlushed < firstWrite},
      {"3: every word is written and the file flushed before the journal is removed",
       firstWrite < log.size() && lastWrite < fileFlushed && fileFlushed < removed},
      {"4: the journal's removal is flushed before the run reports success",
       removed < removalFlushed && removalFlushed < log.size()},
      {"7: recovery writes the old words and flushes the file before it removes the journal",
       backLast < backFlushed && backFlushed < backRemoved && backRemoved < back.size()},
  };
  for (const auto& c : cases) {
    EXPECT_TRUE(c.holds) << c.invariant;
  }
}

// The journal's removal can reach the disk although the flush of its folder then fails: the
// words put back after that have no journal beside them, and must not be cut into a mix.
TEST(CrashPointsTest, AFailedFolderFlushAfterTheJournalIsRemovedLeavesNoMixedFile) {
  PatchReport report;
  CheckRun({"the folder flush after the journal's removal fails",
            Regions(3),
            false,
            {{Kind::kFlushDirectory, kFolder, 2}},
            RunOutcome::kWriteFailed},
           &report);
  EXPECT_FALSE(report.patchedUnconfirmed);  // undone under the journal put again: not patched
  // And where the journal cannot be put back on the disk either, the file is left patched
  // and flushed, and the run says so, and that a power loss may still undo it: a failure
  // would invite a second run over the patched file.
  CheckRun({"no folder flush after the journal's removal at all",
            Regions(3),
            false,
            {{Kind::kFlushDirectory, kFolder, 2}, {Kind::kFlushDirectory, kFolder, 3}},
            RunOutcome::kPatched,
            256,
            Expect::kOldOrNew},
           &report);
  EXPECT_TRUE(report.patchedUnconfirmed);
  EXPECT_NE(report.reason.find("cannot remove the undo journal"), std::string::npos)
      << report.reason;
}

TEST(CrashPointsTest, ARecoveryCutShortIsFinishedByTheNextWithTheSameResult) {
  const struct {
    const char* name;
    std::vector<std::uint8_t> file;
    bool backup;
  } cases[] = {
      {"recovery of two spans", Regions(2), false},
      {"recovery of two spans with backup", Regions(2), true},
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

    // Each state of each crash point of the run, recovered while recorded, and that recovery
    // cut at each of its own points.
    Tally tally;
    const std::size_t ops = run.Log().size();
    for (std::size_t k = 0; k <= ops; ++k) {
      const Sampling sampling{64, kSeed + k};
      run.ForEachCrashState(k, sampling, [&](const DiskState& crashed) {
        RecordingFileSystem recovery(crashed);
        const std::string problem = CheckRecovery(recovery, contents, Expect::kOldOrNew);
        if (!problem.empty()) {
          tally.Add("the first recovery: " + problem, crashed, sampling.seed, "");
          return;
        }
        const Expect same =
            *recovery.Current().Find(kFile) == contents.old ? Expect::kOld : Expect::kNew;
        const std::string run = "the run: " + crashed.how + "\nits recovery: ";
        const std::size_t steps = recovery.Log().size();
        for (std::size_t r = 0; r <= steps; ++r) {
          const Sampling again{64, kSeed + 1000 * k + r};
          recovery.ForEachCrashState(r, again, [&](const DiskState& cut) {
            tally.Add(CheckState(cut, contents, same, c.backup), cut, again.seed, run);
          });
          ++tally.points;
        }
      });
    }
    Report(c.name, run, tally);
    EXPECT_EQ(tally.failures, 0u) << tally.first;
  }
}

// A restore writes the original's words into the file under an undo journal: a crash at any
// point leaves the file patched with its backup still there, or the original.
TEST(CrashPointsTest, ARestoreCutShortLeavesThePatchedFileWithItsBackupOrTheOriginal) {
  const Contents contents(Regions(3));
  RecordingFileSystem setUp(OneFile(kFile, contents.once));
  Write(setUp, kBackup, 0, contents.old, true);
  RecordingFileSystem run(setUp.Current());
  const RestoreResult restored = RestoreFromBackup(run, kFile, false);
  ASSERT_TRUE(restored.error.ok()) << restored.error.reason;
  ASSERT_TRUE(*run.Current().Find(kFile) == contents.old);
  Tally tally;
  const std::size_t ops = run.Log().size();
  for (std::size_t k = 0; k <= ops; ++k) {
    const Sampling sampling{64, kSeed + k};
    run.ForEachCrashState(k, sampling, [&](const DiskState& crashed) {
      RecordingFileSystem files(crashed);
      const Recovery recovery = RecoverInterruptedWrite(files, kFile);
      std::string problem = recovery.ok() ? "" : "recovery failed: " + recovery.reason;
      const DiskState after = files.Current();
      const std::vector<std::uint8_t>* bytes = after.Find(kFile);
      const std::vector<std::uint8_t>* backup = after.Find(kBackup);
      if (problem.empty() &&
          (bytes == nullptr || (*bytes != contents.old && *bytes != contents.once))) {
        problem = "the file is neither the original nor the patched one";
      } else if (problem.empty() && *bytes == contents.once &&
                 (backup == nullptr || *backup != contents.old)) {
        problem = "the file is the patched one, and its original is gone";
      } else if (problem.empty() && k == ops && (*bytes != contents.old || backup != nullptr)) {
        problem = "after the restore reported success: " + Names(after);
      }
      tally.Add(problem, crashed, sampling.seed, "");
    });
  }
  tally.points += ops + 1;
  Report("restore", run, tally);
  EXPECT_EQ(tally.failures, 0u) << tally.first;
}

}  // namespace
}  // namespace gau::test
