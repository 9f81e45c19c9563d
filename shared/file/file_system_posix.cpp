// The file layer on POSIX systems: files, locks, flushes and names through the system calls.
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <system_error>
#include <vector>

#include "shared/file/directory.h"
#include "shared/file/file_holders_posix.h"
#include "shared/file/file_mapping_posix.h"
#include "shared/file/file_system.h"

namespace gau {

namespace {

std::string SystemReason(int error) {
  if (error == ENAMETOOLONG) {
    // A walk reaches folders of any depth, but a file is opened by its path.
    return std::generic_category().message(error) +
           " (a path longer than the system takes: start gaulight in a folder nearer to it)";
  }
  return std::generic_category().message(error);
}

FileErrorKind KindOf(int error) {
  switch (error) {
    case ENOENT:
    case ENOTDIR:
      return FileErrorKind::kNotFound;
    case EISDIR:
      return FileErrorKind::kNotRegularFile;
    case EEXIST:
      return FileErrorKind::kExists;
    case ENOSPC:
    case EIO:
    case EFBIG:
    case EDQUOT:
      return FileErrorKind::kIoError;
    default:
      return FileErrorKind::kNoAccess;
  }
}

// The permission bits of a file in the making (Creation::kCreateNewPrivate): none, which no
// umask changes and which hardly any file has otherwise.
constexpr mode_t kInTheMakingMode = 0;

FileError FromErrno(int error) {
  return {KindOf(error), SystemReason(error)};
}

FileError LastError() {
  return FromErrno(errno);
}

// Why an open (never blocking) failed: EWOULDBLOCK where another holds a lease on the file, as
// a run does while it writes it.
FileError OpenError(int error) {
  return error == EWOULDBLOCK ? FileError{FileErrorKind::kInUse, kLockedByOther} : FromErrno(error);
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

// fsync, retried where a signal cut it short.
FileError SyncDescriptor(int fd) {
  while (::fsync(fd) != 0) {
    if (errno != EINTR) {
      return LastError();
    }
  }
  return {};
}

FileOwner OwnerOf(const struct stat& st) {
  return {.known = true,
          .user = static_cast<std::uint32_t>(st.st_uid),
          .group = static_cast<std::uint32_t>(st.st_gid),
          .mode = static_cast<std::uint32_t>(st.st_mode & 0777)};
}

FileIdentity StatIdentity(const struct stat& st) {
  return {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

constexpr int kCloseOnExec =
#ifdef O_CLOEXEC
    O_CLOEXEC;
#else
    0;
#endif

// fsync of a folder; some file systems cannot flush a directory on its own (EINVAL) and keep
// its names with the files' own flushes instead.
FileError SyncFolder(int fd) {
  while (::fsync(fd) != 0) {
    if (errno != EINTR) {
      return errno == EINVAL ? FileError{} : LastError();
    }
  }
  return {};
}

class NativeFile final : public File {
 public:
  explicit NativeFile(int fd) : fd_(fd) {}
  ~NativeFile() override { Close(); }
  NativeFile(const NativeFile&) = delete;
  NativeFile& operator=(const NativeFile&) = delete;

  FileError Length(std::int64_t& length) const override {
    struct stat st {};
    if (FileError e = Status(st); !e.ok()) {
      return e;
    }
    length = static_cast<std::int64_t>(st.st_size);
    return {};
  }

  FileError Stamp(FileStamp& stamp) const override {
    struct stat st {};
    if (FileError e = Status(st); !e.ok()) {
      return e;
    }
    stamp.length = static_cast<std::int64_t>(st.st_size);
    stamp.modified = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 +
                     static_cast<std::int64_t>(st.st_mtim.tv_nsec);
    return {};
  }

  FileError Identity(FileIdentity& identity) const override {
    struct stat st {};
    if (FileError e = Status(st); !e.ok()) {
      return e;
    }
    identity = {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
    return {};
  }

  FileError Names(std::uint64_t& count) const override {
    struct stat st {};
    if (FileError e = Status(st); !e.ok()) {
      return e;
    }
    count = static_cast<std::uint64_t>(st.st_nlink);
    return {};
  }

  FileError Owner(FileOwner& owner) const override {
    struct stat st {};
    if (FileError e = Status(st); !e.ok()) {
      return e;
    }
    owner = OwnerOf(st);
    return {};
  }

  FileError TakeAccessOf(const File& source) override {
    FileOwner theirs;
    if (FileError e = source.Owner(theirs); !e.ok() || !theirs.known) {
      return e;
    }
    if (::geteuid() == 0 && ::fchown(fd_, theirs.user, theirs.group) != 0) {
      return LastError();
    }
    return ::fchmod(fd_, static_cast<mode_t>(theirs.mode)) == 0 ? FileError{} : LastError();
  }

  FileError LockForRun() override {
    if (fd_ < 0) {
      return FromErrno(EBADF);
    }
    while (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
      if (errno == EINTR) {
        continue;
      }
      if (errno == EWOULDBLOCK) {
        return {FileErrorKind::kInUse, kLockedByOther};
      }
      return {FileErrorKind::kIoError, SystemReason(errno)};
    }
    return {};
  }

  FileError ReadAt(std::int64_t offset, std::uint8_t* dst, std::size_t n,
                   std::size_t& got) const override {
    got = 0;
    if (fd_ < 0) {
      return FromErrno(EBADF);
    }
    while (got < n) {
      const ssize_t r = ::pread(fd_, dst + got, n - got,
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

  FileError WriteAt(std::int64_t offset, const std::uint8_t* src, std::size_t n) override {
    if (fd_ < 0) {
      return FromErrno(EBADF);
    }
    std::size_t done = 0;
    while (done < n) {
      const ssize_t w = ::pwrite(fd_, src + done, n - done,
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

  FileError Flush() override { return fd_ < 0 ? FromErrno(EBADF) : SyncDescriptor(fd_); }

  FileError Truncate(std::int64_t length) override {
    if (fd_ < 0) {
      return FromErrno(EBADF);
    }
    while (::ftruncate(fd_, static_cast<off_t>(length)) != 0) {
      if (errno != EINTR) {
        return {FileErrorKind::kIoError, SystemReason(errno)};
      }
    }
    return {};
  }

  // A file with holes is read instead: a fault on a hole fills it on some file systems
  // (tmpfs), which would make a sparse file less so, or fail on a full disk.
  FileError Map(std::int64_t length, std::size_t padding, Paging paging,
                FileImage& out) const override {
    struct stat st {};
    if (FileError e = Status(st); !e.ok()) {
      return e;
    }
    if (static_cast<std::int64_t>(st.st_blocks) * 512 < static_cast<std::int64_t>(st.st_size)) {
      return {FileErrorKind::kIoError, "a sparse file is read, not mapped"};
    }
    return posix::MapFile(fd_, length, padding, paging, out);
  }

  FileError Close() override {
    FileError result;
    if (fd_ >= 0 && ::close(fd_) != 0 && errno != EINTR) {
      result = {FileErrorKind::kIoError, SystemReason(errno)};
    }
    fd_ = -1;
    lease_ = posix::Lease::kOtherOpen;
    return result;
  }

  LateOpen OpenedSinceCheck() override {
    if (lease_ != posix::Lease::kHeld || !posix::LeaseBroken(fd_)) {
      return LateOpen::kNone;
    }
    // Broken and no longer pending: taken away by the system, whoever asked is let in.
    FileIdentity identity;
    const bool letIn = Identity(identity).ok() && !posix::LeaseBreakPending(identity);
    // A lease once broken stays so until given back; taken again, it tells whether the one
    // who asked holds the file now (or still waits: its open counts already).
    (void)::fcntl(fd_, F_SETLEASE, F_UNLCK);
    lease_ = posix::TakeLease(fd_);
    return letIn                           ? LateOpen::kLetIn
           : lease_ != posix::Lease::kHeld ? LateOpen::kWaits
                                           : LateOpen::kNone;
  }
  bool OthersUnseen() const override { return lease_ == posix::Lease::kNone; }
  // Where the file is open for writing, a lease taken for the check of who holds it and kept
  // until the file is closed; read-only, the check's answer alone.
  posix::Lease HoldAgainstOthers() {
    const posix::Lease lease = posix::TakeLease(fd_);
    if ((::fcntl(fd_, F_GETFL) & O_ACCMODE) != O_RDWR) {
      if (lease == posix::Lease::kHeld) {
        (void)::fcntl(fd_, F_SETLEASE, F_UNLCK);
      }
      return lease;
    }
    lease_ = lease;
    return lease;
  }

  // The lease asked for again a few times over some milliseconds: a run of ours that waits
  // for the lock opens the file for a moment only.
  bool OthersLeftSoon() {
    for (int pause = 1; pause <= 8; pause *= 2) {
      ::usleep(static_cast<useconds_t>(pause) * 1000);
      if (HoldAgainstOthers() == posix::Lease::kHeld) {
        return true;
      }
    }
    return false;
  }

  int Descriptor() const { return fd_; }
  FileError Status(struct stat& st) const {
    if (fd_ < 0) {
      return FromErrno(EBADF);
    }
    return ::fstat(fd_, &st) == 0 ? FileError{} : LastError();
  }

 private:
  int fd_;
  posix::Lease lease_ = posix::Lease::kOtherOpen;  // kOtherOpen: none taken
};

// A folder held open by its descriptor: every name is taken relative to it, a link as the
// name itself never followed, and a file opened checked to be the one looked at.
class NativeFolder final : public Folder {
 public:
  NativeFolder(int fd, std::filesystem::path path, const struct stat& st)
      : fd_(fd), path_(std::move(path)), identity_(StatIdentity(st)), owner_(OwnerOf(st)) {}
  ~NativeFolder() override { ::close(fd_); }
  NativeFolder(const NativeFolder&) = delete;
  NativeFolder& operator=(const NativeFolder&) = delete;

  const std::filesystem::path& Path() const override { return path_; }
  FileIdentity Identity() const override { return identity_; }
  FileOwner Owner() const override { return owner_; }

  FileError Open(const std::filesystem::path& name, Access access, Creation creation,
                 std::unique_ptr<File>& out) override {
    out.reset();
    struct stat before {};
    bool create = creation == Creation::kCreateNew || creation == Creation::kCreateNewPrivate;
    if (!create) {
      if (::fstatat(fd_, name.c_str(), &before, AT_SYMLINK_NOFOLLOW) == 0) {
        if (S_ISLNK(before.st_mode)) {
          return {FileErrorKind::kNotRegularFile, "it is a symbolic link, which is not followed"};
        }
        if (!S_ISREG(before.st_mode)) {
          return NotRegular(before.st_mode);
        }
      } else if (errno != ENOENT || creation == Creation::kMustExist) {
        return LastError();
      } else {
        create = true;
      }
    }
    // O_NONBLOCK: a FIFO swapped in meanwhile does not block the open; the check below
    // refuses it. O_NOFOLLOW: nor does a link swapped in lead elsewhere.
    int flags = (access == Access::kReadWrite ? O_RDWR : O_RDONLY) | O_NONBLOCK | O_NOCTTY |
                O_NOFOLLOW | kCloseOnExec;
    if (create) {
      flags |= O_CREAT | O_EXCL;  // only ever a new file under this very name
    }
    const mode_t mode = creation == Creation::kCreateNewPrivate ? kInTheMakingMode : 0666;
    const int fd = ::openat(fd_, name.c_str(), flags, mode);
    if (fd < 0) {
      return errno == ELOOP ? FileError{FileErrorKind::kNotRegularFile,
                                        "it is a symbolic link, which is not followed"}
                            : OpenError(errno);
    }
    struct stat opened {};
    if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode)) {
      ::close(fd);
      return NotRegular(opened.st_mode);
    }
    if (!create && !(StatIdentity(opened) == StatIdentity(before))) {
      ::close(fd);
      return {FileErrorKind::kChanged, "replaced by another file while it was being opened"};
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    out = std::make_unique<NativeFile>(fd);
    return {};
  }

  FileError IdentityOf(const std::filesystem::path& name, FileIdentity& identity) override {
    struct stat st {};
    if (::fstatat(fd_, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      return LastError();
    }
    if (!S_ISREG(st.st_mode)) {
      return NotRegular(st.st_mode);
    }
    identity = StatIdentity(st);
    return {};
  }

  bool Exists(const std::filesystem::path& name) override {
    struct stat st {};
    return ::fstatat(fd_, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
  }

  bool IsLink(const std::filesystem::path& name, std::filesystem::path& target,
              FileOwner& owner) override {
    struct stat st {};
    if (::fstatat(fd_, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISLNK(st.st_mode)) {
      return false;
    }
    std::vector<char> text(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 255) + 1);
    const ssize_t n = ::readlinkat(fd_, name.c_str(), text.data(), text.size());
    if (n < 0 || static_cast<std::size_t>(n) >= text.size()) {
      return false;
    }
    target = std::string(text.data(), static_cast<std::size_t>(n));
    owner = OwnerOf(st);
    return true;
  }

  FileError Rename(const std::filesystem::path& from, const std::filesystem::path& to) override {
    return ::renameat(fd_, from.c_str(), fd_, to.c_str()) == 0 ? FileError{} : LastError();
  }

  FileError Link(const std::filesystem::path& from, const std::filesystem::path& to) override {
    return ::linkat(fd_, from.c_str(), fd_, to.c_str(), 0) == 0 ? FileError{} : LastError();
  }

  FileError Remove(const std::filesystem::path& name) override {
    return ::unlinkat(fd_, name.c_str(), 0) == 0 ? FileError{} : LastError();
  }

  FileError Flush() override {
    if ((::fcntl(fd_, F_GETFL) & O_PATH) == 0) {
      return SyncFolder(fd_);
    }
    const int fd = ::open(path_.c_str(), O_RDONLY | O_DIRECTORY | kCloseOnExec);
    if (fd < 0) {
      return LastError();
    }
    const FileError e = SyncFolder(fd);
    ::close(fd);
    return e;
  }

  bool InTheMaking(const std::filesystem::path& name) override {
    struct stat st {};
    return ::fstatat(fd_, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) &&
           st.st_nlink == 1 && st.st_uid == ::geteuid() && (st.st_mode & 07777) == kInTheMakingMode;
  }

  // Listed through the folder held open (fdopendir on a descriptor of its own), its names
  // looked at inside it: no path is taken, so depth does not matter.
  FileError List(std::vector<FolderEntry>& entries) override {
    entries.clear();
    const int fd = ::openat(fd_, ".", O_RDONLY | O_DIRECTORY | kCloseOnExec);
    if (fd < 0) {
      return LastError();
    }
    DIR* listing = ::fdopendir(fd);
    if (listing == nullptr) {
      const FileError e = LastError();
      ::close(fd);
      return e;
    }
    errno = 0;
    for (const dirent* d; (d = ::readdir(listing)) != nullptr; errno = 0) {
      const std::string_view name = d->d_name;
      if (name == "." || name == "..") {
        continue;
      }
      FolderEntry& entry = entries.emplace_back();
      entry.name = std::string(name);
      unsigned char type = d->d_type;
      struct stat st {};
      if (type == DT_UNKNOWN) {
        if (::fstatat(fd, d->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
          entry.kind = FolderEntry::Kind::kUnknown;
          entry.why = std::strerror(errno);
          continue;
        }
        type = S_ISDIR(st.st_mode)   ? DT_DIR
               : S_ISREG(st.st_mode) ? DT_REG
               : S_ISLNK(st.st_mode) ? DT_LNK
                                     : DT_UNKNOWN;
      }
      if (type == DT_DIR) {
        entry.kind = FolderEntry::Kind::kFolder;
      } else if (type == DT_REG) {
        entry.kind = FolderEntry::Kind::kFile;
      } else if (type == DT_LNK && ::fstatat(fd, d->d_name, &st, 0) == 0) {
        entry.kind = S_ISDIR(st.st_mode)   ? FolderEntry::Kind::kLinkToFolder
                     : S_ISREG(st.st_mode) ? FolderEntry::Kind::kFile
                                           : FolderEntry::Kind::kOther;
      }
    }
    const int listError = errno;
    ::closedir(listing);
    if (listError != 0) {
      entries.clear();
      return FromErrno(listError);
    }
    return {};
  }

  // flock on the folder's own descriptor; refused (EBADF) where the folder could only be
  // opened as a path, and on network file systems that lock no folders.
  FileError LockForRun() override {
    while (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
      if (errno == EINTR) {
        continue;
      }
      return errno == EWOULDBLOCK ? FileError{FileErrorKind::kInUse, kLockedByOther}
                                  : FileError{FileErrorKind::kIoError, SystemReason(errno)};
    }
    return {};
  }

  FileError OpenFolder(const std::filesystem::path& name, std::unique_ptr<Folder>& out) override {
    out.reset();
    const int fd = ::openat(fd_, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | kCloseOnExec);
    if (fd < 0) {
      return errno == ELOOP || errno == ENOTDIR || errno == ENOENT
                 ? FileError{FileErrorKind::kChanged,
                             "replaced by a link or another file since it was listed; skipped"}
                 : LastError();
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
      const FileError e = LastError();
      ::close(fd);
      return e;
    }
    out = std::make_unique<NativeFolder>(fd, path_ / name, st);
    return {};
  }

 private:
  int fd_;
  std::filesystem::path path_;
  FileIdentity identity_;
  FileOwner owner_;
};

class PosixFileSystem final : public FileSystem {
 public:
  FileError Open(const std::filesystem::path& path, Access access, Creation creation,
                 std::unique_ptr<File>& out) override {
    out.reset();
    struct stat before {};
    bool create = false;
    if (creation == Creation::kCreateNew || creation == Creation::kCreateNewPrivate) {
      create = true;  // O_EXCL refuses any existing name, links included
    } else if (::stat(path.c_str(), &before) == 0) {
      if (!S_ISREG(before.st_mode)) {
        return NotRegular(before.st_mode);
      }
    } else if (errno != ENOENT || creation == Creation::kMustExist) {
      return LastError();
    } else if (::lstat(path.c_str(), &before) == 0) {
      // A link to a missing file: creating it would write somewhere else entirely.
      return {FileErrorKind::kNotRegularFile, "a link to a file that does not exist"};
    } else {
      create = true;
    }

    // O_NONBLOCK: should the name be swapped for a FIFO between stat and open, open still
    // returns at once and the fstat below refuses it.
    int flags = (access == Access::kReadWrite ? O_RDWR : O_RDONLY) | O_NONBLOCK | O_NOCTTY;
#ifdef O_CLOEXEC
    flags |= O_CLOEXEC;
#endif
    if (create) {
      flags |= O_CREAT | O_EXCL;  // only ever a new file under this very name
    }
    const int fd = ::open(path.c_str(), flags,
                          creation == Creation::kCreateNewPrivate ? kInTheMakingMode : 0666);
    if (fd < 0) {
      return OpenError(errno);
    }
    struct stat opened {};
    if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode)) {
      ::close(fd);
      return NotRegular(opened.st_mode);
    }
    // Regular files never block; clear the flag so writes behave as ordinary writes.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    out = std::make_unique<NativeFile>(fd);
    return {};
  }

  FileError IdentityOf(const std::filesystem::path& path, FileIdentity& identity) override {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
      return LastError();
    }
    if (!S_ISREG(st.st_mode)) {
      return NotRegular(st.st_mode);
    }
    identity = {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
    return {};
  }

  bool Exists(const std::filesystem::path& path) override {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
  }

  FileError Rename(const std::filesystem::path& from, const std::filesystem::path& to) override {
    return ::rename(from.c_str(), to.c_str()) == 0 ? FileError{} : LastError();
  }

  FileError Link(const std::filesystem::path& from, const std::filesystem::path& to) override {
    return ::link(from.c_str(), to.c_str()) == 0 ? FileError{} : LastError();
  }

  FileError Remove(const std::filesystem::path& path) override {
    return ::unlink(path.c_str()) == 0 ? FileError{} : LastError();
  }

  // Most files have no other holder, which a lease tells at once; only the others are looked
  // for among the processes, all in one pass. Where a lease is refused because another has
  // the file open and no process this user may inspect holds it, a program of another user
  // does (or a run that opened it for a moment before it found it locked: the lease is asked
  // for once more).
  std::vector<std::optional<FileHolder>> HoldersOf(std::span<File* const> files) override {
    std::vector<std::optional<FileHolder>> holders(files.size());
    std::vector<FileIdentity> unsure;
    std::vector<std::size_t> at;
    std::vector<NativeFile*> natives;
    for (std::size_t i = 0; i < files.size(); ++i) {
      auto* native = dynamic_cast<NativeFile*>(files[i]);
      struct stat st {};
      if (native == nullptr || !native->Status(st).ok() ||
          native->HoldAgainstOthers() == posix::Lease::kHeld) {
        continue;
      }
      unsure.push_back(StatIdentity(st));
      at.push_back(i);
      natives.push_back(native);
    }
    if (unsure.empty()) {
      return holders;
    }
    const posix::FileHolders found = posix::FindFileHolders(unsure);
    for (std::size_t k = 0; k < unsure.size(); ++k) {
      if (const auto f = found.find(unsure[k]); f != found.end()) {
        if (!posix::OneOfOurs(f->second.program) || !natives[k]->OthersLeftSoon()) {
          holders[at[k]] = f->second;
        }
      } else if (natives[k]->HoldAgainstOthers() == posix::Lease::kOtherOpen &&
                 !natives[k]->OthersLeftSoon() &&
                 !posix::HeldHereElsewhere(unsure[k], natives[k]->Descriptor())) {
        holders[at[k]] = FileHolder{};
      }
    }
    return holders;
  }

  bool ServesThreadsAtOnce() const override {
    return true;
  }

  // Many files of one file system flushed one by one wait for the disk once each; syncfs
  // waits once for all of them (and for whatever else the file system holds unwritten).
  FileError FlushTogether(std::span<File* const> files) override {
    std::map<dev_t, std::vector<int>> byDevice;
    for (File* file : files) {
      const auto* native = dynamic_cast<const NativeFile*>(file);
      struct stat st {};
      if (native == nullptr || native->Status(st).ok() == false) {
        if (FileError e = file->Flush(); !e.ok()) {
          return e;
        }
        continue;
      }
      byDevice[st.st_dev].push_back(native->Descriptor());
    }
    for (const auto& [device, descriptors] : byDevice) {
      if (descriptors.size() == 1) {
        if (FileError e = SyncDescriptor(descriptors.front()); !e.ok()) {
          return e;
        }
      } else if (::syncfs(descriptors.front()) != 0) {
        return LastError();
      }
    }
    return {};
  }

  FileError FlushDirectory(const std::filesystem::path& dir) override {
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | kCloseOnExec);
    if (fd < 0) {
      return LastError();
    }
    const FileError e = SyncFolder(fd);
    ::close(fd);
    return e;
  }

  FileError OpenFolder(const std::filesystem::path& dir, const FileIdentity* expected,
                       std::unique_ptr<Folder>& out) override {
    out.reset();
    int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | kCloseOnExec);
    if (fd < 0 && errno == EACCES) {
      // A folder that may be entered but not read: its names can still be taken in it.
      fd = ::open(dir.c_str(), O_PATH | O_DIRECTORY | kCloseOnExec);
    }
    if (fd < 0) {
      return LastError();
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
      const FileError e = LastError();
      ::close(fd);
      return e;
    }
    if (expected != nullptr && !(StatIdentity(st) == *expected)) {
      ::close(fd);
      return {FileErrorKind::kNoAccess,
              "the folder " + DisplayName(dir) +
                  " was replaced (by a link or another folder) since it was listed; skipped"};
    }
    out = std::make_unique<NativeFolder>(fd, dir, st);
    return {};
  }

  std::uint32_t User() const override {
    return static_cast<std::uint32_t>(::geteuid());
  }
};

// Made before any code runs, so that no first call has to guard its making.
constinit PosixFileSystem gNativeFileSystem;

}  // namespace

RunLocks RunLocks::Read() {
  RunLocks locks;
  std::ifstream table("/proc/locks");
  if (!table) {
    return locks;
  }
  locks.known_ = true;
  // LockForRun's flock, as the table names its file: "MAJOR:MINOR:INODE", the device's
  // numbers in hexadecimal, the inode's in decimal.
  for (std::string line; std::getline(table, line);) {
    std::istringstream fields(line);
    std::string word;
    bool flock = false;
    while (fields >> word) {
      unsigned major = 0;
      unsigned minor = 0;
      unsigned long long inode = 0;
      int end = 0;
      flock = flock || word == "FLOCK";
      if (flock && std::sscanf(word.c_str(), "%x:%x:%llu%n", &major, &minor, &inode, &end) == 3 &&
          static_cast<std::size_t>(end) == word.size()) {
        locks.held_.push_back({static_cast<std::uint64_t>(::makedev(major, minor)), inode});
        break;
      }
    }
  }
  std::sort(locks.held_.begin(), locks.held_.end());
  return locks;
}

bool RunLocks::HeldOn(FileSystem& files, const std::filesystem::path& path) const {
  FileIdentity identity;
  return !held_.empty() && files.IdentityOf(path, identity).ok() &&
         std::binary_search(held_.begin(), held_.end(), identity);
}

RunLockNow LookAtRunLock(const FileIdentity& file, bool afterRefusal, std::int64_t& process) {
  bool known = false;
  std::optional<std::int64_t> holder = posix::FlockHolder(file, afterRefusal, afterRefusal, known);
  if (holder && !afterRefusal) {
    holder = posix::FlockHolder(file, false, true, known);  // held: so the table says now?
  }
  process = holder.value_or(0);
  if (!known) {
    return RunLockNow::kNotKnown;
  }
  if (!holder) {
    return RunLockNow::kFree;
  }
  return posix::ProcessEnded(*holder) ? RunLockNow::kEndedRun : RunLockNow::kLiveRun;
}

std::size_t FolderLocksAtMost() {
  static const std::size_t most = [] {
    struct rlimit limit {};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) {
      return std::size_t{0};
    }
    if (limit.rlim_cur < limit.rlim_max) {
      struct rlimit raised = limit;
      raised.rlim_cur = std::min<rlim_t>(limit.rlim_max, rlim_t{1} << 20);
      if (::setrlimit(RLIMIT_NOFILE, &raised) == 0) {
        limit = raised;
      }
    }
    return static_cast<std::size_t>(limit.rlim_cur / 2);
  }();
  return most;
}

FileError WriteRefusal(const std::filesystem::path& path) {
  if (::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0) {
    return {KindOf(errno), "no permission to change it (" + SystemReason(errno) + ")"};
  }
  // Its undo journal and backup are made beside it.
  if (::faccessat(AT_FDCWD, FolderOf(path).c_str(), W_OK | X_OK, AT_EACCESS) != 0) {
    return {KindOf(errno), "no permission to change its folder (" + SystemReason(errno) + ")"};
  }
  return {};
}

FileSystem& NativeFileSystem() {
  return gNativeFileSystem;
}

}  // namespace gau
