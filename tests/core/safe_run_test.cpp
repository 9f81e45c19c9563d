// A writing run is all or nothing: refused while the file is locked, stopped before it writes
// when asked, and written back in few calls, its journal gone at the end.
#ifndef _WIN32
#include <unistd.h>
#endif

#include <gtest/gtest.h>

#include <functional>

#include "support/image_run.h"
#include "support/temp_dir.h"
#include "support/two_region_file.h"
#include "tintgau/run/failure_text.h"
#include "tintgau/run/patch_run.h"

namespace gau::test {
namespace {

// A lock held by another run that is still going (here this very process): refused at once,
// not waited for, so that a second run started meanwhile never tints the file again.
TEST(SafeRunTest, FileLockedByALiveRunIsRefusedAtOnceAndLeftAlone) {
  TempDir dir;
  const auto file = dir / "panel.gau";
  WriteFileBytes(file, TwoFarRegions());
  std::unique_ptr<File> other;  // another run, holding the file
  ASSERT_TRUE(NativeFileSystem().Open(file, Access::kReadWrite, Creation::kMustExist, other).ok());
  ASSERT_TRUE(other->LockForRun().ok());

  const PatchReport report = PatchRun(file, TintOptions{});
  EXPECT_EQ(report.outcome, RunOutcome::kInUse);
#ifdef _WIN32
  const std::string process = "";  // Windows names no lock's holder
#else
  const std::string process = " (process " + std::to_string(::getpid()) + ")";
#endif
  EXPECT_EQ(report.reason, "another run" + process + " is patching it; not tinted again");
  EXPECT_EQ(FailureText(report),
            "another run" + process + " is patching it; not tinted again; file not changed");
  EXPECT_EQ(ReadFileBytes(file), TwoFarRegions());
  // Reading is still allowed: a dry run takes no lock.
  EXPECT_EQ(PatchRun(file, TintOptions{}, RunMode::kDryRun).outcome, RunOutcome::kPatched);

  other->Close();
  EXPECT_EQ(PatchRun(file, TintOptions{}).outcome, RunOutcome::kPatched);
  EXPECT_EQ(ReadFileBytes(file), RunPlain(TwoFarRegions(), TintOptions{}).bytes);
}

// A folder that another command holds (here a HeldFolders of this very process): each file
// of it is refused, and still is once that command has let the folder go, as the command
// that met it decided; a command begun after that tints them.
TEST(SafeRunTest, FilesOfAFolderAnotherCommandHoldsAreRefusedForTheWholeCommand) {
  TempDir dir;
  const std::vector<std::uint8_t> original = TwoFarRegions();
  std::vector<RunRequest> requests(2);
  requests[0].file = dir / "a.gau";
  requests[1].file = dir / "b.gau";
  for (const RunRequest& r : requests) {
    WriteFileBytes(r.file, original);
  }
#ifdef _WIN32
  const std::string process = "";  // Windows names no lock's holder
#else
  const std::string process = " (process " + std::to_string(::getpid()) + ")";
#endif
  const std::string refused =
      "another run" + process + " is patching files in its folder; not tinted again";
  HeldFolders second;
  RunControl control;
  control.folders = &second;
  {
    HeldFolders first;
    ASSERT_TRUE(first.Hold(NativeFileSystem(), dir.path(), std::nullopt).ok());
    // Held already by this command: not locked twice.
    EXPECT_TRUE(first.Hold(NativeFileSystem(), dir.path(), std::nullopt).ok());
    for (const PatchReport& report : PatchRuns(requests, TintOptions{}, RunMode::kWrite, control)) {
      EXPECT_EQ(report.outcome, RunOutcome::kInUse);
      EXPECT_EQ(report.reason, refused);
    }
  }
  for (const PatchReport& report : PatchRuns(requests, TintOptions{}, RunMode::kWrite, control)) {
    EXPECT_EQ(report.reason, refused);
  }
  for (const RunRequest& r : requests) {
    EXPECT_EQ(ReadFileBytes(r.file), original);
  }
  HeldFolders later;
  control.folders = &later;
  for (const PatchReport& report : PatchRuns(requests, TintOptions{}, RunMode::kWrite, control)) {
    EXPECT_EQ(report.outcome, RunOutcome::kPatched) << report.reason;
  }
  for (const RunRequest& r : requests) {
    EXPECT_EQ(ReadFileBytes(r.file), RunPlain(original, TintOptions{}).bytes);
  }
}

// A file is scanned read-only first and opened for writing only then: what another program
// does in between (a word changed in place, another file put in its place, another run's tint)
// is found by that open, which writes nothing into a file other than the one scanned.
TEST(SafeRunTest, AFileChangedBetweenItsScanAndItsWritingOpenIsLeftAsTheOtherLeftIt) {
  const std::vector<std::uint8_t> original = TwoFarRegions();
  const ScanReport planned = RunPlain(original, TintOptions{}).report;
  ASSERT_FALSE(planned.matchedWords.empty());
  const std::size_t word =
      static_cast<std::size_t>(OffsetOf((*planned.matchedWords.begin()).position));
  std::vector<std::uint8_t> edited = original;
  edited[word] ^= 0x01;  // another value of the same word, the length kept
  const struct {
    const char* name;
    std::function<void(const std::filesystem::path&)> meanwhile;
    RunOutcome outcome;
    std::vector<std::uint8_t> after;
  } cases[] = {
      {"a word changed in place",
       [&](const std::filesystem::path& file) {
         std::unique_ptr<File> f;
         ASSERT_TRUE(
             NativeFileSystem().Open(file, Access::kReadWrite, Creation::kMustExist, f).ok());
         ASSERT_TRUE(f->WriteAt(static_cast<std::int64_t>(word), &edited[word], 1).ok());
         ASSERT_TRUE(f->Close().ok());
       },
       RunOutcome::kChanged, edited},
      {"another file put in its place",
       [&](const std::filesystem::path& file) {
         const std::filesystem::path other = file.parent_path() / "other.gau";
         WriteFileBytes(other, original);
         std::filesystem::rename(other, file);
       },
       RunOutcome::kReplaced, original},
      {"tinted by another run",
       [&](const std::filesystem::path& file) {
         ASSERT_EQ(PatchRun(file, TintOptions{}).outcome, RunOutcome::kPatched);
       },
       RunOutcome::kChanged, RunPlain(original, TintOptions{}).bytes},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const auto file = dir / "panel.gau";
    WriteFileBytes(file, original);
    RunControl control;
    bool acted = false;
    control.at = [&](RunPoint point) {
      if (point == RunPoint::kScannedReadOnly && !acted) {
        acted = true;
        c.meanwhile(file);
      }
    };
    const PatchReport report = PatchRun(file, TintOptions{}, RunMode::kWrite, control);
    EXPECT_TRUE(acted);
    EXPECT_EQ(report.outcome, c.outcome) << FailureText(report);
    EXPECT_EQ(ReadFileBytes(file), c.after);
    EXPECT_EQ(NamesIn(dir.path()), std::vector<std::string>{"panel.gau"});
  }
}

TEST(SafeRunTest, StopRequestedBeforeTheWriteBackLeavesTheFileAsItWas) {
  TempDir dir;
  const auto file = dir / "panel.gau";
  WriteFileBytes(file, TwoFarRegions());
  RunControl control;
  // Answers yes from the first time it is asked, so the run has to give up at its first check,
  // before any word goes out.
  control.stopRequested = [] { return true; };
  const PatchReport report = PatchRun(file, TintOptions{}, RunMode::kWrite, control);
  EXPECT_EQ(report.outcome, RunOutcome::kInterrupted);
  EXPECT_TRUE(IsFailure(report.outcome));
  EXPECT_EQ(ReadFileBytes(file), TwoFarRegions());
  // The directory is listed as well as the file, because a journal left here would make the next
  // start believe there is something to undo.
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
    // Adds 1 when the comparison holds and 0 otherwise, so reports of other run points are not
    // counted.
    calls += point == RunPoint::kBetweenCalls;
    // Once true it stays true. The journal is removed before PatchRun returns, so it can be seen
    // only from inside this callback.
    journalWhileWriting = journalWhileWriting || std::filesystem::exists(dir / "panel.gau.undo");
  };
  const PatchReport report = PatchRun(file, TintOptions{}, RunMode::kWrite, control);
  EXPECT_EQ(report.outcome, RunOutcome::kPatched);
  EXPECT_EQ(report.ChangedWords(), 4);
  // Four changed words but two calls: words within a region share one, and the distance between
  // the regions keeps them from being joined into a single call.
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

}  // namespace
}  // namespace gau::test
