// The file layer on Windows: files, locks, flushes and names through the Win32 API.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
// After windows.h, which it needs.
#include <winioctl.h>

#include <algorithm>
#include <cstring>
#include <cwctype>
#include <optional>
#include <string>
#include <vector>

#include "shared/file/file_mapping_win32.h"
#include "shared/file/file_names.h"
#include "shared/file/file_system.h"
#include "shared/file/owner_win32.h"
#include "shared/parts/in_parts.h"

namespace gau {

namespace {

// One byte far past any real file's end: locking it makes a mutex between runs that never
// stands in the way of reading or writing the file's own bytes.
constexpr DWORD kRunLockOffsetHigh = 0x7FFFFFFF;
constexpr DWORD kRunLockOffsetLow = 0;

std::string Utf8(const wchar_t* text, int length) {
  const int bytes = ::WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(std::max(bytes, 0)), '\0');
  if (bytes > 0) {
    ::WideCharToMultiByte(CP_UTF8, 0, text, length, out.data(), bytes, nullptr, nullptr);
  }
  return out;
}

// The system's own words for an error code, without the trailing full stop and line end,
// so that they read like the POSIX reasons.
std::string SystemReason(DWORD error) {
  wchar_t* text = nullptr;
  const DWORD n = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, error, MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), reinterpret_cast<LPWSTR>(&text), 0,
      nullptr);
  std::string reason = n > 0 ? Utf8(text, static_cast<int>(n)) : std::string();
  if (text != nullptr) {
    ::LocalFree(text);
  }
  while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r' ||
                             reason.back() == ' ' || reason.back() == '.')) {
    reason.pop_back();
  }
  return reason.empty() ? "system error " + std::to_string(error) : reason;
}

FileError FromError(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
      return {FileErrorKind::kNotFound, SystemReason(error)};
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      return {FileErrorKind::kInUse, kInUseByProgram};
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return {FileErrorKind::kExists, SystemReason(error)};
    case ERROR_ACCESS_DENIED:
      return {FileErrorKind::kNoPermission, kNoPermissionInFolder};
    case ERROR_WRITE_PROTECT:
      return {FileErrorKind::kNoAccess, SystemReason(error)};
    default:
      return {FileErrorKind::kIoError, SystemReason(error)};
  }
}

FileError LastError() {
  return FromError(::GetLastError());
}

FileError NotRegular(const char* what) {
  return {FileErrorKind::kNotRegularFile, what};
}

// A device name ("nul.gau") is refused by name before any open: opening one could block or
// reach hardware.
bool IsDeviceName(const std::filesystem::path& path) {
  return NamesDevice(path.filename().native());
}

bool StartsWithDeviceNamespace(const std::filesystem::path& path) {
  const std::wstring& s = path.native();
  return s.rfind(L"\\\\.\\", 0) == 0 || s.rfind(L"//./", 0) == 0;
}

// Who holds a file that refused to be shared: a run of ours (its lock byte is taken) or
// some other program, such as the simulator with the instrument loaded.
FileError WhoHolds(const std::filesystem::path& path) {
  const HANDLE probe = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                     nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (probe == INVALID_HANDLE_VALUE) {
    return {FileErrorKind::kInUse, kInUseByProgram};
  }
  OVERLAPPED at{};
  at.Offset = kRunLockOffsetLow;
  at.OffsetHigh = kRunLockOffsetHigh;
  const bool locked =
      ::LockFileEx(probe, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at) != 0;
  if (locked) {
    ::UnlockFileEx(probe, 0, 1, 0, &at);
  }
  ::CloseHandle(probe);
  return {FileErrorKind::kInUse, locked ? kInUseByProgram : kLockedByOther};
}

std::int64_t Combine(DWORD high, DWORD low) {
  return static_cast<std::int64_t>((static_cast<std::uint64_t>(high) << 32) | low);
}

OVERLAPPED At(std::uint64_t offset) {
  OVERLAPPED where{};
  where.Offset = static_cast<DWORD>(offset);
  where.OffsetHigh = static_cast<DWORD>(offset >> 32);
  return where;
}

FileError InformationOf(HANDLE h, BY_HANDLE_FILE_INFORMATION& info) {
  return ::GetFileInformationByHandle(h, &info) ? FileError{} : LastError();
}

FileIdentity IdentityFrom(const BY_HANDLE_FILE_INFORMATION& info) {
  return {info.dwVolumeSerialNumber,
          static_cast<std::uint64_t>(Combine(info.nFileIndexHigh, info.nFileIndexLow))};
}

// The reparse point that `h` (opened with FILE_FLAG_OPEN_REPARSE_POINT) is: its tag, and for
// a symbolic link, junction or mount point the name it leads to (empty for other kinds).
bool ReadReparsePoint(HANDLE h, DWORD& tag, std::wstring& target) {
  std::vector<BYTE> buffer(MAXIMUM_REPARSE_DATA_BUFFER_SIZE);
  DWORD got = 0;
  if (!::DeviceIoControl(h, FSCTL_GET_REPARSE_POINT, nullptr, 0, buffer.data(),
                         static_cast<DWORD>(buffer.size()), &got, nullptr) ||
      got < 8) {
    return false;
  }
  const auto word = [&](std::size_t at) -> std::size_t {
    return at + 2 <= got ? static_cast<std::size_t>(buffer[at] | (buffer[at + 1] << 8)) : 0;
  };
  std::memcpy(&tag, buffer.data(), sizeof tag);
  target.clear();
  // The layout of a link's data: after the 8-byte header the offsets and lengths (in bytes)
  // of its substitute and print names, a symbolic link's flags, then the names.
  std::size_t names = 0;
  if (tag == IO_REPARSE_TAG_SYMLINK) {
    names = 20;
  } else if (tag == IO_REPARSE_TAG_MOUNT_POINT) {
    names = 16;
  } else {
    return true;
  }
  const auto name = [&](std::size_t offset, std::size_t length) {
    const std::size_t from = names + offset;
    if (from + length > got || length % 2 != 0) {
      return std::wstring();
    }
    std::wstring text(length / 2, L'\0');
    std::memcpy(text.data(), buffer.data() + from, length);
    return text;
  };
  target = name(word(12), word(14));  // the print name
  if (target.empty()) {
    // The substitute name, in the system's own form: "\??\C:\..." becomes "C:\...", and
    // "\??\Volume{...}\" (a mount point) the Win32 form "\\?\Volume{...}\".
    target = name(word(8), word(10));
    if (target.rfind(L"\\??\\", 0) == 0) {
      const bool drive = target.size() >= 6 && target[5] == L':';
      target.erase(0, 4);
      if (!drive) {
        target.insert(0, L"\\\\?\\");
      }
    }
  }
  return true;
}

// A file's identity and count of names are read from its handle once, when first asked
// for: the call that gives them is slow under Wine, and neither changes while the file is
// open (a name added meanwhile is no run's concern). Its stamp is read afresh each time from
// two cheaper calls. A positioned read or write moves the handle's file pointer first, which
// under Wine costs less than an offset given with the call; a lock keeps the two together.
class NativeFile final : public File {
 public:
  NativeFile(HANDLE h, std::filesystem::path path,
             std::optional<BY_HANDLE_FILE_INFORMATION> information = std::nullopt)
      : h_(h), path_(std::move(path)), information_(information) {
    ::InitializeCriticalSection(&lock_);
  }
  ~NativeFile() override {
    Close();
    ::DeleteCriticalSection(&lock_);
  }
  NativeFile(const NativeFile&) = delete;
  NativeFile& operator=(const NativeFile&) = delete;

  FileError Length(std::int64_t& length) const override {
    LARGE_INTEGER size{};
    if (h_ == INVALID_HANDLE_VALUE) {
      return FromError(ERROR_INVALID_HANDLE);
    }
    if (!::GetFileSizeEx(h_, &size)) {
      return LastError();
    }
    length = size.QuadPart;
    return {};
  }

  FileError Stamp(FileStamp& stamp) const override {
    if (h_ == INVALID_HANDLE_VALUE) {
      return FromError(ERROR_INVALID_HANDLE);
    }
    LARGE_INTEGER size{};
    FILETIME written{};
    if (!::GetFileSizeEx(h_, &size) || !::GetFileTime(h_, nullptr, nullptr, &written)) {
      return LastError();
    }
    stamp.length = size.QuadPart;
    stamp.modified = Combine(written.dwHighDateTime, written.dwLowDateTime);
    return {};
  }

  FileError Identity(FileIdentity& identity) const override {
    const BY_HANDLE_FILE_INFORMATION* info = nullptr;
    if (FileError e = Information(info); !e.ok()) {
      return e;
    }
    identity = IdentityFrom(*info);
    return {};
  }

  FileError Names(std::uint64_t& count) const override {
    const BY_HANDLE_FILE_INFORMATION* info = nullptr;
    if (FileError e = Information(info); !e.ok()) {
      return e;
    }
    count = info->nNumberOfLinks;
    return {};
  }

  // From its security descriptor, read when asked for (journals and backups).
  FileError Owner(FileOwner& owner) const override {
    if (h_ == INVALID_HANDLE_VALUE) {
      return FromError(ERROR_INVALID_HANDLE);
    }
    return win32::OwnerOfHandle(h_, path_, owner);
  }

  FileError LockForRun() override {
    if (h_ == INVALID_HANDLE_VALUE) {
      return FromError(ERROR_INVALID_HANDLE);
    }
    OVERLAPPED at = At((std::uint64_t{kRunLockOffsetHigh} << 32) | kRunLockOffsetLow);
    if (!::LockFileEx(h_, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) {
      const DWORD error = ::GetLastError();
      return error == ERROR_LOCK_VIOLATION || error == ERROR_IO_PENDING
                 ? FileError{FileErrorKind::kInUse, kLockedByOther}
                 : FromError(error);
    }
    return {};
  }

  FileError ReadAt(std::int64_t offset, std::uint8_t* dst, std::size_t n,
                   std::size_t& got) const override {
    got = 0;
    if (h_ == INVALID_HANDLE_VALUE) {
      return FromError(ERROR_INVALID_HANDLE);
    }
    const Held held(*this);
    if (!MoveTo(offset)) {
      return LastError();
    }
    while (got < n) {
      const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(n - got, 1u << 30));
      DWORD read = 0;
      if (!::ReadFile(h_, dst + got, chunk, &read, nullptr)) {
        const DWORD error = ::GetLastError();
        if (error == ERROR_HANDLE_EOF) {
          break;
        }
        return FromError(error);
      }
      if (read == 0) {
        break;
      }
      got += read;
    }
    return {};
  }

  FileError WriteAt(std::int64_t offset, const std::uint8_t* src, std::size_t n) override {
    if (h_ == INVALID_HANDLE_VALUE) {
      return FromError(ERROR_INVALID_HANDLE);
    }
    const Held held(*this);
    if (!MoveTo(offset)) {
      return LastError();
    }
    std::size_t done = 0;
    while (done < n) {
      const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(n - done, 1u << 30));
      DWORD written = 0;
      if (!::WriteFile(h_, src + done, chunk, &written, nullptr)) {
        return LastError();
      }
      if (written == 0) {
        return FromError(ERROR_WRITE_FAULT);
      }
      done += written;
    }
    return {};
  }

  FileError Flush() override {
    if (h_ == INVALID_HANDLE_VALUE) {
      return FromError(ERROR_INVALID_HANDLE);
    }
    return ::FlushFileBuffers(h_) ? FileError{} : LastError();
  }

  // SetEndOfFile at the file pointer, which every Windows since XP has.
  FileError Truncate(std::int64_t length) override {
    if (h_ == INVALID_HANDLE_VALUE) {
      return FromError(ERROR_INVALID_HANDLE);
    }
    LARGE_INTEGER end{};
    end.QuadPart = length;
    const Held held(*this);
    if (!::SetFilePointerEx(h_, end, nullptr, FILE_BEGIN) || !::SetEndOfFile(h_)) {
      return LastError();
    }
    return {};
  }

  // Mapped where the system can: a mapping costs no copy and no fresh pages. Windows refuses
  // to cut a file short while it is mapped; a page that cannot come in all the same reads as
  // zeros (file_mapping_win32.h).
  FileError Map(std::int64_t length, std::size_t padding, Paging, FileImage& out) const override {
    if (h_ == INVALID_HANDLE_VALUE) {
      return FromError(ERROR_INVALID_HANDLE);
    }
    return win32::MapFile(h_, length, padding, out);
  }

  FileError Close() override {
    FileError result;
    if (h_ != INVALID_HANDLE_VALUE && !::CloseHandle(h_)) {
      result = LastError();
    }
    h_ = INVALID_HANDLE_VALUE;
    return result;
  }

 private:
  // Holds the file for one move of its pointer and the call that follows it, or for the
  // first reading of its information.
  class Held {
   public:
    explicit Held(const NativeFile& file) : lock_(&file.lock_) { ::EnterCriticalSection(lock_); }
    ~Held() { ::LeaveCriticalSection(lock_); }
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;

   private:
    CRITICAL_SECTION* lock_;
  };

  bool MoveTo(std::int64_t offset) const {
    LARGE_INTEGER to{};
    to.QuadPart = offset;
    return ::SetFilePointerEx(h_, to, nullptr, FILE_BEGIN) != 0;
  }

  // The file's information as first read from its handle.
  FileError Information(const BY_HANDLE_FILE_INFORMATION*& info) const {
    if (h_ == INVALID_HANDLE_VALUE) {
      return FromError(ERROR_INVALID_HANDLE);
    }
    const Held held(*this);
    if (!information_) {
      BY_HANDLE_FILE_INFORMATION read{};
      if (FileError e = InformationOf(h_, read); !e.ok()) {
        return e;
      }
      information_ = read;
    }
    info = &*information_;
    return {};
  }

  HANDLE h_;
  std::filesystem::path path_;
  mutable std::optional<BY_HANDLE_FILE_INFORMATION> information_;
  mutable CRITICAL_SECTION lock_;
};

// Opens the regular file at `path`. A reparse point that is a link (a symbolic link, a
// junction) as the last name is followed where `followLinks`, and refused otherwise: opened as
// itself, it is looked at through the handle, so that no link swapped in between a look and
// the open can take the open elsewhere.
FileError OpenFile(const std::filesystem::path& path, Access access, Creation creation,
                   bool followLinks, std::unique_ptr<File>& out) {
  out.reset();
  if (creation == Creation::kCreateNewPrivate) {
    creation = Creation::kCreateNew;  // a new file takes its folder's access rights
  }
  if (IsDeviceName(path) || StartsWithDeviceNamespace(path)) {
    return NotRegular("it is a device name, not a file");
  }
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD error = ::GetLastError();
    const bool missing = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
    if (!missing || creation == Creation::kMustExist) {
      return FromError(error);
    }
  } else if (creation == Creation::kCreateNew) {
    return FromError(ERROR_FILE_EXISTS);
  } else if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return NotRegular("it is a directory");
  } else if (access == Access::kReadWrite && (attributes & FILE_ATTRIBUTE_READONLY) != 0) {
    return {FileErrorKind::kNoAccess, kReadOnlyAttribute};
  }

  const DWORD desired = GENERIC_READ | (access == Access::kReadWrite ? GENERIC_WRITE : 0);
  // A writing run lets others read but not write for as long as it has the file open.
  const DWORD share =
      access == Access::kReadWrite ? FILE_SHARE_READ : FILE_SHARE_READ | FILE_SHARE_WRITE;
  // A name that is there is only ever opened, never created: should it be a link to a file
  // that does not exist, creating would write somewhere else entirely.
  const bool exists = attributes != INVALID_FILE_ATTRIBUTES;
  const DWORD disposition = creation == Creation::kMustExist || exists ? OPEN_EXISTING
                            : creation == Creation::kCreateNew         ? CREATE_NEW
                                                                       : OPEN_ALWAYS;
  HANDLE h = ::CreateFileW(path.c_str(), desired, share, nullptr, disposition,
                           FILE_ATTRIBUTE_NORMAL | (followLinks ? 0 : FILE_FLAG_OPEN_REPARSE_POINT),
                           nullptr);
  std::optional<BY_HANDLE_FILE_INFORMATION> information;
  // A file just made anew is no link (CREATE_NEW refuses any name that is there).
  if (h != INVALID_HANDLE_VALUE && !followLinks && disposition != CREATE_NEW) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (FileError e = InformationOf(h, info); !e.ok()) {
      ::CloseHandle(h);
      return e;
    }
    information = info;
    DWORD tag = 0;
    std::wstring target;
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
      const bool link = !ReadReparsePoint(h, tag, target) || win32::IsLinkTag(tag);
      ::CloseHandle(h);
      if (link) {
        return NotRegular("it is a link (a reparse point), which is not followed");
      }
      // Kept elsewhere by a file system filter (a cloud or deduplicated file): the file itself.
      h = ::CreateFileW(path.c_str(), desired, share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                        nullptr);
      information.reset();
    }
  }
  if (h == INVALID_HANDLE_VALUE) {
    const DWORD error = ::GetLastError();
    if (error == ERROR_SHARING_VIOLATION) {
      return WhoHolds(path);
    }
    if (exists && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
        (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND)) {
      return NotRegular("a link to a file that does not exist");
    }
    return FromError(error);
  }
  if (::GetFileType(h) != FILE_TYPE_DISK) {
    ::CloseHandle(h);
    return NotRegular("it is a device or a pipe, not a file on a disk");
  }
  out = std::make_unique<NativeFile>(h, path, information);
  return {};
}

// A folder taken by its path, each name a path under it; a link as the name itself is never
// followed. Its owner is read when first asked for.
class WindowsFolder final : public Folder {
 public:
  WindowsFolder(FileSystem& files, std::filesystem::path dir)
      : files_(files), dir_(std::move(dir)) {}
  const std::filesystem::path& Path() const override { return dir_; }
  FileIdentity Identity() const override { return {}; }
  FileOwner Owner() const override {
    if (!owner_) {
      owner_ = FileOwner{};
      const HANDLE h = ::CreateFileW(dir_.c_str(), READ_CONTROL,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                     nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
      if (h != INVALID_HANDLE_VALUE) {
        (void)win32::OwnerOfHandle(h, dir_, *owner_);
        ::CloseHandle(h);
      }
    }
    return *owner_;
  }
  FileError Open(const std::filesystem::path& name, Access access, Creation creation,
                 std::unique_ptr<File>& out) override {
    return OpenFile(PathOf(name), access, creation, false, out);
  }
  FileError IdentityOf(const std::filesystem::path& name, FileIdentity& identity) override {
    return files_.IdentityOf(PathOf(name), identity);
  }
  bool Exists(const std::filesystem::path& name) override { return files_.Exists(PathOf(name)); }
  // A reparse point that is a link, with the name it leads to and its owner.
  bool IsLink(const std::filesystem::path& name, std::filesystem::path& target,
              FileOwner& owner) override {
    const std::filesystem::path path = PathOf(name);
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
      return false;
    }
    const HANDLE h = ::CreateFileW(
        path.c_str(), READ_CONTROL | FILE_READ_ATTRIBUTES,
        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
        FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
      return false;
    }
    DWORD tag = 0;
    std::wstring leadsTo;
    const bool link = ReadReparsePoint(h, tag, leadsTo) && win32::IsLinkTag(tag) &&
                      !leadsTo.empty() && win32::OwnerOfHandle(h, path, owner).ok();
    ::CloseHandle(h);
    if (link) {
      target = leadsTo;
    }
    return link;  // a link not read is refused by Open
  }
  FileError Rename(const std::filesystem::path& from, const std::filesystem::path& to) override {
    return files_.Rename(PathOf(from), PathOf(to));
  }
  FileError Link(const std::filesystem::path& from, const std::filesystem::path& to) override {
    return files_.Link(PathOf(from), PathOf(to));
  }
  FileError Remove(const std::filesystem::path& name) override {
    return files_.Remove(PathOf(name));
  }
  FileError Flush() override { return files_.FlushDirectory(dir_); }
  FileError OpenFolder(const std::filesystem::path& name, std::unique_ptr<Folder>& out) override {
    return files_.OpenFolder(dir_ / name, nullptr, out);
  }

 private:
  FileSystem& files_;
  std::filesystem::path dir_;
  mutable std::optional<FileOwner> owner_;
};

class WindowsFileSystem final : public FileSystem {
 public:
  FileError Open(const std::filesystem::path& path, Access access, Creation creation,
                 std::unique_ptr<File>& out) override {
    return OpenFile(path, access, creation, true, out);
  }

  FileError IdentityOf(const std::filesystem::path& path, FileIdentity& identity) override {
    if (IsDeviceName(path) || StartsWithDeviceNamespace(path)) {
      return NotRegular("it is a device name, not a file");
    }
    // No access rights asked for: works while another program has the file open.
    const HANDLE h =
        ::CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
      return LastError();
    }
    BY_HANDLE_FILE_INFORMATION info{};
    const FileError e = InformationOf(h, info);
    ::CloseHandle(h);
    if (!e.ok()) {
      return e;
    }
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      return NotRegular("it is a directory");
    }
    identity = IdentityFrom(info);
    return {};
  }

  bool Exists(const std::filesystem::path& path) override {
    return ::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
  }

  // Write-through: the new name is on the disk when the call returns.
  FileError Rename(const std::filesystem::path& from, const std::filesystem::path& to) override {
    return ::MoveFileExW(from.c_str(), to.c_str(),
                         MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)
               ? FileError{}
               : LastError();
  }

  FileError Link(const std::filesystem::path& from, const std::filesystem::path& to) override {
    return ::CreateHardLinkW(to.c_str(), from.c_str(), nullptr) ? FileError{} : LastError();
  }

  FileError Remove(const std::filesystem::path& path) override {
    return ::DeleteFileW(path.c_str()) ? FileError{} : LastError();
  }

  FileError OpenFolder(const std::filesystem::path& dir, const FileIdentity*,
                       std::unique_ptr<Folder>& out) override {
    out = std::make_unique<WindowsFolder>(*this, dir);
    return {};
  }

  std::uint32_t User() const override { return win32::kRunningOwner; }

  // Win32's file calls serve several threads at once; a NativeFile guards its own state.
  bool ServesThreadsAtOnce() const override { return true; }
  bool LooksUpNamesSlowly() const override { return true; }

  // Windows has no flush of a whole volume that a program without administrator rights may
  // ask for: the files are flushed each on its own, on several threads at once, so that the
  // disk can take their writes together.
  FileError FlushTogether(std::span<File* const> files) override {
    std::vector<FileError> errors(files.size());
    RunWorkQueue(PartsAtMost(files.size()), files.size(),
                 [&](std::size_t i) { errors[i] = files[i]->Flush(); });
    for (FileError& e : errors) {
      if (!e.ok()) {
        return std::move(e);
      }
    }
    return {};
  }

  // NTFS logs every change of a name; flushing the directory's handle writes that log out.
  // Where a directory cannot be opened for it (no right to, or a file system without such
  // a flush), its names go out with the files' own flushes.
  FileError FlushDirectory(const std::filesystem::path& dir) override {
    const HANDLE h = ::CreateFileW(dir.c_str(), GENERIC_WRITE,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                   OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
      return {};
    }
    const bool flushed = ::FlushFileBuffers(h) != 0;
    const DWORD error = ::GetLastError();
    ::CloseHandle(h);
    return flushed || error == ERROR_ACCESS_DENIED || error == ERROR_INVALID_FUNCTION
               ? FileError{}
               : FromError(error);
  }
};

// Made before any code runs, so that no first call has to guard its making.
constinit WindowsFileSystem gNativeFileSystem;

}  // namespace

RunLockNow LookAtRunLock(const FileIdentity&, bool, std::int64_t& process) {
  process = 0;
  return RunLockNow::kNotKnown;
}

RunLocks RunLocks::Read() {
  return {};  // Windows shows no other process's locks
}

bool RunLocks::HeldOn(FileSystem&, const std::filesystem::path&) const {
  return false;
}

FileError WriteRefusal(const std::filesystem::path& path) {
  std::unique_ptr<File> file;
  if (FileError e = NativeFileSystem().Open(path, Access::kReadWrite, Creation::kMustExist, file);
      !e.ok()) {
    return e;
  }
  (void)file->Close();
  // Its undo journal and backup are made beside it: the right to add a file to the folder.
  const HANDLE h = ::CreateFileW(FolderOf(path).c_str(), FILE_ADD_FILE,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    const DWORD error = ::GetLastError();
    return error == ERROR_ACCESS_DENIED ? FromError(error) : FileError{};
  }
  ::CloseHandle(h);
  return {};
}

FileSystem& NativeFileSystem() {
  return gNativeFileSystem;
}

}  // namespace gau
