// Other programs acting on a file while a run has it: changes between the read and the
// write-back, a cut between two write calls, and an undo that itself fails.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fstream>

#include "shared/byte_order.h"
#include "shared/file_error.h"
#include "support/image_run.h"
#include "support/restricted.h"
#include "support/temp_dir.h"
#include "support/two_region_file.h"
#include "tintgau/core/patch_run.h"

namespace gau::test {
namespace {

// What another program does to the file, through its own handle.
void Truncate(const std::filesystem::path& p, std::uintmax_t n) {
  std::filesystem::resize_file(p, n);
}

void OverwriteInPlace(const std::filesystem::path& p) {
  std::fstream f(p, std::ios::in | std::ios::out | std::ios::binary);
  f.seekp(0);
  f.put('X');
  f.close();
  // A later time than any the run saw, whatever the file system's clock resolution.
  std::filesystem::last_write_time(p,
                                   std::filesystem::last_write_time(p) + std::chrono::seconds(2));
}

TEST(ChangedUnderRunTest, ChangeBetweenReadAndWriteBackIsRefusedAndNothingIsWritten) {
  const std::size_t length = TwoFarRegions().size();
  const struct {
    const char* name;
    std::function<void(const std::filesystem::path&)> change;
    std::size_t lengthAfter;
  } cases[] = {
      {"cut to half", [&](const auto& p) { Truncate(p, length / 2); }, length / 2},
      {"grown", [&](const auto& p) { Truncate(p, length + 100); }, length + 100},
      {"rewritten in place", OverwriteInPlace, length},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const auto file = dir / "panel.gau";
    WriteFileBytes(file, TwoFarRegions());
    RunControl control;
    control.onPhase = [&](RunPhase phase) {
      if (phase == RunPhase::kBeforeWriteBack) {
        c.change(file);
      }
    };
    const PatchReport report = PatchRun(file, TintOptions{}, RunMode::kWrite, control);
    EXPECT_EQ(report.outcome, RunOutcome::kChanged);
    EXPECT_EQ(report.reason, kChangedByOther);
    EXPECT_FALSE(report.partlyWritten);
    // What the other program left, and not one word of the run's.
    std::vector<std::uint8_t> expected = TwoFarRegions();
    expected.resize(c.lengthAfter, 0);
    if (c.lengthAfter == length) {
      expected[0] = 'X';
    }
    EXPECT_EQ(ReadFileBytes(file), expected);
  }
}

TEST(ChangedUnderRunTest, CutBetweenWriteCallsIsUndoneAndNeverGrownBack) {
  TempDir dir;
  const auto file = dir / "panel.gau";
  const std::vector<std::uint8_t> original = TwoFarRegions();
  WriteFileBytes(file, original);
  const PatchReport planned = PatchRun(file, TintOptions{}, RunMode::kDryRun);
  ASSERT_EQ(planned.writes.size(), 4u);
  // A length between the two groups of words: the first group is on disk by then.
  const auto cut = static_cast<std::uintmax_t>(OffsetOf(planned.writes[2].position) - 100);
  RunControl control;
  control.onPhase = [&](RunPhase phase) {
    if (phase == RunPhase::kBetweenWrites) {
      Truncate(file, cut);
      control.onPhase = nullptr;
    }
  };
  const PatchReport report = PatchRun(file, TintOptions{}, RunMode::kWrite, control);
  EXPECT_EQ(report.outcome, RunOutcome::kChanged);
  EXPECT_FALSE(report.partlyWritten);
  const std::vector<std::uint8_t> expected(original.begin(),
                                           original.begin() + static_cast<std::ptrdiff_t>(cut));
  EXPECT_EQ(ReadFileBytes(file), expected);
}

TEST(ChangedUnderRunTest, CutInTheMiddleOfALongWriteBackIsUndone) {
  TempDir dir;
  const auto file = dir / "panel.gau";
  const std::vector<std::uint8_t> original = ManyCallFile();
  WriteFileBytes(file, original);
  const std::uintmax_t cut = original.size() / 2;
  int calls = 0;
  RunControl control;
  control.onPhase = [&](RunPhase phase) {
    if (phase == RunPhase::kBetweenWrites && ++calls == 4) {
      Truncate(file, cut);
    }
  };
  const PatchReport report = PatchRun(file, TintOptions{}, RunMode::kWrite, control);
  EXPECT_EQ(report.outcome, RunOutcome::kChanged);
  EXPECT_FALSE(report.partlyWritten);
  // The second writer may finish the call it had begun; nothing more is written.
  EXPECT_GE(calls, 4);
  EXPECT_LE(calls, 5);
  const std::vector<std::uint8_t> expected(original.begin(),
                                           original.begin() + static_cast<std::ptrdiff_t>(cut));
  EXPECT_TRUE(ReadFileBytes(file) == expected);
}

TEST(ChangedUnderRunTest, UndoThatFailsReportsExactlyTheWordsLeftChanged) {
  TempDir dir;
  const auto file = dir / "panel.gau";
  WriteFileBytes(file, TwoFarRegions());
  const PatchReport planned = PatchRun(file, TintOptions{}, RunMode::kDryRun);
  ASSERT_EQ(planned.writes.size(), 4u);

  // After the first write call every further write fails, the undo's included.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    RunControl control;
    control.onPhase = [](RunPhase phase) {
      if (phase == RunPhase::kBetweenWrites) {
        const rlimit none{1, 1};
        ::setrlimit(RLIMIT_FSIZE, &none);
      }
    };
    const PatchReport r = PatchRun(file, TintOptions{}, RunMode::kWrite, control);
    const bool asExpected = r.outcome == RunOutcome::kWriteFailed && r.partlyWritten &&
                            r.leftChanged.size() == 2 &&
                            r.leftChanged[0].position == planned.writes[0].position &&
                            r.leftChanged[1].position == planned.writes[1].position;
    ::_exit(asExpected ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  // The first group holds its new words, the second its old ones, as the report said.
  std::vector<std::uint8_t> expected = TwoFarRegions();
  for (std::size_t i = 0; i < 2; ++i) {
    StoreWord(&expected[static_cast<std::size_t>(OffsetOf(planned.writes[i].position))],
              planned.writes[i].newWord);
  }
  EXPECT_EQ(ReadFileBytes(file), expected);
}

TEST(ChangedUnderRunTest, BackupThatCannotBeWrittenStopsTheRunAndLeavesNothing) {
  TempDir dir;
  const auto file = dir / "panel.gau";
  WriteFileBytes(file, TwoFarRegions());
  const bool asExpected = RunWithFileSizeLimit(1000, [&] {
    RunControl control;
    control.backupPath = dir / "panel.gau.orig";
    const PatchReport r = PatchRun(file, TintOptions{}, RunMode::kWrite, control);
    return r.outcome == RunOutcome::kBackupFailed &&
           r.reason.find("panel.gau.orig") != std::string::npos && !r.backupMade;
  });
  EXPECT_TRUE(asExpected);
  EXPECT_EQ(ReadFileBytes(file), TwoFarRegions());
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()),
                          std::filesystem::directory_iterator()),
            1);
}

}  // namespace
}  // namespace gau::test
