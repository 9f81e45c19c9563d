// A writing run is all or nothing: refused while the file is locked, stopped before it writes
// when asked, written back in few calls without filling holes, undone on the next start
// when it was cut short, and copied to a backup that belongs to its file.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "shared/format/byte_order.h"
#include "shared/undo/undo_journal.h"
#include "shared/undo/write_spans.h"
#include "support/image_run.h"
#include "support/temp_dir.h"
#include "support/two_region_file.h"
#include "tintgau/run/backup.h"
#include "tintgau/run/failure_text.h"
#include "tintgau/run/patch_run.h"

namespace gau::test {
namespace {

WordWrite At(std::int64_t offset, std::uint16_t oldWord, std::uint16_t newWord) {
  return WordWrite{PositionOf(offset), oldWord, newWord};
}

TEST(WritePlanTest, NearbyWordsShareACallUnlessABlockOfZerosLiesBetween) {
  const std::vector<std::uint8_t> filled(8 * kWriteJoinGap, 0x5A);
  std::vector<std::uint8_t> zeroBlock = filled;  // zeros over [4096, 8192)
  std::fill(zeroBlock.begin() + kHoleBlock, zeroBlock.begin() + 2 * kHoleBlock, 0);
  std::vector<std::uint8_t> zerosAcross = filled;  // 4096 zeros, but no whole block
  std::fill(zerosAcross.begin() + 2048, zerosAcross.begin() + 2048 + kHoleBlock, 0);
  const struct {
    const char* name;
    const std::vector<std::uint8_t>& bytes;
    WordList writes;
    std::vector<WriteSpan> spans;
  } cases[] = {
      {"none", filled, {}, {}},
      {"only unchanged words", filled, {At(10, 5, 5), At(20, 7, 7)}, {}},
      {"one word", filled, {At(10, 1, 2)}, {{10, 2}}},
      {"close together", filled, {At(10, 1, 2), At(100, 1, 2), At(4000, 1, 2)}, {{10, 3992}}},
      {"exactly the gap apart",
       filled,
       {At(0, 1, 2), At(2 + kWriteJoinGap, 1, 2)},
       {{0, 4 + kWriteJoinGap}}},
      {"one byte more than the gap",
       filled,
       {At(0, 1, 2), At(3 + kWriteJoinGap, 1, 2)},
       {{0, 2}, {3 + kWriteJoinGap, 2}}},
      {"an unchanged word does not bridge",
       filled,
       {At(0, 1, 2), At(kWriteJoinGap, 3, 3), At(2 * kWriteJoinGap, 1, 2)},
       {{0, 2}, {2 * kWriteJoinGap, 2}}},
      {"a block of zeros between", zeroBlock, {At(10, 1, 2), At(9000, 1, 2)}, {{10, 2}, {9000, 2}}},
      {"zeros, but no whole block", zerosAcross, {At(10, 1, 2), At(9000, 1, 2)}, {{10, 8992}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(PlanWriteSpans(c.writes, c.bytes), c.spans);
  }
}

TEST(WritePlanTest, EveryChangedWordLiesInOneCallOfBoundedSize) {
  const std::vector<std::uint8_t> bytes(3 * kWriteChunk + 2, 0x5A);
  WordList writes;
  for (std::int64_t offset = 0; offset < 3 * kWriteChunk; offset += 1000) {
    writes.push_back(At(offset, 1, 2));
  }
  const std::vector<WriteSpan> spans = PlanWriteSpans(writes, bytes);
  EXPECT_LE(spans.size(), 4u);
  std::int64_t end = 0;
  for (const WriteSpan& span : spans) {
    EXPECT_LE(span.length, kWriteChunk);
    EXPECT_GE(span.offset, end);  // in file order, apart
    end = span.offset + span.length;
  }
  for (const WordWrite& w : writes) {
    const std::int64_t at = OffsetOf(w.position);
    EXPECT_EQ(std::count_if(spans.begin(), spans.end(),
                            [at](const WriteSpan& s) {
                              return at >= s.offset && at + 2 <= s.offset + s.length;
                            }),
              1);
  }
}

TEST(SafeRunTest, FileLockedByAnotherRunIsRefusedAtOnceAndLeftAlone) {
  TempDir dir;
  const auto file = dir / "panel.gau";
  WriteFileBytes(file, TwoFarRegions());
  std::unique_ptr<File> other;  // another run, holding the file
  ASSERT_TRUE(NativeFileSystem().Open(file, Access::kReadWrite, Creation::kMustExist, other).ok());
  ASSERT_TRUE(other->LockForRun().ok());

  const PatchReport report = PatchRun(file, TintOptions{});
  EXPECT_EQ(report.outcome, RunOutcome::kInUse);
  EXPECT_EQ(report.reason, kLockedByOther);
  EXPECT_EQ(FailureText(report), "locked by another run or program; file not changed");
  EXPECT_EQ(ReadFileBytes(file), TwoFarRegions());
  // Reading is still allowed: a dry run takes no lock.
  EXPECT_EQ(PatchRun(file, TintOptions{}, RunMode::kDryRun).outcome, RunOutcome::kPatched);

  other->Close();
  EXPECT_EQ(PatchRun(file, TintOptions{}).outcome, RunOutcome::kPatched);
  EXPECT_EQ(ReadFileBytes(file), RunPlain(TwoFarRegions(), TintOptions{}).bytes);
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
  EXPECT_EQ(NamesIn(dir.path()), std::vector<std::string>{"panel.gau"});
}

TEST(SafeRunTest, FarApartWordsGoOutInOneCallForEachGroupAndTheJournalGoes) {
  TempDir dir;
  const auto file = dir / "panel.gau";
  WriteFileBytes(file, TwoFarRegions());
  int calls = 0;
  bool journalWhileWriting = false;
  RunControl control;
  control.at = [&](RunPoint point) {
    calls += point == RunPoint::kBetweenCalls;
    journalWhileWriting = journalWhileWriting || std::filesystem::exists(dir / "panel.gau.undo");
  };
  const PatchReport report = PatchRun(file, TintOptions{}, RunMode::kWrite, control);
  EXPECT_EQ(report.outcome, RunOutcome::kPatched);
  EXPECT_EQ(report.ChangedWords(), 4);
  EXPECT_EQ(calls, 2);
  EXPECT_TRUE(journalWhileWriting);
  EXPECT_EQ(ReadFileBytes(file), RunPlain(TwoFarRegions(), TintOptions{}).bytes);
  EXPECT_EQ(NamesIn(dir.path()), std::vector<std::string>{"panel.gau"});
}

TEST(SafeRunTest, ALongWriteBackLeavesThePatchedBytes) {
  TempDir dir;
  const auto file = dir / "panel.gau";
  WriteFileBytes(file, ManyCallFile());
  const PatchReport report = PatchRun(file, TintOptions{});
  EXPECT_EQ(report.outcome, RunOutcome::kPatched);
  EXPECT_TRUE(ReadFileBytes(file) == RunPlain(ManyCallFile(), TintOptions{}).bytes);
  EXPECT_EQ(NamesIn(dir.path()), std::vector<std::string>{"panel.gau"});
}

// A run cut short after some of its words reached the disk: the file holds a mix, and the
// journal beside it says what each word was.
void LeaveInterruptedRun(const std::filesystem::path& file, std::size_t wordsWritten,
                         std::vector<std::uint8_t>& original) {
  original = ManyCallFile();
  WriteFileBytes(file, original);
  const PatchReport planned = PatchRun(file, TintOptions{}, RunMode::kDryRun);
  UndoJournal journal;
  journal.length = static_cast<std::int64_t>(original.size());
  std::unique_ptr<File> open;
  ASSERT_TRUE(NativeFileSystem().Open(file, Access::kReadOnly, Creation::kMustExist, open).ok());
  ASSERT_TRUE(open->Identity(journal.identity).ok());
  open.reset();
  std::vector<std::uint8_t> mixed = original;
  for (const WordWrite& w : planned.writes) {
    if (w.Changes()) {
      journal.words.push_back(w);
      if (journal.words.size() <= wordsWritten) {
        StoreWord(&mixed[static_cast<std::size_t>(OffsetOf(w.position))], w.newWord);
      }
    }
  }
  ASSERT_GT(journal.words.size(), wordsWritten);
  // Rewritten in place, so that the file keeps its identity.
  const std::unique_ptr<File> rewrite = [&] {
    std::unique_ptr<File> f;
    EXPECT_TRUE(NativeFileSystem().Open(file, Access::kReadWrite, Creation::kMustExist, f).ok());
    return f;
  }();
  ASSERT_TRUE(rewrite->WriteAt(0, mixed.data(), mixed.size()).ok());
  WriteFileBytes(JournalPathOf(file), EncodeJournal(journal));
}

TEST(JournalTest, AnInterruptedRunIsUndoneBeforeTheNextRunAndSaidSo) {
  TempDir dir;
  const auto file = dir / "panel.gau";
  std::vector<std::uint8_t> original;
  LeaveInterruptedRun(file, 100, original);

  const PatchReport dry = PatchRun(file, TintOptions{}, RunMode::kDryRun);
  EXPECT_TRUE(dry.undoPending);
  EXPECT_TRUE(std::filesystem::exists(JournalPathOf(file)));

  const PatchReport report = PatchRun(file, TintOptions{});
  EXPECT_EQ(report.outcome, RunOutcome::kPatched);
  EXPECT_TRUE(report.undoneBefore);
  // Tinted once from the original, not twice where the first run had reached.
  EXPECT_TRUE(ReadFileBytes(file) == RunPlain(original, TintOptions{}).bytes);
  EXPECT_EQ(NamesIn(dir.path()), std::vector<std::string>{"panel.gau"});
}

TEST(JournalTest, AJournalThatIsNotWholeOrNotThisFilesIsHandledWithoutGuessing) {
  const struct {
    const char* name;
    std::function<void(std::vector<std::uint8_t>&)> spoil;  // of the journal's bytes
    RunOutcome outcome;
    bool undone;
    bool journalStays;
  } cases[] = {
      {"cut short", [](auto& j) { j.resize(j.size() - 3); }, RunOutcome::kPatched, false, false},
      {"empty", [](auto& j) { j.clear(); }, RunOutcome::kPatched, false, false},
      {"one byte torn", [](auto& j) { j[j.size() / 2] ^= 0x40; }, RunOutcome::kPatched, false,
       false},
      {"of another file",
       [](auto& j) {
         UndoJournal other;
         ASSERT_TRUE(DecodeJournal(j, other));
         other.identity.file ^= 1;
         j = EncodeJournal(other);
       },
       RunOutcome::kJournalMismatch, false, true},
      // A disk may come back under another device number after a restart.
      {"of this file on a disk mounted again",
       [](auto& j) {
         UndoJournal same;
         ASSERT_TRUE(DecodeJournal(j, same));
         same.identity.device ^= 1;
         j = EncodeJournal(same);
       },
       RunOutcome::kPatched, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const auto file = dir / "panel.gau";
    std::vector<std::uint8_t> original;
    LeaveInterruptedRun(file, 0, original);  // the journal was cut before any word went out
    std::vector<std::uint8_t> journal = ReadFileBytes(JournalPathOf(file));
    c.spoil(journal);
    WriteFileBytes(JournalPathOf(file), journal);

    const PatchReport report = PatchRun(file, TintOptions{});
    EXPECT_EQ(report.outcome, c.outcome);
    EXPECT_EQ(report.undoneBefore, c.undone);
    EXPECT_EQ(std::filesystem::exists(JournalPathOf(file)), c.journalStays);
    EXPECT_TRUE(ReadFileBytes(file) ==
                (c.journalStays ? original : RunPlain(original, TintOptions{}).bytes));
    if (c.journalStays) {
      EXPECT_EQ(FailureText(report),
                "panel.gau.undo is the undo journal of another file of this name; move it away "
                "to use this file; file not changed");
    }
  }
}

// The versions of a gauge that backup and restore meet.
struct Versions {
  std::vector<std::uint8_t> v1 = TwoFarRegions();
  std::vector<std::uint8_t> v2 = TwoFarRegions(3 * kWriteJoinGap);  // a later, longer version
  std::vector<std::uint8_t> v1Once = RunPlain(v1, TintOptions{}).bytes;
  std::vector<std::uint8_t> v1Twice = RunPlain(v1Once, TintOptions{}).bytes;
  std::vector<std::uint8_t> v2Once = RunPlain(v2, TintOptions{}).bytes;
  // A later version of the same length: one byte that no run changes is another.
  std::vector<std::uint8_t> v3 = [this] {
    std::vector<std::uint8_t> b = v1;
    b[10] ^= 0x01;
    return b;
  }();
  std::vector<std::uint8_t> v3Once = RunPlain(v3, TintOptions{}).bytes;
  // v1 after a white run with every digit option and a pink one.
  std::vector<std::uint8_t> v1Mixed =
      RunPlain(RunPlain(v1, Options(ColorMode::White, DigitsMode::Yes)).bytes,
               Options(ColorMode::Pink, DigitsMode::Only))
          .bytes;
};

// No ".orig" at all, as opposed to an empty one.
const std::vector<std::uint8_t> kNone = {'n', 'o', 'n', 'e'};

void Place(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
  if (bytes != kNone) {
    WriteFileBytes(path, bytes);
  }
}

std::vector<std::uint8_t> Found(const std::filesystem::path& path) {
  return std::filesystem::exists(path) ? ReadFileBytes(path) : kNone;
}

TEST(BackupTest, TintKeepsTheFirstOriginalAndRefusesAnotherVersionsOne) {
  const Versions v;
  const struct {
    const char* name;
    std::vector<std::uint8_t> file, orig;
    RunOutcome outcome;
    std::vector<std::uint8_t> fileAfter, origAfter;
  } cases[] = {
      {"first run", v.v1, kNone, RunOutcome::kPatched, v.v1Once, v.v1},
      {"second run", v.v1Once, v.v1, RunOutcome::kPatched, v.v1Twice, v.v1},
      {"another version's original", v.v2, v.v1, RunOutcome::kBackupFailed, v.v2, v.v1},
      {"another version's original of the same length", v.v3, v.v1, RunOutcome::kBackupFailed, v.v3,
       v.v1},
      {"after runs with other options", v.v1Mixed, v.v1, RunOutcome::kPatched,
       RunPlain(v.v1Mixed, TintOptions{}).bytes, v.v1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const auto file = dir / "panel.gau";
    Place(file, c.file);
    Place(BackupPathOf(file), c.orig);
    RunControl control;
    control.backupPath = BackupPathOf(file);
    const PatchReport report = PatchRun(file, TintOptions{}, RunMode::kWrite, control);
    EXPECT_EQ(report.outcome, c.outcome);
    EXPECT_EQ(report.backupMade, c.orig == kNone);
    EXPECT_TRUE(Found(file) == c.fileAfter);
    EXPECT_TRUE(Found(BackupPathOf(file)) == c.origAfter);
    if (c.file == v.v3) {
      EXPECT_EQ(FailureText(report),
                "no backup: panel.gau.orig differs from the file in 1 byte that no run changes "
                "(the first at position 11): it is the original of another version of the file; "
                "move it away first; file not changed");
    } else if (c.outcome == RunOutcome::kBackupFailed) {
      EXPECT_EQ(FailureText(report),
                "no backup: panel.gau.orig has " + std::to_string(v.v1.size()) +
                    " bytes and the file " + std::to_string(v.v2.size()) +
                    " bytes: it is the original of another version of the file; restore it or "
                    "move it away first; file not changed");
    }
    EXPECT_FALSE(std::filesystem::exists(JournalPathOf(file)));
  }
}

TEST(BackupTest, RestorePutsBackOnlyWhatCanBeTheFilesOriginal) {
  const Versions v;
  const struct {
    const char* name;
    std::vector<std::uint8_t> file, orig;
    bool force;
    std::string refusal;  // a part of it; empty: restored
    std::vector<std::uint8_t> fileAfter;
  } cases[] = {
      {"its original", v.v1Once, v.v1, false, "", v.v1},
      {"another version's original", v.v2Once, v.v1, false, "it is the original of another version",
       v.v2Once},
      {"another version's original, forced", v.v2Once, v.v1, true, "", v.v1},
      {"another version's original of the same length", v.v3Once, v.v1, false,
       "panel.gau.orig differs from the file in 1 byte that no run changes (the first at "
       "position 11): it is the original of another version of the file (--force restores it)",
       v.v3Once},
      {"another version's original of the same length, forced", v.v3Once, v.v1, true, "", v.v1},
      {"its original after runs with other options", v.v1Mixed, v.v1, false, "", v.v1},
      {"an empty backup", v.v1Once, {}, false, "panel.gau.orig is empty", v.v1Once},
      {"no backup", v.v1Once, kNone, false, "no backup", v.v1Once},
      {"no file", kNone, v.v1, false, "", v.v1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const auto file = dir / "panel.gau";
    Place(file, c.file);
    Place(BackupPathOf(file), c.orig);
    const RestoreResult result = RestoreFromBackup(NativeFileSystem(), file, c.force);
    if (c.refusal.empty()) {
      EXPECT_TRUE(result.error.ok()) << result.error.reason;
      EXPECT_EQ(NamesIn(dir.path()), std::vector<std::string>{"panel.gau"});
    } else {
      EXPECT_NE(result.error.reason.find(c.refusal), std::string::npos) << result.error.reason;
      EXPECT_TRUE(Found(BackupPathOf(file)) == c.orig);
    }
    EXPECT_TRUE(Found(file) == c.fileAfter);
  }
}

TEST(BackupTest, TheTemporaryNameFitsWhereTheBackupsDoesAndAnInterruptedCopyIsCleared) {
  // A name whose ".orig" just fits a 255-byte name.
  const std::string name = std::string(250 - 4, 'n') + ".gau";
  EXPECT_EQ(TemporaryPathOf(BackupPathOf(name)).string().size(),
            BackupPathOf(name).string().size());
  TempDir dir;
  const auto file = dir / name;
  WriteFileBytes(file, TwoFarRegions());
  const std::vector<std::uint8_t> original = TwoFarRegions();
  WriteFileBytes(TemporaryPathOf(BackupPathOf(file)),
                 {original.begin(), original.begin() + 3});  // a copy cut short
  RunControl control;
  control.backupPath = BackupPathOf(file);
  const PatchReport report = PatchRun(file, TintOptions{}, RunMode::kWrite, control);
  EXPECT_EQ(report.outcome, RunOutcome::kPatched) << report.reason;
  EXPECT_TRUE(report.backupMade);
  EXPECT_EQ(ReadFileBytes(control.backupPath), TwoFarRegions());
  EXPECT_EQ(NamesIn(dir.path()), (std::vector<std::string>{name, name + ".orig"}));
}

TEST(BackupTest, OnlyACopyOfTheFileCutShortIsRemovedAndNoOtherProgramsFile) {
  const std::vector<std::uint8_t> original = TwoFarRegions();
  std::vector<std::uint8_t> halfWritten(original.begin(), original.begin() + 5000);
  std::fill(halfWritten.begin() + 1000, halfWritten.begin() + 3000, 0);  // never reached the disk
  std::vector<std::uint8_t> other = halfWritten;
  other[4000] ^= 0x21;
  const std::vector<std::uint8_t> longer(original.size() + 1, 0);
  const std::vector<std::uint8_t> download = {'<', 'h', 't', 'm', 'l', '>'};
  const std::filesystem::path temporary = TemporaryPathOf(BackupPathOf("panel.gau"));
  const struct {
    const char* name;
    std::filesystem::path leftover;
    std::vector<std::uint8_t> bytes;
    bool removed;  // else left as it was, and in the way of a backup at the temporary name
  } cases[] = {
      {"a copy cut short", temporary, halfWritten, true},
      {"an empty copy", temporary, {}, true},
      {"another file under the temporary name", temporary, other, false},
      {"a file longer than the original", temporary, longer, false},
      {"a browser's download in progress", "panel.gau.part", download, false},
  };
  for (const bool backup : {false, true}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (backup ? ", with backup" : ""));
      TempDir dir;
      const auto file = dir / "panel.gau";
      WriteFileBytes(file, original);
      WriteFileBytes(dir.path() / c.leftover, c.bytes);
      RunControl control;
      if (backup) {
        control.backupPath = BackupPathOf(file);
      }
      const PatchReport report = PatchRun(file, TintOptions{}, RunMode::kWrite, control);
      EXPECT_EQ(std::filesystem::exists(dir.path() / c.leftover), !c.removed);
      if (!c.removed) {
        EXPECT_EQ(ReadFileBytes(dir.path() / c.leftover), c.bytes);
      }
      const bool inTheWay = backup && !c.removed && c.leftover == temporary;
      if (inTheWay) {
        EXPECT_EQ(report.outcome, RunOutcome::kBackupFailed);
        EXPECT_EQ(FailureText(report), "no backup: " + temporary.string() +
                                           " is in the way and is not a copy of the file cut "
                                           "short; move it away first; file not changed");
        EXPECT_EQ(ReadFileBytes(file), original);
        EXPECT_FALSE(std::filesystem::exists(BackupPathOf(file)));
      } else {
        EXPECT_EQ(report.outcome, RunOutcome::kPatched) << report.reason;
        EXPECT_EQ(ReadFileBytes(file), RunPlain(original, TintOptions{}).bytes);
        EXPECT_EQ(backup, std::filesystem::exists(BackupPathOf(file)));
      }
    }
  }
}

TEST(BackupTest, NoBackupIsMadeWhenNothingWouldChange) {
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
