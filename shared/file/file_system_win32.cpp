// The file layer on Windows: files, locks, flushes and names through the Win32 API.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <algorithm>
#include <cwctype>
#include <string>

#include "shared/file/file_names.h"
#include "shared/file/file_system.h"
#include "shared/file/no_permission_win32.h"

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
      return {FileErrorKind::kNoPermission, NoPermissionReason()};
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

class NativeFile final : public File {
 public:
  explicit NativeFile(HANDLE h) : h_(h) {}
  ~NativeFile() override { Close(); }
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
    BY_HANDLE_FILE_INFORMATION info{};
    if (FileError e = Information(info); !e.ok()) {
      return e;
    }
    stamp.length = Combine(info.nFileSizeHigh, info.nFileSizeLow);
    stamp.modified =
        Combine(info.ftLastWriteTime.dwHighDateTime, info.ftLastWriteTime.dwLowDateTime);
    return {};
  }

  FileError Identity(FileIdentity& identity) const override {
    BY_HANDLE_FILE_INFORMATION info{};
    if (FileError e = Information(info); !e.ok()) {
      return e;
    }
    identity = IdentityFrom(info);
    return {};
  }

  FileError Names(std::uint64_t& count) const override {
    BY_HANDLE_FILE_INFORMATION info{};
    if (FileError e = Information(info); !e.ok()) {
      return e;
    }
    count = info.nNumberOfLinks;
    return {};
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
    while (got < n) {
      OVERLAPPED where = At(static_cast<std::uint64_t>(offset) + got);
      const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(n - got, 1u << 30));
      DWORD read = 0;
      if (!::ReadFile(h_, dst + got, chunk, &read, &where)) {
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
    std::size_t done = 0;
    while (done < n) {
      OVERLAPPED where = At(static_cast<std::uint64_t>(offset) + done);
      const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(n - done, 1u << 30));
      DWORD written = 0;
      if (!::WriteFile(h_, src + done, chunk, &written, &where)) {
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
    if (!::SetFilePointerEx(h_, end, nullptr, FILE_BEGIN) || !::SetEndOfFile(h_)) {
      return LastError();
    }
    return {};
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
  FileError Information(BY_HANDLE_FILE_INFORMATION& info) const {
    return h_ == INVALID_HANDLE_VALUE ? FromError(ERROR_INVALID_HANDLE) : InformationOf(h_, info);
  }

  HANDLE h_;
};

class WindowsFileSystem final : public FileSystem {
 public:
  FileError Open(const std::filesystem::path& path, Access access, Creation creation,
                 std::unique_ptr<File>& out) override {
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
    const HANDLE h = ::CreateFileW(path.c_str(), desired, share, nullptr, disposition,
                                   FILE_ATTRIBUTE_NORMAL, nullptr);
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
    out = std::make_unique<NativeFile>(h);
    return {};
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

bool RunLockHeld(const std::filesystem::path&, bool& known) {
  known = false;  // Windows shows no other process's locks
  return false;
}

FileSystem& NativeFileSystem() {
  return gNativeFileSystem;
}

}  // namespace gau
