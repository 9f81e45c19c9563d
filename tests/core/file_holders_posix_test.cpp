// Files that other processes hold open or have mapped, as a simulator holds its gauges: the
// file layer finds them through /proc and names the program; every writing run refuses
// them, a dry run says so, and this process's own descriptors and mappings never count.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "navglow/backlight/backlight.h"
#include "shared/file/file_holders_posix.h"
#include "support/temp_dir.h"
#include "support/two_region_file.h"
#include "tintgau/run/backup.h"
#include "tintgau/run/failure_text.h"
#include "tintgau/run/patch_run.h"

extern char** environ;

namespace gau::test {
namespace {

FileIdentity IdentityOf(const std::filesystem::path& path) {
  FileIdentity identity;
  EXPECT_TRUE(NativeFileSystem().IdentityOf(path, identity).ok()) << path;
  return identity;
}

// Another process that holds a file until the test ends: `sleep` with the file open on its
// descriptor 3, or a child of this test that has mapped the file and closed its descriptor.
class Holder {
 public:
  enum class How { kOpen, kMapped };

  Holder(const std::filesystem::path& file, How how) {
    if (how == How::kOpen) {
      posix_spawn_file_actions_t actions;
      posix_spawn_file_actions_init(&actions);
      posix_spawn_file_actions_addopen(&actions, 3, file.c_str(), O_RDONLY, 0);
      char sleep[] = "sleep";
      char seconds[] = "600";
      char* argv[] = {sleep, seconds, nullptr};
      EXPECT_EQ(posix_spawnp(&pid_, "sleep", &actions, nullptr, argv, environ), 0);
      posix_spawn_file_actions_destroy(&actions);
      // Until the file shows among its descriptors: the spawn returns before the child opened it.
      const std::string link = "/proc/" + std::to_string(pid_) + "/fd/3";
      for (int i = 0; i < 5000 && !Opened(link, file); ++i) {
        ::usleep(1000);
      }
      return;
    }
    int ready[2];
    EXPECT_EQ(::pipe(ready), 0);
    pid_ = ::fork();
    if (pid_ == 0) {
      const int fd = ::open(file.c_str(), O_RDONLY);
      void* map = fd < 0 ? MAP_FAILED : ::mmap(nullptr, 4096, PROT_READ, MAP_SHARED, fd, 0);
      ::close(fd);
      const char done = map == MAP_FAILED ? 'n' : 'y';
      (void)!::write(ready[1], &done, 1);
      ::pause();
      ::_exit(0);
    }
    ::close(ready[1]);
    char done = 0;
    EXPECT_EQ(::read(ready[0], &done, 1), 1);
    EXPECT_EQ(done, 'y') << "the child could not map " << file;
    ::close(ready[0]);
  }
  ~Holder() {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  Holder(const Holder&) = delete;
  Holder& operator=(const Holder&) = delete;

  std::int64_t Process() const { return pid_; }

 private:
  static bool Opened(const std::string& link, const std::filesystem::path& file) {
    std::error_code e;
    return std::filesystem::equivalent(link, file, e);
  }
  pid_t pid_ = -1;
};

std::string ProgramOfThisTest() {
  return std::filesystem::read_symlink("/proc/self/exe").filename().string();
}

TEST(FileHoldersTest, AFileOpenOrMappedInAnotherProcessIsFoundWithItsProgramAndProcess) {
  const struct {
    const char* name;
    Holder::How how;
    std::string program;
  } cases[] = {
      {"held open", Holder::How::kOpen, "sleep"},
      {"mapped, its descriptor closed", Holder::How::kMapped, ProgramOfThisTest()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const auto file = dir / "airspeed.gau";
    WriteFileBytes(file, PatternedBytes(8192));
    const Holder holder(file, c.how);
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
  const Holder open(dir / "open.gau", Holder::How::kOpen);
  const Holder mapped(dir / "mapped.gau", Holder::How::kMapped);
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
    const Holder holder(file, Holder::How::kOpen);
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
  const Holder holder(gps, Holder::How::kMapped);
  const BacklightResult result = WriteBacklight(BacklightWord::Pink, dir.path());
  EXPECT_EQ(result.error.kind, FileErrorKind::kInUse);
  EXPECT_EQ(result.error.reason, "in use by " + ProgramOfThisTest() + " (process " +
                                     std::to_string(holder.Process()) +
                                     "); close the simulator and try again");
  EXPECT_EQ(ReadFileBytes(gps), original);
}

}  // namespace
}  // namespace gau::test
