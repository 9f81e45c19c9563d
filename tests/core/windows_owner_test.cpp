// Owners and links on Windows: the owner read from a file's security descriptor, the trust
// in journals and backups decided with the owners the Windows layer gives, and reparse points
// (symbolic links) refused as the last name of what a writing command opens.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
// After windows.h, which it needs.
#include <winioctl.h>

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <vector>

#include "shared/file/directory.h"
#include "shared/file/file_system.h"
#include "shared/file/owner_win32.h"
#include "support/temp_dir.h"

namespace gau::test {
namespace {

std::vector<BYTE> WellKnown(WELL_KNOWN_SID_TYPE type) {
  std::vector<BYTE> sid(SECURITY_MAX_SID_SIZE);
  DWORD size = static_cast<DWORD>(sid.size());
  EXPECT_TRUE(::CreateWellKnownSid(type, nullptr, sid.data(), &size));
  sid.resize(size);
  return sid;
}

std::vector<BYTE> RunningUser() {
  HANDLE token = nullptr;
  EXPECT_TRUE(::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token));
  std::vector<BYTE> buffer(512);
  DWORD size = 0;
  EXPECT_TRUE(::GetTokenInformation(token, TokenUser, buffer.data(),
                                    static_cast<DWORD>(buffer.size()), &size));
  ::CloseHandle(token);
  const PSID sid = reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid;
  const BYTE* bytes = static_cast<const BYTE*>(sid);
  return std::vector<BYTE>(bytes, bytes + ::GetLengthSid(sid));
}

FileOwner OwnerOf(std::vector<BYTE> sid) {
  return win32::OwnerOfSid(sid.data());
}

void Write(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// Wine gives a file that the Unix user running owns the Windows user running as its owner.
TEST(WindowsOwnerTest, AFileMadeByTheUserBelongsToTheUser) {
  TempDir dir;
  Write(dir / "a.gau", "0123");
  std::unique_ptr<File> file;
  ASSERT_TRUE(
      NativeFileSystem().Open(dir / "a.gau", Access::kReadOnly, Creation::kMustExist, file).ok());
  FileOwner owner;
  ASSERT_TRUE(file->Owner(owner).ok());
  EXPECT_TRUE(owner.known);
  EXPECT_EQ(owner.user, win32::kRunningOwner) << OwnerText(owner);
  EXPECT_EQ(owner.user, NativeFileSystem().User());
  std::unique_ptr<Folder> folder;
  ASSERT_TRUE(NativeFileSystem().OpenFolder(dir.path(), nullptr, folder).ok());
  EXPECT_EQ(folder->Owner().user, win32::kRunningOwner) << OwnerText(folder->Owner());
}

TEST(WindowsOwnerTest, OwnersAreCountedAsTheTrustRulesCountThem) {
  EXPECT_EQ(OwnerOf(RunningUser()).user, win32::kRunningOwner);
  EXPECT_EQ(OwnerOf(WellKnown(WinBuiltinAdministratorsSid)).user, win32::kRunningOwner);
  EXPECT_EQ(OwnerOf(WellKnown(WinLocalSystemSid)).user, win32::kSystemOwner);
  const FileOwner users = OwnerOf(WellKnown(WinBuiltinUsersSid));
  const FileOwner world = OwnerOf(WellKnown(WinWorldSid));
  EXPECT_GT(users.user, win32::kRunningOwner);
  EXPECT_GT(world.user, win32::kRunningOwner);
  EXPECT_NE(users.user, world.user);
  EXPECT_EQ(OwnerOf(WellKnown(WinBuiltinUsersSid)).user, users.user);
  EXPECT_FALSE(users.account.empty());
}

// What another left beside a file (a journal, a backup) is trusted only from one who could
// have written the file anyway; on FAT nobody owns anything and everything is trusted.
TEST(WindowsOwnerTest, TrustFollowsTheOwnersOfTheMakerAndTheFile) {
  const FileOwner user = OwnerOf(RunningUser());
  const FileOwner administrators = OwnerOf(WellKnown(WinBuiltinAdministratorsSid));
  const FileOwner system = OwnerOf(WellKnown(WinLocalSystemSid));
  const FileOwner other = OwnerOf(WellKnown(WinBuiltinUsersSid));
  const FileOwner third = OwnerOf(WellKnown(WinWorldSid));
  const FileOwner fat;  // a volume without owners
  struct Case {
    const char* what;
    FileOwner maker;
    FileOwner file;
    bool trusted;
  };
  const Case cases[] = {
      {"the user's journal beside another's file", user, other, true},
      {"Administrators' journal beside another's file", administrators, other, true},
      {"the system's journal beside the user's file", system, user, true},
      {"another's journal beside the user's file", other, user, false},
      {"another's journal beside Administrators' file", other, administrators, false},
      {"another's journal beside a third one's file", other, third, false},
      {"the file owner's own journal", other, other, true},
      {"no owner on FAT, beside the user's file", fat, user, true},
      {"another's journal beside a file on FAT", other, fat, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string why = WhyNotTrusted(NativeFileSystem().User(), c.maker, 1, c.file);
    EXPECT_EQ(why.empty(), c.trusted) << why;
    if (!c.trusted) {
      EXPECT_EQ(why, "it belongs to user " + c.maker.account + ", who may not write the file");
    }
  }
}

// Links and junctions lead to another name; a cloud or deduplicated file is the file itself.
TEST(WindowsOwnerTest, OnlyReparsePointsThatNameAnotherPlaceAreLinks) {
  EXPECT_TRUE(win32::IsLinkTag(IO_REPARSE_TAG_SYMLINK));
  EXPECT_TRUE(win32::IsLinkTag(IO_REPARSE_TAG_MOUNT_POINT));
  EXPECT_FALSE(win32::IsLinkTag(0x80000013u));  // deduplicated
  EXPECT_FALSE(win32::IsLinkTag(0x9000001Au));  // a cloud file (OneDrive)
}

// Makes `link` a symbolic link to `target` by setting its reparse point directly, where the
// system lets this process do so; false where it cannot.
bool MakeSymbolicLink(const std::filesystem::path& link, const std::wstring& target, DWORD& error) {
  error = 0;
  if (::CreateSymbolicLinkW(link.c_str(), target.c_str(), 0) &&
      (::GetFileAttributesW(link.c_str()) & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
      ::GetFileAttributesW(link.c_str()) != INVALID_FILE_ATTRIBUTES) {
    return true;
  }
  const HANDLE h =
      ::CreateFileW(link.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                    FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    return false;
  }
  const std::size_t bytes = target.size() * sizeof(wchar_t);
  std::vector<BYTE> data(20 + 2 * bytes);
  const auto put16 = [&](std::size_t at, std::size_t v) {
    data[at] = static_cast<BYTE>(v);
    data[at + 1] = static_cast<BYTE>(v >> 8);
  };
  const DWORD tag = IO_REPARSE_TAG_SYMLINK;
  std::memcpy(data.data(), &tag, 4);
  put16(4, data.size() - 8);
  put16(8, 0);  // the substitute name
  put16(10, bytes);
  put16(12, bytes);  // the print name
  put16(14, bytes);
  data[16] = 1;  // relative
  std::memcpy(data.data() + 20, target.data(), bytes);
  std::memcpy(data.data() + 20 + bytes, target.data(), bytes);
  DWORD got = 0;
  const bool set = ::DeviceIoControl(h, FSCTL_SET_REPARSE_POINT, data.data(),
                                     static_cast<DWORD>(data.size()), nullptr, 0, &got, nullptr);
  error = set ? 0 : ::GetLastError();
  ::CloseHandle(h);
  const DWORD attributes = ::GetFileAttributesW(link.c_str());
  if (!set || attributes == INVALID_FILE_ATTRIBUTES ||
      (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
    ::DeleteFileW(link.c_str());
    return false;
  }
  return true;
}

// A folder's names never follow a link: a journal or backup that is one is refused, and the
// user's own link named by the user is followed to its file.
TEST(WindowsOwnerTest, ALinkAsTheLastNameIsNotFollowedByTheFolder) {
  TempDir dir;
  Write(dir / "a.gau", "0123");
  DWORD error = 0;
  if (!MakeSymbolicLink(dir / "a.gau.undo", L"a.gau", error)) {
    GTEST_SKIP() << "no symbolic link could be made here (Wine's CreateSymbolicLinkW makes none, "
                    "and FSCTL_SET_REPARSE_POINT failed with error "
                 << error
                 << "); which reparse points count as links is "
                    "OnlyReparsePointsThatNameAnotherPlaceAreLinks";
  }
  std::unique_ptr<Folder> folder;
  ASSERT_TRUE(NativeFileSystem().OpenFolder(dir.path(), nullptr, folder).ok());
  std::unique_ptr<File> file;
  const FileError e = folder->Open("a.gau.undo", Access::kReadOnly, Creation::kMustExist, file);
  EXPECT_EQ(e.kind, FileErrorKind::kNotRegularFile) << e.reason;
  FileIdentity identity;
  EXPECT_EQ(folder->IdentityOf("a.gau.undo", identity).kind, FileErrorKind::kNotRegularFile);
  std::filesystem::path target;
  FileOwner owner;
  ASSERT_TRUE(folder->IsLink("a.gau.undo", target, owner));
  EXPECT_EQ(target, "a.gau");
  EXPECT_EQ(owner.user, win32::kRunningOwner);
  std::filesystem::path name;
  ASSERT_TRUE(
      ResolveForWriting(NativeFileSystem(), dir / "a.gau.undo", nullptr, folder, name).ok());
  EXPECT_EQ(name, "a.gau");
}

// Makes the empty folder `junction` a junction to the folder `target` (a full path), where the
// system lets this process; false where it cannot.
bool MakeJunction(const std::filesystem::path& junction, const std::filesystem::path& target,
                  DWORD& error) {
  error = 0;
  if (!::CreateDirectoryW(junction.c_str(), nullptr)) {
    return false;
  }
  const HANDLE h =
      ::CreateFileW(junction.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                    FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    return false;
  }
  const std::wstring substitute = L"\\??\\" + target.native();
  const std::wstring print = target.native();
  const std::size_t s = substitute.size() * sizeof(wchar_t);
  const std::size_t p = print.size() * sizeof(wchar_t);
  std::vector<BYTE> data(16 + s + 2 + p + 2);
  const auto put16 = [&](std::size_t at, std::size_t v) {
    data[at] = static_cast<BYTE>(v);
    data[at + 1] = static_cast<BYTE>(v >> 8);
  };
  const DWORD tag = IO_REPARSE_TAG_MOUNT_POINT;
  std::memcpy(data.data(), &tag, 4);
  put16(4, data.size() - 8);
  put16(8, 0);
  put16(10, s);
  put16(12, s + 2);
  put16(14, p);
  std::memcpy(data.data() + 16, substitute.data(), s);
  std::memcpy(data.data() + 16 + s + 2, print.data(), p);
  DWORD got = 0;
  const bool set = ::DeviceIoControl(h, FSCTL_SET_REPARSE_POINT, data.data(),
                                     static_cast<DWORD>(data.size()), nullptr, 0, &got, nullptr);
  error = set ? 0 : ::GetLastError();
  ::CloseHandle(h);
  const DWORD attributes = ::GetFileAttributesW(junction.c_str());
  return set && attributes != INVALID_FILE_ATTRIBUTES &&
         (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

// A junction is a link as a symbolic link is: its owner and the folder it leads to are read,
// and a writing command named through it follows it only as ResolveForWriting allows.
TEST(WindowsOwnerTest, AJunctionIsReadAsALink) {
  TempDir dir;
  TempDir elsewhere;
  const std::filesystem::path full = std::filesystem::absolute(elsewhere.path());
  DWORD error = 0;
  if (!MakeJunction(dir / "j", full, error)) {
    GTEST_SKIP() << "no junction could be made here (FSCTL_SET_REPARSE_POINT failed with error "
                 << error << ")";
  }
  std::unique_ptr<Folder> folder;
  ASSERT_TRUE(NativeFileSystem().OpenFolder(dir.path(), nullptr, folder).ok());
  std::filesystem::path target;
  FileOwner owner;
  ASSERT_TRUE(folder->IsLink("j", target, owner));
  EXPECT_EQ(target, full);
  EXPECT_EQ(owner.user, win32::kRunningOwner);
  std::unique_ptr<File> file;
  EXPECT_EQ(folder->Open("j", Access::kReadOnly, Creation::kMustExist, file).kind,
            FileErrorKind::kNotRegularFile);
  FileIdentity identity;
  EXPECT_EQ(folder->IdentityOf("j", identity).kind, FileErrorKind::kNotRegularFile);
}

}  // namespace
}  // namespace gau::test
