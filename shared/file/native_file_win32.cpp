/*
 * Opens, reads, writes, locks and renames files on disks through Win32 calls. Open refuses device
 * names by their text, looks at the attributes of the name, opens it, and checks the kind of the
 * handle before the object gets it; the other methods need that handle and fail with
 * ERROR_INVALID_HANDLE's error without it. Two things keep runs apart: the sharing mode chosen in
 * Open and a lock on one agreed byte. When sharing is refused, that byte tells whether a run or
 * another program holds the file. System error codes pass through FromError, which picks the kind
 * and the text.
 */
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

#include "shared/file/native_file.h"

namespace gau {

struct NativeFile::Handle {
  // CreateFileW reports failure with INVALID_HANDLE_VALUE, not with null, so that is the value for
  // closed.
  HANDLE h = INVALID_HANDLE_VALUE;
};

namespace {

// One byte far past any real file's end: locking it makes a mutex between runs that never
// stands in the way of reading or writing the file's own bytes.
constexpr DWORD kRunLockOffsetHigh = 0x7FFFFFFF;
// Together the halves give offset 0x7FFFFFFF00000000, still positive as a signed 64-bit number.
// LockForRun and WhoHolds must use the same byte, or a run would be taken for another program.
constexpr DWORD kRunLockOffsetLow = 0;

// Converts in two passes, the first only to learn the size. As the length is given, no terminating
// zero is counted or written. Text that cannot be converted gives an empty string.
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
  // With ALLOCATE_BUFFER the system allocates the text and stores its address through the pointer
  // passed as the buffer, hence the cast and the LocalFree below. IGNORE_INSERTS leaves
  // placeholders such as %1 alone, as there are no arguments to fill them.
  const DWORD n = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, error, MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), reinterpret_cast<LPWSTR>(&text), 0,
      nullptr);
  std::string reason = n > 0 ? Utf8(text, static_cast<int>(n)) : std::string();
  if (text != nullptr) {
    ::LocalFree(text);
  }
  // "Access is denied." followed by a carriage return and a line feed becomes "Access is denied".
  while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r' ||
                             reason.back() == ' ' || reason.back() == '.')) {
    reason.pop_back();
  }
  // A code the system has no text for still gives a reason, such as "system error 1234".
  return reason.empty() ? "system error " + std::to_string(error) : reason;
}

// Sharing and lock violations get a fixed text that blames another program; callers that can tell
// it was a run (WhoHolds, LockForRun) answer before coming here. Codes not listed become kIoError.
FileError FromError(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
      return {FileErrorKind::kNotFound, SystemReason(error)};
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      return {FileErrorKind::kInUse, kInUseByProgram};
    case ERROR_ACCESS_DENIED:
    case ERROR_WRITE_PROTECT:
      return {FileErrorKind::kNoAccess, SystemReason(error)};
    default:
      return {FileErrorKind::kIoError, SystemReason(error)};
  }
}

// Must come straight after the failing call, since any other system call in between may replace
// the code.
FileError LastError() {
  return FromError(::GetLastError());
}

FileError NotRegular(const char* what) {
  return {FileErrorKind::kNotRegularFile, what};
}

// CON, PRN, AUX, NUL, COM0-9, LPT0-9 (and CONIN$, CONOUT$) name devices in every directory
// and with any extension: "nul.gau" is the null device. Opening one could block or reach
// hardware, so such names are refused by name before any open.
bool IsDeviceName(const std::filesystem::path& path) {
  std::wstring stem = path.filename().native();
  // Cut at the first dot, not the last, so "nul.tar.gz" also gives "nul". Trailing spaces and
  // colons go next, as "nul .txt" and "aux:" name devices too.
  stem = stem.substr(0, stem.find(L'.'));
  while (!stem.empty() && (stem.back() == L' ' || stem.back() == L':')) {
    stem.pop_back();
  }
  std::transform(stem.begin(), stem.end(), stem.begin(),
                 [](wchar_t c) { return static_cast<wchar_t>(std::towupper(c)); });
  if (stem == L"CON" || stem == L"PRN" || stem == L"AUX" || stem == L"NUL" || stem == L"CONIN$" ||
      stem == L"CONOUT$") {
    return true;
  }
  // COM0 to COM9 and LPT0 to LPT9, and the superscript digits one to three, which Windows
  // reads as digits here.
  const auto isDigit = [](wchar_t c) {
    return (c >= L'0' && c <= L'9') || c == L'\u00B9' || c == L'\u00B2' || c == L'\u00B3';
  };
  // The length must be exactly 4: "com1.txt" is refused, while "COM10" and "COMA" are ordinary
  // names.
  return stem.size() == 4 && (stem.compare(0, 3, L"COM") == 0 || stem.compare(0, 3, L"LPT") == 0) &&
         isDigit(stem[3]);
}

bool StartsWithDeviceNamespace(const std::filesystem::path& path) {
  const std::wstring& s = path.native();
  return s.rfind(L"\\\\.\\", 0) == 0 || s.rfind(L"//./", 0) == 0;
}

// Who holds a file that refused to be shared: a run of ours (its lock byte is taken) or
// some other program, such as the simulator with the instrument loaded.
FileError WhoHolds(const std::filesystem::path& path) {
  // A writing run shares reading, so this open succeeds beside it, provided the probe in turn
  // allows the run's writing with FILE_SHARE_WRITE. If even reading is refused, the holder shares
  // less than a run does and must be another program.
  const HANDLE probe = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                     nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (probe == INVALID_HANDLE_VALUE) {
    return {FileErrorKind::kInUse, kInUseByProgram};
  }
  OVERLAPPED at{};
  at.Offset = kRunLockOffsetLow;
  at.OffsetHigh = kRunLockOffsetHigh;
  // Getting the lock proves that no run holds it, so the file is in some other program's hands;
  // failing to get it points to a run. The lock is given back at once, as a run starting meanwhile
  // would be refused by it.
  const bool locked =
      ::LockFileEx(probe, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at) != 0;
  if (locked) {
    ::UnlockFileEx(probe, 0, 1, 0, &at);
  }
  ::CloseHandle(probe);
  return {FileErrorKind::kInUse, locked ? kInUseByProgram : kInUseByRun};
}

// Joins the halves the system hands out: high 1 and low 2 give 4294967298. The high half is
// widened before the shift, as shifting a 32-bit value by 32 is undefined.
std::int64_t Combine(DWORD high, DWORD low) {
  return static_cast<std::int64_t>((static_cast<std::uint64_t>(high) << 32) | low);
}

}  // namespace

NativeFile::NativeFile() = default;
// A failure of this close goes unreported; call Close to learn of it.
NativeFile::~NativeFile() {
  Close();
}
// The moved-from object is left with a null handle_, which counts as closed.
NativeFile::NativeFile(NativeFile&&) noexcept = default;
NativeFile& NativeFile::operator=(NativeFile&& other) noexcept {
  if (this != &other) {
    Close();
    handle_ = std::move(other.handle_);
  }
  return *this;
}

FileError NativeFile::Open(const std::filesystem::path& path, Access access, Creation creation,
                           NativeFile& out) {
  // Comes first also because a file this object still holds for writing would refuse to be opened
  // again for writing.
  out.Close();
  if (IsDeviceName(path) || StartsWithDeviceNamespace(path)) {
    return NotRegular("it is a device name, not a file");
  }
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD error = ::GetLastError();
    const bool missing = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
    // A missing name is no error when it may be created; any other failure to read the attributes
    // ends the attempt here.
    if (!missing || creation == Creation::kMustExist) {
      return FromError(error);
    }
  } else if (creation == Creation::kCreateNew) {
    // Not among the codes FromError lists, so an existing name is reported as kIoError with the
    // system's text.
    return FromError(ERROR_FILE_EXISTS);
  } else if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return NotRegular("it is a directory");
  } else if (access == Access::kReadWrite && (attributes & FILE_ATTRIBUTE_READONLY) != 0) {
    // Tested ahead of the open so that the reason names the attribute; CreateFileW would only say
    // that access is denied.
    return {FileErrorKind::kNoAccess, kReadOnlyAttribute};
  }

  const DWORD desired = GENERIC_READ | (access == Access::kReadWrite ? GENERIC_WRITE : 0);
  // A writing run lets others read but not write for as long as it has the file open.
  const DWORD share =
      access == Access::kReadWrite ? FILE_SHARE_READ : FILE_SHARE_READ | FILE_SHARE_WRITE;
  // A name that is there is only ever opened, never created: should it be a link to a file
  // that does not exist, creating would write somewhere else entirely.
  const bool exists = attributes != INVALID_FILE_ATTRIBUTES;
  // An existing name gives OPEN_EXISTING. A missing one gives CREATE_NEW for kCreateNew, which
  // fails if the name has appeared since, and OPEN_ALWAYS for kCreateIfMissing, which then opens
  // what has appeared.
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
    // GetFileAttributesW looks at the link itself while CreateFileW follows it, so a link that is
    // there but "not found" on opening has lost its target.
    if (exists && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
        (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND)) {
      return NotRegular("a link to a file that does not exist");
    }
    return FromError(error);
  }
  // Catches by its handle what the name did not give away, such as a pipe. The handle is not yet
  // the object's, so it is closed here.
  if (::GetFileType(h) != FILE_TYPE_DISK) {
    ::CloseHandle(h);
    return NotRegular("it is a device or a pipe, not a file on a disk");
  }
  out.handle_ = std::make_unique<Handle>();
  out.handle_->h = h;
  return {};
}

bool NativeFile::IsOpen() const {
  return handle_ && handle_->h != INVALID_HANDLE_VALUE;
}

FileError NativeFile::Length(std::int64_t& length) const {
  LARGE_INTEGER size{};
  if (!IsOpen()) {
    return FromError(ERROR_INVALID_HANDLE);
  }
  if (!::GetFileSizeEx(handle_->h, &size)) {
    return LastError();
  }
  length = size.QuadPart;
  return {};
}

FileError NativeFile::Stamp(FileStamp& stamp) const {
  BY_HANDLE_FILE_INFORMATION info{};
  if (!IsOpen()) {
    return FromError(ERROR_INVALID_HANDLE);
  }
  if (!::GetFileInformationByHandle(handle_->h, &info)) {
    return LastError();
  }
  stamp.length = Combine(info.nFileSizeHigh, info.nFileSizeLow);
  // A count of 100-nanosecond steps since 1601, unlike the POSIX value; stamps make sense only
  // when compared on one system.
  stamp.modified = Combine(info.ftLastWriteTime.dwHighDateTime, info.ftLastWriteTime.dwLowDateTime);
  return {};
}

FileError NativeFile::Identity(FileIdentity& identity) const {
  BY_HANDLE_FILE_INFORMATION info{};
  if (!IsOpen()) {
    return FromError(ERROR_INVALID_HANDLE);
  }
  if (!::GetFileInformationByHandle(handle_->h, &info)) {
    return LastError();
  }
  // Volume serial number and file index come from the file that was opened, so different names for
  // it give equal identities.
  identity = {info.dwVolumeSerialNumber,
              static_cast<std::uint64_t>(Combine(info.nFileIndexHigh, info.nFileIndexLow))};
  return {};
}

FileError NativeFile::LockForRun() {
  if (!IsOpen()) {
    return FromError(ERROR_INVALID_HANDLE);
  }
  OVERLAPPED at{};
  at.Offset = kRunLockOffsetLow;
  at.OffsetHigh = kRunLockOffsetHigh;
  // Locks 1 byte, which may lie beyond the end of the file and does not make it longer.
  // FAIL_IMMEDIATELY turns waiting into an error, and closing the handle gives the lock up.
  if (!::LockFileEx(handle_->h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0,
                    &at)) {
    const DWORD error = ::GetLastError();
    return error == ERROR_LOCK_VIOLATION || error == ERROR_IO_PENDING
               ? FileError{FileErrorKind::kInUse, kInUseByRun}
               : FromError(error);
  }
  return {};
}

FileError NativeFile::ReadAt(std::int64_t offset, std::uint8_t* dst, std::size_t n,
                             std::size_t& got) const {
  got = 0;
  if (!IsOpen()) {
    return FromError(ERROR_INVALID_HANDLE);
  }
  while (got < n) {
    // The offset goes into each call in two 32-bit halves, so every round states its own place:
    // offset 0x100000005 gives OffsetHigh 1 and Offset 5.
    const auto at = static_cast<std::uint64_t>(offset) + got;
    OVERLAPPED where{};
    where.Offset = static_cast<DWORD>(at);
    where.OffsetHigh = static_cast<DWORD>(at >> 32);
    // ReadFile counts in 32 bits, so a call asks for at most 1 GiB; a read of 2.5 GiB takes at
    // least three rounds. Without the limit, a request of exactly 4 GiB would be cut to 0 bytes.
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(n - got, 1u << 30));
    DWORD read = 0;
    if (!::ReadFile(handle_->h, dst + got, chunk, &read, &where)) {
      const DWORD error = ::GetLastError();
      // With an explicit offset, reading at or past the end gives this error rather than 0 bytes;
      // both end the loop as success, with got telling how much was there.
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

FileError NativeFile::WriteAt(std::int64_t offset, const std::uint8_t* src, std::size_t n) {
  if (!IsOpen()) {
    return FromError(ERROR_INVALID_HANDLE);
  }
  std::size_t done = 0;
  while (done < n) {
    const auto at = static_cast<std::uint64_t>(offset) + done;
    OVERLAPPED where{};
    where.Offset = static_cast<DWORD>(at);
    where.OffsetHigh = static_cast<DWORD>(at >> 32);
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(n - done, 1u << 30));
    DWORD written = 0;
    if (!::WriteFile(handle_->h, src + done, chunk, &written, &where)) {
      return LastError();
    }
    // A write that succeeds without taking a byte would repeat this loop for ever, so it is made
    // an error.
    if (written == 0) {
      return FromError(ERROR_WRITE_FAULT);
    }
    done += written;
  }
  return {};
}

FileError NativeFile::Truncate(std::int64_t length) {
  if (!IsOpen()) {
    return FromError(ERROR_INVALID_HANDLE);
  }
  // Sets the end directly, without moving the handle's file position as SetEndOfFile would need.
  // It can lengthen the file as well as shorten it.
  FILE_END_OF_FILE_INFO end{};
  end.EndOfFile.QuadPart = length;
  if (!::SetFileInformationByHandle(handle_->h, FileEndOfFileInfo, &end, sizeof end)) {
    return LastError();
  }
  return {};
}

FileError NativeFile::Close() {
  FileError result;
  if (IsOpen() && !::CloseHandle(handle_->h)) {
    result = LastError();
  }
  // The handle is given up even when closing failed, so it is never closed twice; a second Close
  // finds nothing open and succeeds.
  handle_.reset();
  return result;
}

FileError MoveInPlace(const std::filesystem::path& from, const std::filesystem::path& to) {
  // MOVEFILE_COPY_ALLOWED is left out, so a move to another volume fails instead of turning into a
  // copy that could stop halfway.
  if (!::MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING)) {
    return LastError();
  }
  return {};
}

FileError IdentityOf(const std::filesystem::path& path, FileIdentity& identity) {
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
  const bool ok = ::GetFileInformationByHandle(h, &info) != 0;
  // Read before CloseHandle, which may replace the code; it is used only if the query failed.
  const DWORD error = ::GetLastError();
  ::CloseHandle(h);
  if (!ok) {
    return FromError(error);
  }
  // FILE_FLAG_BACKUP_SEMANTICS lets the open succeed on directories too, so they have to be turned
  // away here.
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return NotRegular("it is a directory");
  }
  identity = {info.dwVolumeSerialNumber,
              static_cast<std::uint64_t>(Combine(info.nFileIndexHigh, info.nFileIndexLow))};
  return {};
}

}  // namespace gau
