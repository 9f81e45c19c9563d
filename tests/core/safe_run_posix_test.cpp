// Other programs acting on a file while a run has it: changes between the read and the
// write-back, a cut between two write calls, and an undo that itself fails.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fstream>

#include "shared/file/file_error.h"
#include "shared/format/byte_order.h"
#include "support/gau_builder.h"
#include "support/image_run.h"
#include "support/restricted.h"
#include "support/temp_dir.h"
#include "support/two_region_file.h"
#include "tintgau/run/patch_run.h"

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

TEST(ChangedUnderRunTest, CutDuringTheWriteBackIsUndoneAndNeverGrownBack) {
  const std::vector<std::uint8_t> original = TwoFarRegions();
  for (WriteWay way : {WriteWay::kCalls, WriteWay::kMapping}) {
    SCOPED_TRACE(way == WriteWay::kCalls ? "calls" : "mapping");
    TempDir dir;
    const auto file = dir / "panel.gau";
    WriteFileBytes(file, original);
    const PatchReport planned = PatchRun(file, TintOptions{}, RunMode::kDryRun);
    ASSERT_EQ(planned.writes.size(), 4u);
    // A length between the two groups of words, after the first call (the first group is
    // on disk by then) or after the one stretch of stores (every word is stored by then).
    const auto cut = static_cast<std::uintmax_t>(OffsetOf(planned.writes[2].position) - 100);
    RunControl control;
    control.writeWay = way;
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
}

TEST(ChangedUnderRunTest, CutInTheMiddleOfALongWriteBackIsUndone) {
  TempDir dir;
  const auto file = dir / "panel.gau";
  const std::vector<std::uint8_t> original = ManyCallFile();
  WriteFileBytes(file, original);
  const std::uintmax_t cut = original.size() / 2;
  int calls = 0;
  RunControl control;
  control.writeWay = WriteWay::kCalls;  // two writers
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
    control.writeWay = WriteWay::kCalls;  // stores through a mapping never meet the limit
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

// A region whose second element has its lighting word (0, to be patched) at the start of a
// page that holds nothing else: the page can be a hole of the file.
constexpr std::size_t kHolePage = 8192;
std::vector<std::uint8_t> WordAtTheStartOfAZeroPage() {
  constexpr std::int16_t kKey = 0x1234;
  constexpr std::size_t kLightingWordInElement = 44;
  GauBuilder b;
  b.Gap(40, 0x5A).Marker().Gap(3).Entry(kKey);
  b.Element(3, GauBuilder::Keyed(kKey), 6);
  b.Gap(kHolePage - kLightingWordInElement - b.Bytes().size());
  b.Element(4, GauBuilder::Keyed(kKey), 0).Gap(4096 - 4);
  b.Entry(0x3456).Gap(100, 0x77).Terminator().Gap(64, 0x22);
  return b.Bytes();
}

// Writes 4 KiB blocks to a new file until the file system takes no more.
void FillUp(const std::filesystem::path& filler) {
  const int fd = ::open(filler.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  const std::vector<char> block(4096, 'F');
  while (fd >= 0 && ::write(fd, block.data(), block.size()) > 0) {
  }
  ::close(fd);
}

TEST(ChangedUnderRunTest, APageTheSystemRefusesSendsTheWriteBackToCallsThatSayWhy) {
  const std::vector<std::uint8_t> original = WordAtTheStartOfAZeroPage();
  TempDir dir;
  std::string skipReason;
  const bool asExpected = RunOnASmallFileSystem(
      dir.path(), 256 << 10,
      [&] {
        const auto file = dir / "panel.gau";
        WriteFileBytes(file, original);
        const PatchReport planned = PatchRun(file, TintOptions{}, RunMode::kDryRun);
        if (planned.ChangedWords() != 2 || OffsetOf(planned.writes[1].position) != kHolePage) {
          return false;  // the fixture no longer has its word where the hole goes
        }
        RunControl control;
        control.writeWay = WriteWay::kMapping;
        control.onPhase = [&](RunPhase phase) {
          if (phase != RunPhase::kBeforeWriteBack) {
            return;
          }
          // Once the passes are done: the word's page becomes a hole (the bytes read the same),
          // and the disk fills up, so that the word's page has nowhere to go. The file keeps
          // the time the run saw.
          struct stat before {};
          const int fd = ::open(file.c_str(), O_RDWR | O_CLOEXEC);
          ::fstat(fd, &before);
          ::fallocate(fd, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, kHolePage, 4096);
          FillUp(dir / "filler");
          const timespec times[2] = {before.st_atim, before.st_mtim};
          ::futimens(fd, times);
          ::close(fd);
        };
        const PatchReport r = PatchRun(file, TintOptions{}, RunMode::kWrite, control);
        return r.outcome == RunOutcome::kWriteFailed &&
               r.reason == std::generic_category().message(ENOSPC) && !r.partlyWritten &&
               ReadFileBytes(file) == original;
      },
      skipReason);
  if (!skipReason.empty()) {
    GTEST_SKIP() << skipReason;
  }
  EXPECT_TRUE(asExpected);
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
