// Backups and restores: a run keeps the first original and refuses another version's, restore
// puts back only what can be the file's original, and only a copy of the file cut short is
// cleared.
#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>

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

// The versions of a gauge that backup and restore meet.
struct Versions {
  std::vector<std::uint8_t> v1 = TwoFarRegions();
  std::vector<std::uint8_t> v2 = TwoFarRegions(12 * kWritePage);  // a later, longer version
  // Members are initialized in the order declared, so each version must stay below the one it is
  // made from: v1Once needs v1, and v1Twice needs v1Once.
  std::vector<std::uint8_t> v1Once = RunPlain(v1, TintOptions{}).bytes;
  std::vector<std::uint8_t> v1Twice = RunPlain(v1Once, TintOptions{}).bytes;
  std::vector<std::uint8_t> v2Once = RunPlain(v2, TintOptions{}).bytes;
  // A later version of the same length: one byte that no run changes is another.
  std::vector<std::uint8_t> v3 = [this] {
    std::vector<std::uint8_t> b = v1;
    // Index 10 is the "position 11" of the expected messages, which count from 1. The length stays
    // that of v1, so a comparison of sizes alone cannot tell the two versions apart.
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

// kNone writes nothing, while an empty vector makes an empty file. The tables need both, because a
// missing backup and an empty one are refused in different words.
void Place(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
  if (bytes != kNone) {
    WriteFileBytes(path, bytes);
  }
}

// The counterpart of Place: a missing file reads back as kNone, so one comparison covers both the
// bytes and whether the file exists.
std::vector<std::uint8_t> Found(const std::filesystem::path& path) {
  return std::filesystem::exists(path) ? ReadFileBytes(path) : kNone;
}

// Each row gives the file and its ".orig" before and after a run that asks for a backup. In the
// second run the backup stays v1 and is not replaced by v1Once, so the earliest bytes can still be
// restored. A refused run must leave both files as they were.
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
    // A backup is made just where none was there at the start. A run that finds a fitting one
    // succeeds and reports that it made none.
    EXPECT_EQ(report.backupMade, c.orig == kNone);
    EXPECT_TRUE(Found(file) == c.fileAfter);
    EXPECT_TRUE(Found(BackupPathOf(file)) == c.origAfter);
    // v3 and v1 are equally long, so the refusal rests on content and gives the count and place of
    // the differing byte. The other refused row differs in length, and its message gives both
    // sizes instead.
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
    // Checked for refused runs as well as patched ones: neither may leave an undo journal beside
    // the file.
    EXPECT_FALSE(std::filesystem::exists(JournalPathOf(file)));
  }
}

// The original must match the file wherever no run makes changes. v1Mixed passes although runs
// with different options made it, while v3Once fails over one byte. Force overrides that check in
// both of its rows, and a missing file is simply put back from its backup.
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
      // A restore uses up its backup: the gauge is the one name left, with no ".orig", journal or
      // temporary copy.
      EXPECT_EQ(NamesIn(dir.path()), std::vector<std::string>{"panel.gau"});
    } else {
      EXPECT_NE(result.error.reason.find(c.refusal), std::string::npos) << result.error.reason;
      // A refusal must keep the backup, which may be the sole copy of some original. In the row
      // without one this compares with kNone, so it also shows that none was created.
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
  // The first 3 bytes of the original are what a copy stopped early would hold. The run must see
  // them as such, clear them and make a whole backup, not stop at a name already taken.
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

// A leftover counts as a cut copy when it is no longer than the original and each byte is either
// the original's or a zero that never reached the disk. An empty file shows no such evidence, so
// it is removed only if it still carries the mark of a file in the making.
TEST(BackupTest, OnlyACopyOfTheFileCutShortIsRemovedAndNoOtherProgramsFile) {
  const std::vector<std::uint8_t> original = TwoFarRegions();
  std::vector<std::uint8_t> halfWritten(original.begin(), original.begin() + 5000);
  // Clears indexes 1000 to 2999 of the 5000, so the copy has a hole in the middle as well as a
  // missing end.
  std::fill(halfWritten.begin() + 1000, halfWritten.begin() + 3000, 0);  // never reached the disk
  std::vector<std::uint8_t> other = halfWritten;
  // Index 4000 lies after the zeroed stretch and inside the 5000 bytes. This one differing byte
  // must be enough to keep the file from being removed.
  other[4000] ^= 0x21;
  // Its zeros alone could pass for data that never reached the disk. The length gives it away, as
  // a copy cannot have one byte more than its original.
  const std::vector<std::uint8_t> longer(original.size() + 1, 0);
  const std::vector<std::uint8_t> download = {'<', 'h', 't', 'm', 'l', '>'};
  const std::filesystem::path temporary = TemporaryPathOf(BackupPathOf("panel.gau"));
  const struct {
    const char* name;
    std::filesystem::path leftover;
    std::vector<std::uint8_t> bytes;
    bool inTheMaking;  // made as the run makes its copy, and left so by a crash
    bool removed;      // else left as it was, and in the way of a backup at the temporary name
  } cases[] = {
      {"a copy cut short", temporary, halfWritten, false, true},
      {"a copy cut short before it took the file's access", temporary, halfWritten, true, true},
      {"a copy cut short before its first byte", temporary, {}, true, true},
      {"an empty file that no run made", temporary, {}, false, false},
      {"another file under the temporary name", temporary, other, false, false},
      {"a file longer than the original", temporary, longer, false, false},
      {"a browser's download in progress", "panel.gau.part", download, false, false},
  };
  // Cut copies are cleared even by a run that asks for no backup. Files that are not such copies
  // stop a run only when it needs their name.
  for (const bool backup : {false, true}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (backup ? ", with backup" : ""));
      TempDir dir;
      const auto file = dir / "panel.gau";
      WriteFileBytes(file, original);
      // These rows create the leftover with the private creation mode and never finish it, which
      // leaves it marked as in the making. WriteFileBytes would make an ordinary file without that
      // mark.
      if (c.inTheMaking) {
        std::unique_ptr<File> made;
        ASSERT_TRUE(NativeFileSystem()
                        .Open(dir.path() / c.leftover, Access::kReadWrite,
                              Creation::kCreateNewPrivate, made)
                        .ok());
        ASSERT_TRUE(made->WriteAt(0, c.bytes.data(), c.bytes.size()).ok());
        // Closed before the run starts, as a crash would have closed it, so the run does not meet
        // a file that is still open.
        ASSERT_TRUE(made->Close().ok());
        std::unique_ptr<Folder> folder;
        ASSERT_TRUE(NativeFileSystem().OpenFolder(dir.path(), nullptr, folder).ok());
#ifdef _WIN32
        if (!folder->InTheMaking(c.leftover)) {
          // Wine keeps no temporary attribute: an empty copy shows nothing there to know it by.
          std::cout << "skipped \"" << c.name << "\": the file system keeps no temporary "
                    << "attribute (Wine)\n";
          continue;
        }
#endif
        // Makes sure the mark is really there. Without it the empty row would be the same as the
        // one for an empty file that no run made, and would fail for a reason outside the run.
        ASSERT_TRUE(folder->InTheMaking(c.leftover));
      } else {
        WriteFileBytes(dir.path() / c.leftover, c.bytes);
      }
      RunControl control;
      if (backup) {
        control.backupPath = BackupPathOf(file);
      }
      const PatchReport report = PatchRun(file, TintOptions{}, RunMode::kWrite, control);
      EXPECT_EQ(std::filesystem::exists(dir.path() / c.leftover), !c.removed);
      if (!c.removed) {
        // Being left alone means the same bytes, not just a file that still exists under that
        // name.
        EXPECT_EQ(ReadFileBytes(dir.path() / c.leftover), c.bytes);
      }
      // Three things must meet: a backup is wanted, the leftover was kept, and it holds the very
      // name the copy needs. The browser's panel.gau.part is kept too, but under another name, so
      // that run goes on and patches the file.
      const bool inTheWay = backup && !c.removed && c.leftover == temporary;
      if (inTheWay) {
        EXPECT_EQ(report.outcome, RunOutcome::kBackupFailed);
        EXPECT_EQ(FailureText(report),
                  "no backup: " + temporary.string() +
                      (c.bytes.empty() ? " is in the way: an empty file that this program did "
                                         "not make; remove it or move it away first"
                                       : " is in the way and is not a copy of the file cut "
                                         "short; move it away first") +
                      "; file not changed");
        EXPECT_EQ(ReadFileBytes(file), original);
        // The run stops before any backup appears, so no ".orig" is there for a later run to take
        // as the original.
        EXPECT_FALSE(std::filesystem::exists(BackupPathOf(file)));
      } else {
        EXPECT_EQ(report.outcome, RunOutcome::kPatched) << report.reason;
        EXPECT_EQ(ReadFileBytes(file), RunPlain(original, TintOptions{}).bytes);
        // Equality with the flag checks both directions: a backup exists when it was asked for,
        // and none appears when it was not.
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
  // This first run gets no backup path, so the file is already patched when the run with a backup
  // path begins and no ".orig" exists yet.
  ASSERT_EQ(PatchRun(file, white).outcome, RunOutcome::kPatched);
  const std::vector<std::uint8_t> patched = ReadFileBytes(file);
  RunControl control;
  control.backupPath = dir / "panel.gau.orig";
  // The same options on their own result find each word already at its value. A backup made now
  // would hold patched bytes under the name of an original.
  const PatchReport again = PatchRun(file, white, RunMode::kWrite, control);  // white twice
  EXPECT_EQ(again.ChangedWords(), 0);
  // Shows that the run did find words to look at. Zero changed words alone would also fit a file
  // in which nothing was recognized.
  EXPECT_GT(again.UnchangedWords(), 0);
  EXPECT_FALSE(std::filesystem::exists(control.backupPath));
  EXPECT_EQ(ReadFileBytes(file), patched);
}

}  // namespace
}  // namespace gau::test
