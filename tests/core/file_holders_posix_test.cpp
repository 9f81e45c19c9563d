// Files that other processes hold open or have mapped, as a simulator holds its gauges: the
// file layer finds them through /proc and names the program; every writing run refuses
// them, a dry run says so, and this process's own descriptors and mappings never count.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "navglow/backlight/backlight.h"
#include "shared/file/file_holders_posix.h"
#include "support/file_holder_posix.h"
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

}  // namespace
}  // namespace gau::test
