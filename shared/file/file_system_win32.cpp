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
#include <winternl.h>

#include <algorithm>
#include <cstring>
#include <cwctype>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "shared/file/file_mapping_win32.h"
#include "shared/file/file_names.h"
#include "shared/file/file_system.h"
#include "shared/file/owner_win32.h"
#include "shared/file/path_folder.h"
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

// What the system keeps of the file or folder at `path`, a link there followed. No access
// rights are asked for: works while another program has it open.
FileError InformationAt(const std::filesystem::path& path, BY_HANDLE_FILE_INFORMATION& info) {
  const HANDLE h =
      ::CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    return LastError();
  }
  const FileError e = InformationOf(h, info);
  ::CloseHandle(h);
  return e;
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

  // A new file takes its folder's access rights; what is left to take is the end of its mark
  // as a copy in the making (the temporary attribute). Should that fail, the copy keeps the
  // mark, which only hints the system's cache: a leftover of it is still known by its bytes.
  FileError TakeAccessOf(const File&) override {
    const DWORD attributes = ::GetFileAttributesW(path_.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_TEMPORARY) != 0) {
      const DWORD kept = attributes & ~DWORD{FILE_ATTRIBUTE_TEMPORARY};
      (void)::SetFileAttributesW(path_.c_str(), kept != 0 ? kept : FILE_ATTRIBUTE_NORMAL);
    }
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
  // A new file takes its folder's access rights; in the making it is marked temporary.
  const DWORD made =
      creation == Creation::kCreateNewPrivate ? FILE_ATTRIBUTE_TEMPORARY : FILE_ATTRIBUTE_NORMAL;
  if (creation == Creation::kCreateNewPrivate) {
    creation = Creation::kCreateNew;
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
                           made | (followLinks ? 0 : FILE_FLAG_OPEN_REPARSE_POINT), nullptr);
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

// The native calls that look up a name inside a folder held open and read a file's index
// without its volume: ntdll has them on every Windows since NT, Win32 nothing of the kind
// before Vista. Loaded when first needed; where one is missing, none is used.
struct NativeCalls {
  decltype(&::NtCreateFile) create = nullptr;
  decltype(&::NtQueryInformationFile) query = nullptr;
  decltype(&::RtlNtStatusToDosError) errorOf = nullptr;
};

template <class Function>
void Load(HMODULE module, const char* name, Function& out) {
  // Through the one function type that a cast from FARPROC leaves unchecked.
  out = reinterpret_cast<Function>(reinterpret_cast<void (*)()>(::GetProcAddress(module, name)));
}

const NativeCalls* Native() {
  static const NativeCalls calls = [] {
    NativeCalls loaded;
    if (const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll")) {
      Load(ntdll, "NtCreateFile", loaded.create);
      Load(ntdll, "NtQueryInformationFile", loaded.query);
      Load(ntdll, "RtlNtStatusToDosError", loaded.errorOf);
    }
    return loaded;
  }();
  return calls.create && calls.query && calls.errorOf ? &calls : nullptr;
}

// A name that the native calls take as Win32 takes it: no separator, and no trailing dot or
// space, which Win32 drops and the native calls keep.
bool PlainName(const std::wstring& name) {
  return !name.empty() && name.size() < 32767 && name.find_first_of(L"\\/") == std::wstring::npos &&
         name.back() != L'.' && name.back() != L' ';
}

// A folder held open for look-ups inside it, with its volume. The folder objects of one path
// that are alive at once (a batch's files in one folder) share it, so that its volume is read
// once for all of them; it is closed with the last of them, so that no folder stays in use
// after the work on it.
struct HeldFolder {
  HANDLE handle = INVALID_HANDLE_VALUE;
  DWORD volume = 0;
  HeldFolder() = default;
  HeldFolder(const HeldFolder&) = delete;
  HeldFolder& operator=(const HeldFolder&) = delete;
  ~HeldFolder() {
    if (handle != INVALID_HANDLE_VALUE) {
      ::CloseHandle(handle);
    }
  }
};

// The folder `dir` held open, as it is now; none where it cannot be opened so (a folder that
// lets no one traverse it, or one gone).
std::shared_ptr<HeldFolder> Hold(const std::filesystem::path& dir) {
  static struct Shared {
    Shared() { ::InitializeCriticalSection(&lock); }
    ~Shared() { ::DeleteCriticalSection(&lock); }
    CRITICAL_SECTION lock;
    std::map<std::wstring, std::weak_ptr<HeldFolder>> folders;
  } shared;
  ::EnterCriticalSection(&shared.lock);
  std::shared_ptr<HeldFolder> held = shared.folders[dir.native()].lock();
  ::LeaveCriticalSection(&shared.lock);
  if (held) {
    return held;
  }
  held = std::make_shared<HeldFolder>();
  held->handle = ::CreateFileW(dir.c_str(), FILE_TRAVERSE | FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  BY_HANDLE_FILE_INFORMATION info{};
  if (held->handle == INVALID_HANDLE_VALUE || !InformationOf(held->handle, info).ok() ||
      (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    return nullptr;
  }
  held->volume = info.dwVolumeSerialNumber;
  ::EnterCriticalSection(&shared.lock);
  for (auto it = shared.folders.begin(); it != shared.folders.end();) {
    it = it->second.expired() ? shared.folders.erase(it) : std::next(it);
  }
  // Another thread may have held it meanwhile: one of the two serves both.
  std::weak_ptr<HeldFolder>& entry = shared.folders[dir.native()];
  if (std::shared_ptr<HeldFolder> first = entry.lock()) {
    held = std::move(first);
  } else {
    entry = held;
  }
  ::LeaveCriticalSection(&shared.lock);
  return held;
}

// A folder taken by its path, each name a path under it; a link as the name itself is never
// followed. Its owner is read when first asked for. The identity of a name in it is looked up
// inside the folder as held open from the first look-up on (HeldFolder), with the folder's
// volume read once: a name opened as itself inside a folder (a link or junction not followed,
// and no file being a mount point) is on the folder's volume, so only the file's index is read
// for each, which is cheap where the volume is not (under Wine).
class WindowsFolder final : public PathFolder {
 public:
  WindowsFolder(FileSystem& files, std::filesystem::path dir) : PathFolder(files, std::move(dir)) {
    ::InitializeCriticalSection(&lock_);
  }
  ~WindowsFolder() override {
    if (runLock_ != nullptr) {
      ::CloseHandle(runLock_);
    }
    ::DeleteCriticalSection(&lock_);
  }
  WindowsFolder(const WindowsFolder&) = delete;
  WindowsFolder& operator=(const WindowsFolder&) = delete;

  FileOwner Owner() const override {
    if (!owner_) {
      owner_ = FileOwner{};
      const HANDLE h = ::CreateFileW(Path().c_str(), READ_CONTROL,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                     nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
      if (h != INVALID_HANDLE_VALUE) {
        (void)win32::OwnerOfHandle(h, Path(), *owner_);
        ::CloseHandle(h);
      }
    }
    return *owner_;
  }
  FileError Open(const std::filesystem::path& name, Access access, Creation creation,
                 std::unique_ptr<File>& out) override {
    return OpenFile(PathOf(name), access, creation, false, out);
  }
  // The regular file of that name itself: a link (a symbolic link, a junction) is refused,
  // as Open refuses it, and so is a folder.
  FileError IdentityOf(const std::filesystem::path& name, FileIdentity& identity) override {
    const NativeCalls* native = Native();
    const HeldFolder* held = native != nullptr && PlainName(name.native()) ? Held() : nullptr;
    if (held == nullptr) {
      return IdentityByPath(name, identity);
    }
    UNICODE_STRING text{};
    text.Buffer = const_cast<PWSTR>(name.c_str());
    text.Length = static_cast<USHORT>(name.native().size() * sizeof(wchar_t));
    text.MaximumLength = text.Length;
    OBJECT_ATTRIBUTES where{};
    InitializeObjectAttributes(&where, &text, OBJ_CASE_INSENSITIVE, held->handle, nullptr);
    HANDLE h = INVALID_HANDLE_VALUE;
    IO_STATUS_BLOCK io{};
    // No access rights asked for beyond the attributes: works while another program has the
    // file open.
    const NTSTATUS opened = native->create(
        &h, FILE_READ_ATTRIBUTES | SYNCHRONIZE, &where, &io, nullptr, 0,
        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, FILE_OPEN,
        FILE_OPEN_REPARSE_POINT | FILE_OPEN_FOR_BACKUP_INTENT | FILE_SYNCHRONOUS_IO_NONALERT,
        nullptr, 0);
    if (opened < 0) {
      return FromError(native->errorOf(opened));
    }
    struct {
      ULONG attributes;
      ULONG reparseTag;
    } kind{};
    LARGE_INTEGER index{};
    NTSTATUS read = native->query(h, &io, &kind, sizeof kind, FileAttributeTagInformation);
    if (read >= 0) {
      read = native->query(h, &io, &index, sizeof index, FileInternalInformation);
    }
    ::CloseHandle(h);
    if (read < 0) {
      return FromError(native->errorOf(read));
    }
    if (FileError e = RefuseUnlessFile(kind.attributes, kind.reparseTag); !e.ok()) {
      return e;
    }
    identity = {held->volume, static_cast<std::uint64_t>(index.QuadPart)};
    return {};
  }
  bool InTheMaking(const std::filesystem::path& name) override {
    const DWORD attributes = ::GetFileAttributesW(PathOf(name).c_str());
    constexpr DWORD kNotAFile = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT;
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & kNotAFile) != 0 ||
        (attributes & FILE_ATTRIBUTE_TEMPORARY) == 0) {
      return false;
    }
    std::unique_ptr<File> file;
    std::uint64_t names = 0;
    FileOwner owner;
    return OpenFile(PathOf(name), Access::kReadOnly, Creation::kMustExist, false, file).ok() &&
           file->Names(names).ok() && names == 1 && file->Owner(owner).ok() &&
           (!owner.known || owner.user == win32::kRunningOwner);
  }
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

  FileError LockIdentity(FileIdentity& identity) override {
    if (!identity_) {
      BY_HANDLE_FILE_INFORMATION info{};
      if (FileError e = InformationAt(Path(), info); !e.ok()) {
        return e;
      }
      identity_ = IdentityFrom(info);
    }
    identity = *identity_;
    return {};
  }

  // A folder takes no byte-range lock: the run lock is a mutex named by the folder's identity
  // in the namespace of every session, there while a handle to it is open. Another user's
  // is not ours to open (access denied): held all the same.
  FileError LockForRun() override {
    FileIdentity identity;
    if (FileError e = LockIdentity(identity); !e.ok()) {
      return e;
    }
    std::wstring name = L"Global\\gaulight-folder";
    for (const std::uint64_t part : {identity.device, identity.file}) {
      name += L'-';
      for (int shift = 60; shift >= 0; shift -= 4) {
        name += L"0123456789abcdef"[(part >> shift) & 0xF];
      }
    }
    const HANDLE h = ::CreateMutexW(nullptr, FALSE, name.c_str());
    const DWORD error = ::GetLastError();
    if (h != nullptr && error != ERROR_ALREADY_EXISTS) {
      runLock_ = h;
      return {};
    }
    if (h != nullptr) {
      ::CloseHandle(h);
    }
    return error == ERROR_ALREADY_EXISTS || error == ERROR_ACCESS_DENIED
               ? FileError{FileErrorKind::kInUse, kLockedByOther}
               : FromError(error);
  }

 private:
  static FileError RefuseUnlessFile(DWORD attributes, DWORD reparseTag) {
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 && win32::IsLinkTag(reparseTag)) {
      return NotRegular("it is a link (a reparse point), which is not followed");
    }
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      return NotRegular("it is a directory");
    }
    return {};
  }

  // The folder held open, from the first call on; none where it cannot be.
  const HeldFolder* Held() {
    ::EnterCriticalSection(&lock_);
    if (!triedToHold_) {
      triedToHold_ = true;
      held_ = Hold(Path());
    }
    const HeldFolder* held = held_.get();
    ::LeaveCriticalSection(&lock_);
    return held;
  }

  // The same by the name's path, its volume read with it.
  FileError IdentityByPath(const std::filesystem::path& name, FileIdentity& identity) {
    const std::filesystem::path path = PathOf(name);
    if (IsDeviceName(path) || StartsWithDeviceNamespace(path)) {
      return NotRegular("it is a device name, not a file");
    }
    const HANDLE h = ::CreateFileW(
        path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
        OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
      return LastError();
    }
    BY_HANDLE_FILE_INFORMATION info{};
    FileError e = InformationOf(h, info);
    DWORD tag = 0;
    std::wstring target;
    if (e.ok() && (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
        !ReadReparsePoint(h, tag, target)) {
      tag = IO_REPARSE_TAG_SYMLINK;  // a reparse point not read is taken for a link
    }
    ::CloseHandle(h);
    if (e.ok()) {
      e = RefuseUnlessFile(info.dwFileAttributes, tag);
    }
    if (!e.ok()) {
      return e;
    }
    identity = IdentityFrom(info);
    return {};
  }

  mutable std::optional<FileOwner> owner_;
  CRITICAL_SECTION lock_;
  bool triedToHold_ = false;
  std::shared_ptr<HeldFolder> held_;
  std::optional<FileIdentity> identity_;
  HANDLE runLock_ = nullptr;  // the mutex named by the folder's identity, while held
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
    BY_HANDLE_FILE_INFORMATION info{};
    if (FileError e = InformationAt(path, info); !e.ok()) {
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

std::size_t FolderLocksAtMost() {
  return SIZE_MAX;
}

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
