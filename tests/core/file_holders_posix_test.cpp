// Files that other processes hold open or have mapped, as a simulator holds its gauges: the
// file layer finds them through /proc and names the program; every writing run refuses
// them, a dry run says so, and this process's own descriptors and mappings never count.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "navglow/backlight/backlight.h"
#include "shared/file/file_holders_posix.h"
#include "shared/undo/undo_journal.h"
#include "support/file_holder_posix.h"
#include "support/image_run.h"
#include "support/temp_dir.h"
#include "support/two_region_file.h"
#include "tintgau/run/backup.h"
#include "tintgau/run/failure_text.h"
#include "tintgau/run/patch_run.h"

namespace gau::test {
namespace {

FileIdentity IdentityOf(const std::filesystem::path& path) {
  FileIdentity identity;
  EXPECT_TRUE(NativeFileSystem().IdentityOf(path, identity).ok()) << path;
  return identity;
}

std::string ProgramOfThisTest() {
  return std::filesystem::read_symlink("/proc/self/exe").filename().string();
}

TEST(FileHoldersTest, AFileOpenOrMappedInAnotherProcessIsFoundWithItsProgramAndProcess) {
  const struct {
    const char* name;
    HeldFile::How how;
    std::string program;
  } cases[] = {
      {"held open", HeldFile::How::kOpen, "sleep"},
      {"mapped, its descriptor closed", HeldFile::How::kMapped, ProgramOfThisTest()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const auto file = dir / "airspeed.gau";
    WriteFileBytes(file, PatternedBytes(8192));
    const HeldFile holder(file, c.how);
    ASSERT_TRUE(holder.holding());
    const FileIdentity identity = IdentityOf(file);
    const posix::FileHolders found = posix::FindFileHolders({&identity, 1});
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found.begin()->first, identity);
    EXPECT_EQ(found.begin()->second, (FileHolder{c.program, holder.Process()}));
  }
}

TEST(FileHoldersTest, OneLookUpFindsEachHeldFileAndNoOther) {
  TempDir dir;
  std::vector<FileIdentity> identities;
  for (const char* name : {"open.gau", "free.gau", "mapped.gau"}) {
    WriteFileBytes(dir / name, PatternedBytes(4096));
    identities.push_back(IdentityOf(dir / name));
  }
  const HeldFile open(dir / "open.gau", HeldFile::How::kOpen);
  ASSERT_TRUE(open.holding());
  const HeldFile mapped(dir / "mapped.gau", HeldFile::How::kMapped);
  ASSERT_TRUE(mapped.holding());
  const posix::FileHolders found = posix::FindFileHolders(identities);
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found.at(identities[0]).process, open.Process());
  EXPECT_FALSE(found.contains(identities[1]));
  EXPECT_EQ(found.at(identities[2]).process, mapped.Process());
}

TEST(FileHoldersTest, ThisProcessesOwnDescriptorsAndMappingsNeverCount) {
  TempDir dir;
  const auto file = dir / "airspeed.gau";
  WriteFileBytes(file, PatternedBytes(8192));
  const int fd = ::open(file.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  void* map = ::mmap(nullptr, 4096, PROT_READ, MAP_SHARED, fd, 0);
  ASSERT_NE(map, MAP_FAILED);
  const FileIdentity identity = IdentityOf(file);
  EXPECT_TRUE(posix::FindFileHolders({&identity, 1}).empty());
  ::munmap(map, 4096);
  ::close(fd);
}

// Every writing run refuses a held file, names the holder and leaves the file as it was; a
// dry run reads it and says who holds it; with no holder, the run writes.
TEST(HeldFileRunTest, WritingRunsRefuseAHeldFileAndNameItsHolder) {
  TempDir dir;
  const auto file = dir / "airspeed.gau";
  const std::vector<std::uint8_t> original = TwoFarRegions();
  WriteFileBytes(file, original);
  {
    const HeldFile holder(file, HeldFile::How::kOpen);
    ASSERT_TRUE(holder.holding());
    const std::string words = "in use by sleep (process " + std::to_string(holder.Process()) +
                              "); close the simulator and try again";

    const PatchReport tint = PatchRun(file, TintOptions{});
    EXPECT_EQ(tint.outcome, RunOutcome::kInUse);
    EXPECT_EQ(FailureText(tint), words + "; file not changed");

    const PatchReport dry = PatchRun(file, TintOptions{}, RunMode::kDryRun);
    EXPECT_EQ(dry.outcome, RunOutcome::kPatched);
    EXPECT_GT(dry.ChangedWords(), 0);
    EXPECT_EQ(dry.heldBy, (FileHolder{"sleep", holder.Process()}));

    WriteFileBytes(BackupPathOf(file), original);
    const RestoreResult restore = RestoreFromBackup(NativeFileSystem(), file, true);
    EXPECT_EQ(restore.error, (FileError{FileErrorKind::kInUse, words}));
    std::filesystem::remove(BackupPathOf(file));
    EXPECT_EQ(ReadFileBytes(file), original);
  }
  const PatchReport free = PatchRun(file, TintOptions{});
  EXPECT_EQ(free.outcome, RunOutcome::kPatched);
  EXPECT_NE(ReadFileBytes(file), original);
}

TEST(HeldFileRunTest, TheGpsWordIsNotWrittenIntoAHeldGpsFile) {
  TempDir dir;
  const auto gps = dir / "gps.gau";
  const std::vector<std::uint8_t> original(34466, 0);
  WriteFileBytes(gps, original);
  const HeldFile holder(gps, HeldFile::How::kMapped);
  ASSERT_TRUE(holder.holding());
  const BacklightResult result = WriteBacklight(BacklightWord::Pink, dir.path());
  EXPECT_EQ(result.error.kind, FileErrorKind::kInUse);
  EXPECT_EQ(result.error.reason, "in use by " + ProgramOfThisTest() + " (process " +
                                     std::to_string(holder.Process()) +
                                     "); close the simulator and try again");
  EXPECT_EQ(ReadFileBytes(gps), original);
}

// A program that opens and maps the file after the run's check: it starts at a chosen point
// of the run and waits in its open while the run holds the file; once in, it sends what its
// mapping shows, and again a moment later. The run leaves the file as it was where the open
// shows before the words go out, and finishes it where it shows during the write-back; the
// report says which, and the program sees only the file as the run left it.
class LateHolder {
 public:
  // `waits`: its open waits for the run; else it asks without waiting (O_NONBLOCK), is
  // refused and goes away.
  LateHolder(const std::filesystem::path& file, bool waits) : file_(file), waits_(waits) {}
  ~LateHolder() { (void)Seen(); }
  LateHolder(const LateHolder&) = delete;
  LateHolder& operator=(const LateHolder&) = delete;

  // Starts the program, and returns once its open waits for the run (the run's lease on the
  // file shows it being broken in the system's table of locks).
  void Start() {
    if (pid_ > 0) {
      return;
    }
    const std::size_t length = std::filesystem::file_size(file_);
    std::string inode = " ";  // in steps: g++ 12 at -O3 warns of " " + string (-Wrestrict)
    inode += std::to_string(IdentityOf(file_).file) + " ";
    ASSERT_EQ(::pipe(pipe_), 0);
    pid_ = ::fork();
    if (pid_ == 0) {
      // The run's descriptors and its mapping of the file, inherited, would hold its lease.
      for (int fd = 3; fd < 1024; ++fd) {
        if (fd != pipe_[1]) {
          ::close(fd);
        }
      }
      LetGoOfMappings(inode);
      const int fd = ::open(file_.c_str(), waits_ ? O_RDONLY : O_RDONLY | O_NONBLOCK);
      void* map = fd < 0 ? MAP_FAILED : ::mmap(nullptr, length, PROT_READ, MAP_SHARED, fd, 0);
      if (map == MAP_FAILED) {
        ::_exit(1);
      }
      ::close(fd);
      (void)!::write(pipe_[1], map, length);
      ::usleep(100000);
      (void)!::write(pipe_[1], map, length);
      ::_exit(0);
    }
    ::close(pipe_[1]);
    if (!waits_) {
      int status = 0;
      ::waitpid(pid_, &status, 0);
      pid_ = -1;
      ::close(pipe_[0]);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << "not refused its open";
      return;
    }
    for (int tries = 0; tries < 5000; ++tries) {
      std::ifstream locks("/proc/locks");
      for (std::string line; std::getline(locks, line);) {
        if (line.find("LEASE") != std::string::npos && line.find("BREAKING") != std::string::npos &&
            line.find(std::string(":").append(inode, 1)) != std::string::npos) {
          return;
        }
      }
      ::usleep(1000);
    }
    ADD_FAILURE() << "the late holder's open never waited for the run";
  }

  // What the program's mapping showed, twice over, once the run is over.
  std::vector<std::uint8_t> Seen() {
    std::vector<std::uint8_t> seen;
    if (pid_ <= 0) {
      return seen;
    }
    std::uint8_t buffer[65536];
    for (ssize_t n; (n = ::read(pipe_[0], buffer, sizeof buffer)) > 0;) {
      seen.insert(seen.end(), buffer, buffer + n);
    }
    ::close(pipe_[0]);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
    return seen;
  }

 private:
  // In the child: unmaps what this process had mapped of the file with inode ` INODE `.
  static void LetGoOfMappings(const std::string& inode) {
    char maps[1 << 16];
    const int fd = ::open("/proc/self/maps", O_RDONLY);
    std::size_t got = 0;
    for (ssize_t n; fd >= 0 && got < sizeof maps - 1 &&
                    (n = ::read(fd, maps + got, sizeof maps - 1 - got)) > 0;) {
      got += static_cast<std::size_t>(n);
    }
    ::close(fd);
    maps[got] = '\0';
    for (char* line = maps; *line != '\0';) {
      char* end = std::strchr(line, '\n');
      if (end != nullptr) {
        *end = '\0';
      }
      unsigned long from = 0;
      unsigned long to = 0;
      if (std::strstr(line, inode.c_str()) != nullptr &&
          std::sscanf(line, "%lx-%lx", &from, &to) == 2) {
        ::munmap(reinterpret_cast<void*>(from), to - from);
      }
      if (end == nullptr) {
        break;
      }
      line = end + 1;
    }
  }

  std::filesystem::path file_;
  bool waits_ = true;
  pid_t pid_ = -1;
  int pipe_[2] = {-1, -1};
};

TEST(LateHolderTest, AProgramThatOpensTheFileAfterTheCheckSeesItWholeAndTheReportSaysWhich) {
  const struct {
    const char* name;
    RunPoint at;
    bool waits;
    bool finished;
  } cases[] = {
      {"after the read", RunPoint::kRead, true, false},
      {"once the journal is on the disk", RunPoint::kJournalOnDisk, true, false},
      {"between two write calls", RunPoint::kBetweenCalls, true, true},
      {"after the read, not waiting", RunPoint::kRead, false, true},
  };
  const std::vector<std::uint8_t> original = TwoFarRegions();
  const std::vector<std::uint8_t> patched = RunPlain(original, TintOptions{}).bytes;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const auto file = dir / "airspeed.gau";
    WriteFileBytes(file, original);
    LateHolder holder(file, c.waits);
    RunControl control;
    control.at = [&](RunPoint point) {
      if (point == c.at) {
        holder.Start();
      }
    };
    const PatchReport report = PatchRun(file, TintOptions{}, RunMode::kWrite, control);
    const std::vector<std::uint8_t> now = ReadFileBytes(file);
    std::vector<std::uint8_t> twice = now;
    twice.insert(twice.end(), now.begin(), now.end());
    if (c.waits) {
      EXPECT_EQ(holder.Seen(), twice) << "the late holder saw the file change under it";
    }
    EXPECT_FALSE(std::filesystem::exists(JournalPathOf(file)));
    if (c.finished) {
      EXPECT_EQ(report.outcome, RunOutcome::kPatched) << report.reason;
      EXPECT_EQ(report.openedWhileWritten, c.waits);
      EXPECT_EQ(now, patched);
    } else {
      EXPECT_EQ(report.outcome, RunOutcome::kInUse);
      EXPECT_EQ(FailureText(report), std::string(kOpenedMeanwhile) + "; file not changed");
      EXPECT_EQ(now, original);
    }
  }
}

// The system's lease break time set for a test, and set back: the time a program's open waits
// for a run that holds the file before the system lets it in.
class LeaseBreakTime {
 public:
  explicit LeaseBreakTime(int seconds) {
    std::ifstream in(kPath);
    if (!(in >> old_)) {
      return;
    }
    std::ofstream out(kPath);
    set_ = static_cast<bool>(out << seconds << "\n") && static_cast<bool>(out.flush());
  }
  ~LeaseBreakTime() {
    if (set_) {
      std::ofstream(kPath) << old_ << "\n";
    }
  }
  LeaseBreakTime(const LeaseBreakTime&) = delete;
  LeaseBreakTime& operator=(const LeaseBreakTime&) = delete;
  bool set() const { return set_; }

 private:
  static constexpr const char* kPath = "/proc/sys/fs/lease-break-time";
  int old_ = 0;
  bool set_ = false;
};

// Whether the table of locks shows a lease on the file with inode `inode` being broken.
bool LeaseBreaking(std::uint64_t inode) {
  std::ifstream locks("/proc/locks");
  std::string at = ":";  // in steps: g++ 12 at -O3 warns of ":" + string (-Wrestrict)
  at += std::to_string(inode) + " ";
  for (std::string line; std::getline(locks, line);) {
    if (line.find("LEASE") != std::string::npos && line.find("BREAKING") != std::string::npos &&
        line.find(at) != std::string::npos) {
      return true;
    }
  }
  return false;
}

// A run that holds the file past the system's lease break time while a program waits to open
// it: the system lets the program in in the middle of the write-back. The run still finishes
// the file, and its report says that the program may have seen it part-way, never that it
// waited.
TEST(LateHolderTest, AProgramLetInByTheSystemDuringTheWriteIsToldNotHidden) {
  const LeaseBreakTime shortBreak(1);
  if (!shortBreak.set()) {
    GTEST_SKIP() << "the system's lease break time cannot be set here (root and a writable "
                    "/proc/sys are needed)";
  }
  const std::vector<std::uint8_t> original = TwoFarRegions();
  TempDir dir;
  const auto file = dir / "airspeed.gau";
  WriteFileBytes(file, original);
  const std::uint64_t inode = IdentityOf(file).file;
  LateHolder holder(file, true);
  bool waited = false;
  RunControl control;
  control.at = [&](RunPoint point) {
    if (point != RunPoint::kBetweenCalls || waited) {
      return;
    }
    waited = true;
    holder.Start();
    // Until the system has let the program in (a second, and its next tick).
    for (int tries = 0; tries < 1000 && LeaseBreaking(inode); ++tries) {
      ::usleep(10000);
    }
    EXPECT_FALSE(LeaseBreaking(inode)) << "the system never let the program in";
  };
  const PatchReport report = PatchRun(file, TintOptions{}, RunMode::kWrite, control);
  EXPECT_TRUE(waited);
  EXPECT_EQ(report.outcome, RunOutcome::kPatched) << report.reason;
  EXPECT_TRUE(report.openedWhileWritten);
  EXPECT_TRUE(report.letInWhileWritten);
  EXPECT_EQ(ReadFileBytes(file), RunPlain(original, TintOptions{}).bytes);
  EXPECT_FALSE(std::filesystem::exists(JournalPathOf(file)));
}

// The words for a holder that cannot be named: another open refuses the lease, and no process
// this user may inspect holds the file (as root every process can be inspected, so the run
// itself is tested by shared_folder.sh's two users).
TEST(HeldFileRunTest, AHolderThatCannotBeNamedIsRefusedAsAProgramOfAnotherUser) {
  EXPECT_EQ(HeldByText(FileHolder{}), "in use by a program of another user");
  EXPECT_EQ(InUseBy(FileHolder{}), "in use by a program of another user");
}

}  // namespace
}  // namespace gau::test
