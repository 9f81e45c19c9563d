// Other programs acting on a file while a run has it: changes between the read and the
// write-back, a cut between two write calls, a file replaced under the run, an undo that
// itself fails; and what a run leaves of a sparse file's holes and of a link.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <thread>

#include "shared/file/file_error.h"
#include "shared/format/byte_order.h"
#include "shared/undo/interruptions.h"
#include "support/gau_builder.h"
#include "support/image_run.h"
#include "support/restricted.h"
#include "support/temp_dir.h"
#include "support/two_region_file.h"
#include "support/unpacked_words.h"
#include "tintgau/run/backup.h"
#include "tintgau/run/failure_text.h"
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
    control.at = [&](RunPoint point) {
      if (point == RunPoint::kScanned) {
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

// The window programs' way with SIGTERM, SIGHUP and SIGINT (a logout, a window manager, a
// kill): at once while no write is under way, at the end of one that is.
TEST(InterruptionTest, ASignalEndsTheProgramAtOnceButNeverInsideAWrite) {
  const std::vector<std::uint8_t> original = TwoFarRegions();
  const std::vector<std::uint8_t> patched = RunPlain(original, TintOptions{}).bytes;
  const struct {
    const char* name;
    RunPoint when;
    int signal;
    const std::vector<std::uint8_t>& after;
  } cases[] = {
      {"SIGTERM before the write-back", RunPoint::kScanned, SIGTERM, original},
      {"SIGTERM inside it", RunPoint::kBetweenCalls, SIGTERM, patched},
      {"SIGHUP inside it", RunPoint::kJournalOnDisk, SIGHUP, patched},
      {"SIGINT inside it", RunPoint::kBetweenCalls, SIGINT, patched},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const auto file = dir / "panel.gau";
    WriteFileBytes(file, original);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      CatchInterruptions(OutsideWrites::kEndAtOnce);
      RunControl control;
      control.at = [&](RunPoint point) {
        if (point == c.when) {
          ::raise(c.signal);
        }
      };
      (void)PatchRun(file, TintOptions{}, RunMode::kWrite, control);
      ::_exit(0);  // not reached: the signal ends the program
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.signal) << status;
    EXPECT_TRUE(ReadFileBytes(file) == c.after);
    EXPECT_EQ(NamesIn(dir.path()), std::vector<std::string>{"panel.gau"});
  }
}

TEST(ChangedUnderRunTest, ACutWhileThePassesReadTheFileIsRefusedNotACrash) {
  // The last is long enough to be scanned in parts on threads, which map its pages as they
  // first read them: there the cut is met on those threads.
  for (const std::vector<std::uint8_t>& original :
       {TwoFarRegions(), ManyCallFile(),
        TwoFarRegions(static_cast<std::size_t>(kLeastSharedScanLength))}) {
    TempDir dir;
    const auto file = dir / "panel.gau";
    WriteFileBytes(file, original);
    RunControl control;
    control.at = [&](RunPoint point) {
      if (point == RunPoint::kRead) {
        Truncate(file, 100);
      }
    };
    const PatchReport report = PatchRun(file, TintOptions{}, RunMode::kWrite, control);
    EXPECT_EQ(report.outcome, RunOutcome::kChanged);
    EXPECT_EQ(report.reason, kChangedByOther);
    EXPECT_EQ(ReadFileBytes(file),
              std::vector<std::uint8_t>(original.begin(), original.begin() + 100));
  }
}

TEST(ChangedUnderRunTest, CutDuringTheWriteBackIsUndoneAndNeverGrownBack) {
  const struct {
    const char* name;
    std::vector<std::uint8_t> original;
    int afterCall;
  } cases[] = {{"two calls, cut after the first", TwoFarRegions(), 1},
               {"many calls, cut after the fourth", ManyCallFile(), 4}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const auto file = dir / "panel.gau";
    WriteFileBytes(file, c.original);
    const PatchReport planned = PatchRun(file, TintOptions{}, RunMode::kDryRun);
    // A length past the first call's words and short of the last call's.
    const auto cut =
        static_cast<std::uintmax_t>(OffsetOf(planned.matchedWords.back().position) - 100);
    int calls = 0;
    RunControl control;
    control.at = [&](RunPoint point) {
      if (point == RunPoint::kBetweenCalls && ++calls == c.afterCall) {
        Truncate(file, cut);
      }
    };
    const PatchReport report = PatchRun(file, TintOptions{}, RunMode::kWrite, control);
    EXPECT_EQ(report.outcome, RunOutcome::kChanged);
    EXPECT_FALSE(report.partlyWritten);
    EXPECT_EQ(calls, c.afterCall);  // nothing is written after the cut is seen
    const std::vector<std::uint8_t> expected(c.original.begin(),
                                             c.original.begin() + static_cast<std::ptrdiff_t>(cut));
    EXPECT_TRUE(ReadFileBytes(file) == expected);
    EXPECT_EQ(NamesIn(dir.path()), std::vector<std::string>{"panel.gau"});
  }
}

TEST(ChangedUnderRunTest, UndoThatFailsReportsExactlyTheWordsLeftChanged) {
  TempDir dir;
  const auto file = dir / "panel.gau";
  WriteFileBytes(file, TwoFarRegions());
  const PatchReport planned = PatchRun(file, TintOptions{}, RunMode::kDryRun);
  ASSERT_EQ(planned.matchedWords.size(), 4u);

  // After the first write call every further write fails, the undo's included.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    RunControl control;
    control.at = [](RunPoint point) {
      if (point == RunPoint::kBetweenCalls) {
        const rlimit none{1, 1};
        ::setrlimit(RLIMIT_FSIZE, &none);
      }
    };
    const PatchReport r = PatchRun(file, TintOptions{}, RunMode::kWrite, control);
    const std::vector<WordWrite> left = Unpacked(r.leftChanged);
    const std::vector<WordWrite> words = Unpacked(planned.matchedWords);
    const bool asExpected = r.outcome == RunOutcome::kWriteFailed && r.partlyWritten &&
                            left.size() == 2 && left[0].position == words[0].position &&
                            left[1].position == words[1].position;
    ::_exit(asExpected ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  // The first group holds its new words, the second its old ones, as the report said.
  std::vector<std::uint8_t> expected = TwoFarRegions();
  const std::vector<WordWrite> words = Unpacked(planned.matchedWords);
  for (std::size_t i = 0; i < 2; ++i) {
    StoreWord(&expected[static_cast<std::size_t>(OffsetOf(words[i].position))], words[i].newWord);
  }
  EXPECT_EQ(ReadFileBytes(file), expected);
  // The journal stays: the next run puts those words back before it begins.
  EXPECT_TRUE(std::filesystem::exists(dir / "panel.gau.undo"));
  const PatchReport next = PatchRun(file, TintOptions{});
  EXPECT_TRUE(next.undoneBefore);
  EXPECT_EQ(ReadFileBytes(file), RunPlain(TwoFarRegions(), TintOptions{}).bytes);
}

// Writes 4 KiB blocks to a new file until the file system takes no more.
void FillUp(const std::filesystem::path& filler) {
  const int fd = ::open(filler.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  const std::vector<char> block(4096, 'F');
  while (fd >= 0 && ::write(fd, block.data(), block.size()) > 0) {
  }
  ::close(fd);
}

// Two regions whose words lie close enough to share a write call, but for the zeros between
// them that a sparse file keeps as a hole.
constexpr std::size_t kHoleStart = 8 << 10;
constexpr std::size_t kHoleEnd = 40 << 10;
std::vector<std::uint8_t> WordsAroundAHole(std::size_t holeStart = kHoleStart,
                                           std::size_t holeEnd = kHoleEnd) {
  GauBuilder b;
  b.Gap(40, 0x5A).Marker().Gap(3).Entry(0x1234);
  b.Element(3, GauBuilder::Keyed(0x1234), 6).Element(4, GauBuilder::Keyed(0x1234), 9);
  b.Gap(holeStart - b.Bytes().size(), 0x11).Gap(holeEnd - holeStart).Gap(100, 0x11);
  b.Entry(0x2345).Element(5, GauBuilder::Keyed(0x2345), 12).Gap(40).Entry(0x3456);
  b.Gap(100, 0x77).Terminator();
  return b.Bytes();
}

// The file with its zeros punched out as a hole; false where the file system keeps none.
bool WriteSparse(const std::filesystem::path& file, const std::vector<std::uint8_t>& bytes,
                 std::size_t holeStart = kHoleStart, std::size_t holeEnd = kHoleEnd) {
  WriteFileBytes(file, bytes);
  const int fd = ::open(file.c_str(), O_RDWR | O_CLOEXEC);
  const bool punched =
      ::fallocate(fd, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, static_cast<off_t>(holeStart),
                  static_cast<off_t>(holeEnd - holeStart)) == 0;
  ::close(fd);
  return punched;
}

std::uintmax_t BlocksOf(const std::filesystem::path& file) {
  struct stat st {};
  ::stat(file.c_str(), &st);
  return static_cast<std::uintmax_t>(st.st_blocks);
}

TEST(SparseFileTest, HolesStayHolesAlsoWhenTheDiskIsFull) {
  const std::vector<std::uint8_t> original = WordsAroundAHole();
  const std::vector<std::uint8_t> patched = RunPlain(original, TintOptions{}).bytes;
  TempDir dir;
  std::string skipReason;
  const bool asExpected = RunOnASmallFileSystem(
      dir.path(), 4 << 20,
      [&] {
        const auto file = dir / "panel.gau";
        if (!WriteSparse(file, original)) {
          return false;
        }
        const std::uintmax_t blocks = BlocksOf(file);
        // Full but for a few blocks, which the run's journal takes.
        FillUp(dir / "filler");
        std::filesystem::resize_file(dir / "filler",
                                     std::filesystem::file_size(dir / "filler") - (16 << 10));
        const PatchReport r = PatchRun(file, TintOptions{});
        return r.outcome == RunOutcome::kPatched && ReadFileBytes(file) == patched &&
               BlocksOf(file) == blocks && blocks * 512 < original.size();
      },
      skipReason);
  if (!skipReason.empty()) {
    GTEST_SKIP() << skipReason;
  }
  EXPECT_TRUE(asExpected);
}

// Holes of a file system with small blocks: one block, and three, none of them a whole 4 KiB
// block, between words that would share a write call but for them.
TEST(SparseFileTest, HolesOfOneKibBlocksStayHoles) {
  const struct {
    const char* name;
    std::size_t start, end;
  } holes[] = {
      {"one block", 9 << 10, 10 << 10},
      {"three blocks", 9 << 10, 12 << 10},
  };
  for (const auto& h : holes) {
    SCOPED_TRACE(h.name);
    const std::vector<std::uint8_t> original = WordsAroundAHole(h.start, h.end);
    const std::vector<std::uint8_t> patched = RunPlain(original, TintOptions{}).bytes;
    TempDir dir;
    std::string skipReason;
    std::uintmax_t blocksBefore = 0;
    std::uintmax_t blocksAfter = 0;
    const bool asExpected = RunOnAnExt4Image(
        dir.path(), 8 << 20, 1024,
        [&] {
          const auto file = dir / "panel.gau";
          if (!WriteSparse(file, original, h.start, h.end)) {
            return false;
          }
          blocksBefore = BlocksOf(file);
          const PatchReport r = PatchRun(file, TintOptions{});
          blocksAfter = BlocksOf(file);
          std::printf("[ sparse   ] %s: %ju blocks of 512 bytes before the run, %ju after\n",
                      h.name, blocksBefore, blocksAfter);
          std::fflush(stdout);  // the child ends with _exit
          return r.outcome == RunOutcome::kPatched && ReadFileBytes(file) == patched &&
                 blocksAfter == blocksBefore &&
                 blocksBefore * 512 + (h.end - h.start) <= original.size() + 1024;
        },
        skipReason);
    if (!skipReason.empty()) {
      GTEST_SKIP() << skipReason;
    }
    EXPECT_TRUE(asExpected);
  }
}

TEST(ReplacedFileTest, AFileReplacedOrRemovedDuringTheRunIsNotReportedAsPatched) {
  const std::vector<std::uint8_t> other = PatternedBytes(TwoFarRegions().size());
  const struct {
    const char* name;
    RunPoint when;
    bool replace;  // else removed
  } cases[] = {
      {"replaced by rename before the write-back", RunPoint::kScanned, true},
      {"replaced by rename during the write-back", RunPoint::kBetweenCalls, true},
      {"removed before the write-back", RunPoint::kScanned, false},
      {"removed during the write-back", RunPoint::kBetweenCalls, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const auto file = dir / "panel.gau";
    WriteFileBytes(file, TwoFarRegions());
    bool acted = false;
    RunControl control;
    control.at = [&](RunPoint point) {
      if (point != c.when || acted) {
        return;
      }
      acted = true;
      if (c.replace) {  // as an editor saves: a new file renamed over the old one
        WriteFileBytes(dir / "panel.gau.new", other);
        std::filesystem::rename(dir / "panel.gau.new", file);
      } else {
        std::filesystem::remove(file);
      }
    };
    const PatchReport report = PatchRun(file, TintOptions{}, RunMode::kWrite, control);
    EXPECT_EQ(report.outcome, RunOutcome::kReplaced);
    EXPECT_EQ(FailureText(report),
              "replaced by another program while it was being patched; the file now at that "
              "name was not changed");
    if (c.replace) {
      EXPECT_EQ(ReadFileBytes(file), other);
      EXPECT_EQ(NamesIn(dir.path()), std::vector<std::string>{"panel.gau"});
    } else {
      EXPECT_TRUE(NamesIn(dir.path()).empty());
    }
  }
}

// Moved away under another name after some of its words were written, a new file put in its
// place: the moved file gets its words back, the new one is not touched, and the report says
// where the moved file is.
TEST(ReplacedFileTest, AFileMovedAwayDuringTheRunGetsItsWordsBackAndTheReportSaysWhere) {
  const std::vector<std::uint8_t> other = PatternedBytes(TwoFarRegions().size());
  TempDir dir;
  const auto file = dir / "panel.gau";
  WriteFileBytes(file, TwoFarRegions());
  bool moved = false;
  RunControl control;
  control.at = [&](RunPoint point) {
    if (point == RunPoint::kBetweenCalls && !moved) {
      moved = true;
      std::filesystem::rename(file, dir / "panel-moved.gau");
      WriteFileBytes(file, other);
    }
  };
  const PatchReport report = PatchRun(file, TintOptions{}, RunMode::kWrite, control);
  EXPECT_EQ(report.outcome, RunOutcome::kReplaced);
  EXPECT_EQ(FailureText(report),
            "replaced by another program while it was being patched: what was written went to "
            "the file now named panel-moved.gau and was put back; the file now at that name was "
            "not changed");
  EXPECT_EQ(ReadFileBytes(dir / "panel-moved.gau"), TwoFarRegions());
  EXPECT_EQ(ReadFileBytes(file), other);
  EXPECT_EQ(NamesIn(dir.path()), (std::vector<std::string>{"panel-moved.gau", "panel.gau"}));
}

TEST(LinkTest, RestoreThroughALinkRestoresTheFileItLeadsToAndLeavesTheLink) {
  TempDir dir;
  std::filesystem::create_directory(dir / "real");
  const auto real = dir / "real" / "airspeed.gau";
  const auto link = dir / "link.gau";
  WriteFileBytes(real, TwoFarRegions());
  std::filesystem::create_symlink(real, link);
  RunControl control;
  control.backupPath = BackupPathOf(link);
  ASSERT_EQ(PatchRun(link, TintOptions{}, RunMode::kWrite, control).outcome, RunOutcome::kPatched);
  ASSERT_EQ(ReadFileBytes(real), RunPlain(TwoFarRegions(), TintOptions{}).bytes);

  const RestoreResult result = RestoreFromBackup(NativeFileSystem(), link, false);
  EXPECT_TRUE(result.error.ok()) << result.error.reason;
  EXPECT_EQ(result.restored, std::filesystem::canonical(real));
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_EQ(ReadFileBytes(real), TwoFarRegions());
  EXPECT_FALSE(std::filesystem::exists(BackupPathOf(link)));
}

// A run through a link, ended by its process's death between two write calls, and the next
// start through either name: the journal and the backup sit beside the file itself, where
// every symbolic link leads. A file of several names is refused, as its journal would be
// found from one of them alone.
TEST(LinkTest, ARunThroughALinkCutShortIsUndoneFromEveryName) {
  const struct {
    const char* name;
    bool relative;
  } links[] = {
      {"a symbolic link", false},
      {"a relative symbolic link", true},
  };
  for (const auto& c : links) {
    for (const bool throughLink : {false, true}) {  // the name the next start is given
      SCOPED_TRACE(std::string(c.name) + (throughLink ? ", then through it" : ", then direct"));
      TempDir dir;
      std::filesystem::create_directory(dir / "real");
      const auto real = dir / "real" / "airspeed.gau";
      const auto link = dir / "link.gau";
      const std::vector<std::uint8_t> original = ManyCallFile();
      WriteFileBytes(real, original);
      std::filesystem::create_symlink(c.relative ? "real/airspeed.gau" : real.string(), link);
      const pid_t child = ::fork();
      ASSERT_GE(child, 0);
      if (child == 0) {
        RunControl control;
        control.backupPath = BackupPathOf(link);
        control.at = [](RunPoint point) {
          if (point == RunPoint::kBetweenCalls) {
            ::_exit(0);  // as a kill would end it, with some words written
          }
        };
        (void)PatchRun(link, TintOptions{}, RunMode::kWrite, control);
        ::_exit(1);
      }
      int status = 0;
      ::waitpid(child, &status, 0);
      ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
      EXPECT_EQ(
          NamesIn(dir / "real"),
          (std::vector<std::string>{"airspeed.gau", "airspeed.gau.orig", "airspeed.gau.undo"}));
      EXPECT_EQ(NamesIn(dir.path()), (std::vector<std::string>{"link.gau", "real"}));

      const PatchReport next = PatchRun(throughLink ? link : real, TintOptions{});
      EXPECT_EQ(next.outcome, RunOutcome::kPatched) << next.reason;
      EXPECT_TRUE(next.undoneBefore);
      EXPECT_TRUE(ReadFileBytes(real) == RunPlain(original, TintOptions{}).bytes);
      EXPECT_TRUE(std::filesystem::is_symlink(link));
    }
  }
}

TEST(LinkTest, AFileOfSeveralNamesIsRefusedByARunAndARestore) {
  TempDir dir;
  const auto file = dir / "airspeed.gau";
  WriteFileBytes(file, RunPlain(TwoFarRegions(), TintOptions{}).bytes);
  WriteFileBytes(BackupPathOf(file), TwoFarRegions());
  std::filesystem::create_hard_link(file, dir / "other.gau");
  const std::string refusal =
      "it has 2 names (hard links), and what an interrupted run leaves would be found from "
      "this one alone; give it a name of its own (copy it) and try again";
  const PatchReport report = PatchRun(file, TintOptions{});
  EXPECT_EQ(report.outcome, RunOutcome::kSeveralNames);
  EXPECT_EQ(FailureText(report), refusal + "; file not changed");
  const RestoreResult restore = RestoreFromBackup(NativeFileSystem(), file, false);
  EXPECT_EQ(restore.error.reason, refusal);
  EXPECT_EQ(ReadFileBytes(file), RunPlain(TwoFarRegions(), TintOptions{}).bytes);
  EXPECT_EQ(NamesIn(dir.path()),
            (std::vector<std::string>{"airspeed.gau", "airspeed.gau.orig", "other.gau"}));
}

// A restore writes the words that differ into the file, as a run does: the file keeps its
// identity, its mode and its owner (any owner, where the test may give it one).
TEST(RestoreInPlaceTest, TheFileKeepsItsIdentityModeAndOwner) {
  TempDir dir;
  const auto file = dir / "panel.gau";
  WriteFileBytes(file, RunPlain(TwoFarRegions(), TintOptions{}).bytes);
  WriteFileBytes(BackupPathOf(file), TwoFarRegions());
  ASSERT_EQ(::chmod(file.c_str(), 0640), 0);
  const bool root = ::geteuid() == 0;
  if (root) {
    ASSERT_EQ(::chown(file.c_str(), 4321, 4321), 0);
  }
  struct stat before {};
  ASSERT_EQ(::stat(file.c_str(), &before), 0);

  const RestoreResult result = RestoreFromBackup(NativeFileSystem(), file, false);
  EXPECT_TRUE(result.error.ok()) << result.error.reason;
  struct stat after {};
  ASSERT_EQ(::stat(file.c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_mode & 07777, 0640u);
  EXPECT_EQ(after.st_uid, before.st_uid);
  EXPECT_EQ(after.st_gid, before.st_gid);
  EXPECT_EQ(ReadFileBytes(file), TwoFarRegions());
  EXPECT_EQ(NamesIn(dir.path()), std::vector<std::string>{"panel.gau"});
  if (!root) {
    GTEST_SKIP() << "the owner kept is checked only where the test may give the file another "
                    "owner (as root)";
  }
}

// A lock whose holder has ended: a child of a process that took it keeps its descriptor,
// as a process just killed keeps its lock until the system has ended all its threads.
// `holdMs`: how long the child keeps it.
pid_t LockHeldPastItsTaker(const std::filesystem::path& file, int holdMs) {
  const pid_t taker = ::fork();
  if (taker == 0) {
    const int fd = ::open(file.c_str(), O_RDWR);
    if (fd < 0 || ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      ::_exit(1);
    }
    if (::fork() == 0) {
      ::usleep(static_cast<useconds_t>(holdMs) * 1000);
      ::_exit(0);
    }
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(taker, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? taker : -1;
}

// Such a lock is waited for: taken when it is let go within the wait, refused after it.
TEST(RunLockTest, ALockWhoseHolderHasEndedIsWaitedFor) {
  const struct {
    const char* name;
    int holdMs;
    RunOutcome outcome;
  } cases[] = {
      {"let go within the wait", kRunLockWaitMs / 8, RunOutcome::kPatched},
      {"held past the wait", kRunLockWaitMs * 2, RunOutcome::kInUse},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const auto file = dir / "panel.gau";
    WriteFileBytes(file, TwoFarRegions());
    ASSERT_GT(LockHeldPastItsTaker(file, c.holdMs), 0);
    const PatchReport report = PatchRun(file, TintOptions{});
    EXPECT_EQ(report.outcome, c.outcome) << report.reason;
    if (c.outcome == RunOutcome::kInUse) {
      EXPECT_EQ(report.reason, std::string(kLockedByOther) + "; waited 2 seconds for it");
      EXPECT_EQ(ReadFileBytes(file), TwoFarRegions());
    } else {
      EXPECT_EQ(ReadFileBytes(file), RunPlain(TwoFarRegions(), TintOptions{}).bytes);
    }
  }
}

std::uint64_t FileIdentityOf(const std::filesystem::path& file) {
  FileIdentity identity;
  EXPECT_TRUE(NativeFileSystem().IdentityOf(file, identity).ok());
  return identity.file;
}

// A lock held by a live run is refused at once, and the file is never opened meanwhile: the
// run that holds it sees no other program holding the file.
TEST(RunLockTest, ARunThatHoldsTheLockIsNotSeenAsHeldByTheOneRefused) {
  TempDir dir;
  const auto file = dir / "panel.gau";
  WriteFileBytes(file, TwoFarRegions());
  std::unique_ptr<File> first;
  ASSERT_TRUE(NativeFileSystem().Open(file, Access::kReadWrite, Creation::kMustExist, first).ok());
  ASSERT_TRUE(first->LockForRun().ok());
  File* const one[] = {first.get()};
  EXPECT_FALSE(NativeFileSystem().HoldersOf(one).front());
  const pid_t second = ::fork();
  if (second == 0) {
    const PatchReport r = PatchRun(file, TintOptions{});
    ::_exit(r.outcome == RunOutcome::kInUse &&
                    r.reason == AnotherRunText(static_cast<std::int64_t>(::getppid()))
                ? 0
                : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(second, &status, 0), second);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  std::ifstream locks("/proc/locks");
  std::string inode = ":";  // in steps: g++ 12 at -O3 warns of ":" + string (-Wrestrict)
  inode += std::to_string(FileIdentityOf(file)) + " ";
  for (std::string line; std::getline(locks, line);) {
    EXPECT_FALSE(line.find("BREAKING") != std::string::npos &&
                 line.find(inode) != std::string::npos)
        << "the refused run opened the file: " << line;
  }
  ASSERT_TRUE(first->Close().ok());
  EXPECT_EQ(ReadFileBytes(file), TwoFarRegions());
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

// A folder of a walk swapped for a link to another after it was listed: the run opens the
// folder the name leads to now, finds it is not the one listed, and writes nothing anywhere.
TEST(SharedFolderTest, AFolderSwappedForALinkAfterItWasListedIsNotWrittenIn) {
  TempDir dir;
  std::filesystem::create_directories(dir / "listed");
  std::filesystem::create_directories(dir / "elsewhere");
  const std::vector<std::uint8_t> bytes = ManyCallFile();
  WriteFileBytes(dir / "listed" / "a.gau", bytes);
  WriteFileBytes(dir / "elsewhere" / "a.gau", bytes);
  std::unique_ptr<Folder> listed;
  ASSERT_TRUE(NativeFileSystem().OpenFolder(dir / "listed", nullptr, listed).ok());
  const FileIdentity identity = listed->Identity();
  listed.reset();
  std::filesystem::rename(dir / "listed", dir / "moved");
  std::filesystem::create_directory_symlink(dir / "elsewhere", dir / "listed");

  RunRequest request;
  request.file = dir / "listed" / "a.gau";
  request.folder = identity;
  const PatchReport report = PatchRuns({&request, 1}, TintOptions{}).front();
  EXPECT_EQ(report.outcome, RunOutcome::kCannotOpen) << report.reason;
  EXPECT_NE(report.reason.find("was replaced (by a link or another folder)"), std::string::npos)
      << report.reason;
  EXPECT_TRUE(ReadFileBytes(dir / "elsewhere" / "a.gau") == bytes);
  EXPECT_FALSE(std::filesystem::exists(dir / "elsewhere" / "a.gau.undo"));
}

// A link as a name in a folder is never opened through, and a folder inside that is a link is
// not entered: each is refused as what it is.
TEST(SharedFolderTest, AFolderOpensNoLinkInItsNames) {
  TempDir dir;
  WriteFileBytes(dir / "a.gau", ManyCallFile());
  std::filesystem::create_directory(dir / "sub");
  std::filesystem::create_symlink("a.gau", dir / "link.gau");
  std::filesystem::create_directory_symlink("sub", dir / "sublink");
  std::unique_ptr<Folder> folder;
  ASSERT_TRUE(NativeFileSystem().OpenFolder(dir.path(), nullptr, folder).ok());
  std::unique_ptr<File> file;
  const FileError opened = folder->Open("link.gau", Access::kReadWrite, Creation::kMustExist, file);
  EXPECT_EQ(opened.kind, FileErrorKind::kNotRegularFile);
  EXPECT_NE(opened.reason.find("symbolic link"), std::string::npos) << opened.reason;
  EXPECT_EQ(folder->Open("link.gau", Access::kReadWrite, Creation::kCreateNew, file).kind,
            FileErrorKind::kExists);
  std::unique_ptr<Folder> inside;
  EXPECT_TRUE(folder->OpenFolder("sub", inside).ok());
  EXPECT_EQ(folder->OpenFolder("sublink", inside).kind, FileErrorKind::kChanged);
  std::filesystem::path target;
  FileOwner owner;
  EXPECT_TRUE(folder->IsLink("link.gau", target, owner));
  EXPECT_EQ(target, "a.gau");
  EXPECT_EQ(owner.user, ::geteuid());
}

}  // namespace
}  // namespace gau::test
