/*
 * Opens, reads, writes, locks and renames regular files through POSIX calls. Open looks at the
 * name first, opens it without blocking, looks again at what the descriptor leads to, and only
 * then hands the descriptor to the object; the other methods work on that descriptor and answer
 * kIoError when there is none. Reads and writes pass their own offset to each call, so no file
 * position is shared between them. Errors come back as values: a kind for the caller to act on and
 * a text to show.
 */
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "shared/file/native_file.h"

namespace gau {

struct NativeFile::Handle {
  // -1 stands for no descriptor; 0 is a valid one, which is why IsOpen tests for >= 0.
  int fd = -1;
};

namespace {

std::string SystemReason(int error) {
  return std::generic_category().message(error);
}

// Sorts the errors of calls that take a path. Whatever is not listed becomes kNoAccess, including
// EEXIST when kCreateNew meets an existing name, so only the reason tells such cases apart.
FileErrorKind KindOfOpenError(int error) {
  switch (error) {
    case ENOENT:
    case ENOTDIR:
      return FileErrorKind::kNotFound;
    case EISDIR:
      return FileErrorKind::kNotRegularFile;
    default:
      return FileErrorKind::kNoAccess;
  }
}

// What the name is instead of a file, for the message.
FileError NotRegular(mode_t mode) {
  const char* what = S_ISDIR(mode)                    ? "it is a directory"
                     : S_ISFIFO(mode)                 ? "it is a named pipe"
                     : S_ISSOCK(mode)                 ? "it is a socket"
                     : S_ISCHR(mode) || S_ISBLK(mode) ? "it is a device"
                                                      : "it is not a file";
  return {FileErrorKind::kNotRegularFile, what};
}

}  // namespace

NativeFile::NativeFile() = default;
// An error from this close is lost; code that has written and must know calls Close itself.
NativeFile::~NativeFile() {
  Close();
}
NativeFile::NativeFile(NativeFile&&) noexcept = default;
NativeFile& NativeFile::operator=(NativeFile&& other) noexcept {
  if (this != &other) {
    // Closes this object's own file, and so drops its lock, before taking over the other's handle,
    // which leaves the other closed.
    Close();
    handle_ = std::move(other.handle_);
  }
  return *this;
}

FileError NativeFile::Open(const std::filesystem::path& path, Access access, Creation creation,
                           NativeFile& out) {
  // Done before any check, so a failed Open leaves `out` closed, whatever it held before.
  out.Close();
  struct stat before {};
  bool create = false;
  if (creation == Creation::kCreateNew) {
    create = true;  // O_EXCL refuses any existing name, links included
  } else if (::stat(path.c_str(), &before) == 0) {
    if (!S_ISREG(before.st_mode)) {
      return NotRegular(before.st_mode);
    }
  } else if (errno != ENOENT || creation == Creation::kMustExist) {
    // Kept at once, since building the message calls library code that may change errno.
    const int error = errno;
    return {KindOfOpenError(error), SystemReason(error)};
  } else if (::lstat(path.c_str(), &before) == 0) {
    // A link to a missing file: creating it would write somewhere else entirely.
    return {FileErrorKind::kNotRegularFile, "a link to a file that does not exist"};
  } else {
    // Reached only for kCreateIfMissing, when stat found no file and lstat no link. Should the
    // name appear before the open below, O_EXCL makes that open fail instead of taking a file
    // nobody checked.
    create = true;
  }

  // O_NONBLOCK: should the name be swapped for a FIFO between stat and open, open still
  // returns at once and the fstat below refuses it.
  int flags = (access == Access::kReadWrite ? O_RDWR : O_RDONLY) | O_NONBLOCK | O_NOCTTY;
#ifdef O_CLOEXEC
  // Keeps the descriptor out of programs this process starts; an inherited copy would also keep
  // the flock alive after Close.
  flags |= O_CLOEXEC;
#endif
  if (create) {
    flags |= O_CREAT | O_EXCL;  // only ever a new file under this very name
  }
  // The process's umask takes bits off 0666: with a umask of 022 a new file gets 0644.
  const int fd = ::open(path.c_str(), flags, 0666);
  if (fd < 0) {
    const int error = errno;
    return {KindOfOpenError(error), SystemReason(error)};
  }
  struct stat opened {};
  if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode)) {
    ::close(fd);
    return NotRegular(opened.st_mode);
  }
  // Regular files never block; clear the flag so writes behave as ordinary writes.
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  // The object gets the descriptor only after every check has passed; until here the error paths
  // close it themselves.
  out.handle_ = std::make_unique<Handle>();
  out.handle_->fd = fd;
  return {};
}

FileError NativeFile::Stamp(FileStamp& stamp) const {
  struct stat st {};
  if (!IsOpen() || ::fstat(handle_->fd, &st) != 0) {
    // errno means something only if fstat ran, so a closed object reports EBADF instead.
    return {FileErrorKind::kIoError, SystemReason(IsOpen() ? errno : EBADF)};
  }
  stamp.length = static_cast<std::int64_t>(st.st_size);
  // Nanoseconds since the epoch in one number: 2 s and 5 ns give 2'000'000'005. 64 bits hold this
  // until the year 2262.
  stamp.modified = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 +
                   static_cast<std::int64_t>(st.st_mtim.tv_nsec);
  return {};
}

FileError NativeFile::Identity(FileIdentity& identity) const {
  struct stat st {};
  if (!IsOpen() || ::fstat(handle_->fd, &st) != 0) {
    return {FileErrorKind::kIoError, SystemReason(IsOpen() ? errno : EBADF)};
  }
  // Device and inode together name a file as long as it exists; once it is deleted, a new file may
  // get the same inode number.
  identity = {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
  return {};
}

FileError NativeFile::LockForRun() {
  if (!IsOpen()) {
    return {FileErrorKind::kIoError, SystemReason(EBADF)};
  }
  // flock ties the lock to this opening of the file, so a second Open of the same file is refused
  // even within one process. LOCK_NB makes the refusal immediate; a signal only leads to another
  // try.
  while (::flock(handle_->fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) {
      continue;
    }
    if (errno == EWOULDBLOCK) {
      return {FileErrorKind::kInUse, kInUseByRun};
    }
    return {FileErrorKind::kIoError, SystemReason(errno)};
  }
  return {};
}

FileError NativeFile::Truncate(std::int64_t length) {
  if (!IsOpen()) {
    return {FileErrorKind::kIoError, SystemReason(EBADF)};
  }
  // A length beyond the present end makes the file longer, and the added part reads as zeros.
  while (::ftruncate(handle_->fd, static_cast<off_t>(length)) != 0) {
    if (errno != EINTR) {
      return {FileErrorKind::kIoError, SystemReason(errno)};
    }
  }
  return {};
}

bool NativeFile::IsOpen() const {
  return handle_ && handle_->fd >= 0;
}

FileError NativeFile::Length(std::int64_t& length) const {
  struct stat st {};
  if (!IsOpen() || ::fstat(handle_->fd, &st) != 0) {
    return {FileErrorKind::kIoError, SystemReason(IsOpen() ? errno : EBADF)};
  }
  length = static_cast<std::int64_t>(st.st_size);
  return {};
}

// Repeats pread until n bytes are there or the file ends. For 5 bytes at offset 8 of a 10-byte
// file, the first call gives 2, the second 0, and the result is success with got = 2; callers must
// compare got with n. After an error, got still counts the bytes read before it.
FileError NativeFile::ReadAt(std::int64_t offset, std::uint8_t* dst, std::size_t n,
                             std::size_t& got) const {
  got = 0;
  if (!IsOpen()) {
    return {FileErrorKind::kIoError, SystemReason(EBADF)};
  }
  while (got < n) {
    const ssize_t r = ::pread(handle_->fd, dst + got, n - got,
                              static_cast<off_t>(offset + static_cast<std::int64_t>(got)));
    if (r < 0) {
      if (errno == EINTR) {
        continue;
      }
      return {FileErrorKind::kIoError, SystemReason(errno)};
    }
    if (r == 0) {
      break;
    }
    got += static_cast<std::size_t>(r);
  }
  return {};
}

FileError NativeFile::WriteAt(std::int64_t offset, const std::uint8_t* src, std::size_t n) {
  if (!IsOpen()) {
    return {FileErrorKind::kIoError, SystemReason(EBADF)};
  }
  std::size_t done = 0;
  while (done < n) {
    // One call may take fewer bytes than asked. If 60 of 100 are taken, the next call writes the
    // other 40 at offset + 60. After an error, the pieces already written stay in the file.
    const ssize_t w = ::pwrite(handle_->fd, src + done, n - done,
                               static_cast<off_t>(offset + static_cast<std::int64_t>(done)));
    if (w < 0) {
      if (errno == EINTR) {
        continue;
      }
      return {FileErrorKind::kIoError, SystemReason(errno)};
    }
    done += static_cast<std::size_t>(w);
  }
  return {};
}

FileError NativeFile::Close() {
  FileError result;
  // EINTR is neither reported nor retried: on Linux the descriptor is gone by then, and a second
  // close could hit one that another thread has just been given.
  if (IsOpen() && ::close(handle_->fd) != 0 && errno != EINTR) {
    result = {FileErrorKind::kIoError, SystemReason(errno)};
  }
  // Dropped even after an error, so that no later Close or destructor closes the same number
  // again.
  handle_.reset();
  return result;
}

FileError MoveInPlace(const std::filesystem::path& from, const std::filesystem::path& to) {
  // rename does not copy: a `to` on another file system fails with EXDEV, which is reported as
  // kNoAccess, and both names stay as they were.
  if (::rename(from.c_str(), to.c_str()) != 0) {
    const int error = errno;
    return {KindOfOpenError(error), SystemReason(error)};
  }
  return {};
}

FileError IdentityOf(const std::filesystem::path& path, FileIdentity& identity) {
  struct stat st {};
  // stat follows links, so a link and its target give the same identity, and it is built from the
  // same fields as Identity, so the two can be compared.
  if (::stat(path.c_str(), &st) != 0) {
    const int error = errno;
    return {KindOfOpenError(error), SystemReason(error)};
  }
  if (!S_ISREG(st.st_mode)) {
    return NotRegular(st.st_mode);
  }
  identity = {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
  return {};
}

// For FileImage's mapping; the descriptor stays owned by this object.
int NativeFile::Descriptor() const {
  return IsOpen() ? handle_->fd : -1;
}

}  // namespace gau
