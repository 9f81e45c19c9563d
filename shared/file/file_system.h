// The file layer's interface: open files, their stamps, identities and locks, and the folder
// operations a run needs; NativeFileSystem is the system's own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "shared/file/file_error.h"
#include "shared/file/file_image.h"

namespace gau {

enum class Access { kReadOnly, kReadWrite };
enum class Creation {
  kMustExist,
  kCreateIfMissing,
  kCreateNew,  // fails (kExists) when the name exists already, whatever it is
  // As kCreateNew, and marked as in the making until it takes another file's access
  // (File::TakeAccessOf): a copy of a file that others may not read, which a crash may leave
  // behind, empty or not, and which is then known for this program's own (Folder::InTheMaking).
  // The mark is made with the file, in the one call: no permission bits at all on POSIX (the
  // open file still writes), the temporary attribute on Windows.
  kCreateNewPrivate,
};

// What a run compares before it writes to see whether another program changed the file
// since it was read. Only ever compared, never shown.
struct FileStamp {
  std::int64_t length = 0;
  std::int64_t modified = 0;  // in the system's own units
  bool operator==(const FileStamp&) const = default;
};

// Which file a name leads to: two names (a link, "./a" and "a") of one file compare equal.
// The device and inode on POSIX, the volume serial and file index on Windows.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t file = 0;
  bool operator==(const FileIdentity&) const = default;
  auto operator<=>(const FileIdentity&) const = default;
};

// Who owns a file or folder and what its permission bits let others do, where the system
// keeps owners; `known` is false where it does not (FAT on Windows, the test's model). On
// Windows `user` is 0 for the system's own account (as root), 1 for the user running and
// the Administrators group, and a number of its own from 2 for each other owner; no bits.
struct FileOwner {
  bool known = false;
  std::uint32_t user = 0;
  std::uint32_t group = 0;
  std::uint32_t mode = 0;  // the permission bits
  std::string account{};   // the owner's name where the system has one beside the number
};

// The owner as messages name it: "user 1001", or "user PC\\ann" where the account is named.
std::string OwnerText(const FileOwner& owner);

// Whether a user could have written the file `file` describes anyway: the user running, root,
// the file's owner, or one whom its permission bits let write it. Anything that user leaves
// beside the file (an undo journal, a backup) can then do no more than that user could do to
// the file directly. True where owners are not known.
bool CouldWrite(std::uint32_t user, const FileOwner& file);

// Why something that `maker` owns and that has `names` names, left beside a file that `file`
// describes (an undo journal, a backup), is not to be trusted by `running`: made by one who
// could not have written the file anyway (CouldWrite), or of several names; empty where it is.
// The one decision on every system: each system's layer only reads the owners.
std::string WhyNotTrusted(std::uint32_t running, const FileOwner& maker, std::uint64_t names,
                          const FileOwner& file);

// Another process that holds a file open or mapped, as a simulator holds the gauges it has
// loaded: its program's name and its process id; process 0 where it cannot be named (a
// program of another user, whose processes cannot be inspected).
struct FileHolder {
  std::string program;
  std::int64_t process = 0;
  bool operator==(const FileHolder&) const = default;
};

// Who holds a file: "in use by FS2000.exe (process 1234)".
std::string HeldByText(const FileHolder& holder);

// Why a writing run refuses a file that `holder` holds: "in use by FS2000.exe (process
// 1234); close the simulator and try again".
std::string InUseBy(const FileHolder& holder);

// One open regular file.
class File {
 public:
  virtual ~File() = default;

  virtual FileError Length(std::int64_t& length) const = 0;
  virtual FileError Stamp(FileStamp& stamp) const = 0;
  virtual FileError Identity(FileIdentity& identity) const = 0;
  // How many names (hard links) the file has; 1 where the file system cannot tell.
  virtual FileError Names(std::uint64_t& count) const;
  // Its owner and permission bits; not known where the system keeps none.
  virtual FileError Owner(FileOwner& owner) const;
  // Gives this file the permission bits of `source`, and its owner where this process may
  // set owners (as root): a copy is then no more open to others than its original.
  virtual FileError TakeAccessOf(const File& source);

  // An exclusive lock held until Close, which another LockForRun on the same file refuses
  // at once (kInUse, kLockedByOther) instead of waiting. Programs that do not lock are not
  // stopped by it; a run checks the file's stamp for those.
  virtual FileError LockForRun() = 0;

  // Whether a program has opened the file, or waits in its open, since the check of who holds
  // it (FileSystem::HoldersOf); one that waits does so until this file is closed, within the
  // system's lease break time (Linux). One that asked without waiting and went away does not
  // count: the file is held again. kNone where the check keeps no one waiting.
  enum class LateOpen {
    kNone,
    kWaits,  // held off until the file is closed
    // The system took the hold away once its lease break time had passed, and let in the
    // program that asked (or will let in the next): it may have read the file as it was then.
    kLetIn,
  };
  virtual LateOpen OpenedSinceCheck() { return LateOpen::kNone; }
  // Whether that check could not see the programs of other users: no lease could be had on
  // the file (not the user's own, some FUSE and network file systems), and only the
  // processes this user may inspect were looked at.
  virtual bool OthersUnseen() const { return false; }

  // Reads up to n bytes at offset; got tells how many were there (fewer at the end).
  virtual FileError ReadAt(std::int64_t offset, std::uint8_t* dst, std::size_t n,
                           std::size_t& got) const = 0;
  virtual FileError WriteAt(std::int64_t offset, const std::uint8_t* src, std::size_t n) = 0;
  // Returns once the bytes written so far, and the file's length, are on the disk.
  virtual FileError Flush() = 0;
  virtual FileError Truncate(std::int64_t length) = 0;
  // Closing can be where a write error shows up, so it is reported too.
  virtual FileError Close() = 0;
  // The first `length` bytes as an image mapped from the file, with `padding` zero bytes
  // after them; an error where this file cannot be mapped (FileImage::Load reads it then).
  virtual FileError Map(std::int64_t length, std::size_t padding, Paging paging,
                        FileImage& out) const;
};

// One name in a folder's listing and what it is: a link counts as what it leads to, except
// that a link to a folder is told apart from a folder, as a walk does not follow it.
struct FolderEntry {
  enum class Kind { kFile, kFolder, kLinkToFolder, kOther, kUnknown };
  std::filesystem::path name;
  Kind kind = Kind::kOther;
  std::string why{};  // with kUnknown: why the name could not be looked at
};

// One folder held open: the names a writing command creates, opens for writing, renames or
// removes are taken inside it, so that a folder (or a name in it) swapped for a link or
// another meanwhile cannot take them anywhere else. Names are bare names, and a link as the
// name itself is never followed: Open refuses it (kNotRegularFile), the rest act on the link.
class Folder {
 public:
  virtual ~Folder() = default;
  // The folder as it was named, for messages and listings.
  virtual const std::filesystem::path& Path() const = 0;
  // The folder's identity and owner, as they were when it was opened.
  virtual FileIdentity Identity() const = 0;
  virtual FileOwner Owner() const = 0;
  std::filesystem::path PathOf(const std::filesystem::path& name) const;

  // As FileSystem::Open, for the file of that name itself; a file opened is checked to be the
  // one the name led to when it was looked at.
  virtual FileError Open(const std::filesystem::path& name, Access access, Creation creation,
                         std::unique_ptr<File>& out) = 0;
  // The identity of the regular file of that name (not of a link's target).
  virtual FileError IdentityOf(const std::filesystem::path& name, FileIdentity& identity) = 0;
  virtual bool Exists(const std::filesystem::path& name) = 0;
  // When the name is a symbolic link: true, with what it holds and who owns it.
  virtual bool IsLink(const std::filesystem::path& name, std::filesystem::path& target,
                      FileOwner& owner) = 0;
  virtual FileError Rename(const std::filesystem::path& from, const std::filesystem::path& to) = 0;
  virtual FileError Link(const std::filesystem::path& from, const std::filesystem::path& to) = 0;
  virtual FileError Remove(const std::filesystem::path& name) = 0;
  // Returns once the names made, changed and removed in it are on the disk.
  virtual FileError Flush() = 0;
  // Whether the name is a regular file of one name that kCreateNewPrivate made and that has
  // not taken another file's access since: on POSIX the user running's, with no permission
  // bits; on Windows with the temporary attribute. False where the system cannot tell (a file
  // system that keeps no such bits), and for anything that merely shares the name. A folder
  // taken by its path asks the file system (FileSystem::InTheMaking).
  virtual bool InTheMaking(const std::filesystem::path& name);
  // The names in it but "." and "..", in no order. The native folders list through the
  // folder held open, so that a folder however deep (its path past PATH_MAX) is listed; the
  // default lists its path.
  virtual FileError List(std::vector<FolderEntry>& entries);
  // The folder of that name inside this one, itself and not a link's target: a link, or a
  // name that is no folder, is refused (kChanged).
  virtual FileError OpenFolder(const std::filesystem::path& name, std::unique_ptr<Folder>& out) = 0;

  // The folder's run lock, which a writing command takes on each folder it writes files in and
  // holds for its whole length: held until the folder is closed, and refused at once (kInUse,
  // kLockedByOther) while another folder object, of this process or another, holds it. No
  // lock and no error where the file layer locks no folders.
  virtual FileError LockForRun() { return {}; }
  // The folder's identity as its run lock knows it, by which a command tells a folder it holds
  // already: Identity() where the folder knows that (it is looked up on Windows).
  virtual FileError LockIdentity(FileIdentity& identity) {
    identity = Identity();
    return {};
  }
};

// Where files live: the operating system's file system, or a test's model of one that
// records what reached the disk. Everything that changes a file goes through it.
class FileSystem {
 public:
  virtual ~FileSystem() = default;

  // Opens regular files only. Anything else (directory, FIFO, device, socket) is refused
  // before it is opened for real, so that opening can never block or trigger a device. A
  // name that exists is only ever opened, never created anew.
  virtual FileError Open(const std::filesystem::path& path, Access access, Creation creation,
                         std::unique_ptr<File>& out) = 0;
  // The identity of the regular file that `path` leads to, without opening it for writing.
  virtual FileError IdentityOf(const std::filesystem::path& path, FileIdentity& identity) = 0;
  // Whether anything has that name, a link to nothing included.
  virtual bool Exists(const std::filesystem::path& path) = 0;
  // Gives `from` the name `to` in one step, replacing whatever `to` names (a link itself,
  // not the file it leads to).
  virtual FileError Rename(const std::filesystem::path& from, const std::filesystem::path& to) = 0;
  // Gives the file `from` the further name `to`, which must be free (kExists otherwise).
  virtual FileError Link(const std::filesystem::path& from, const std::filesystem::path& to) = 0;
  virtual FileError Remove(const std::filesystem::path& path) = 0;
  // Returns once the names made, changed and removed in `dir` are on the disk.
  virtual FileError FlushDirectory(const std::filesystem::path& dir) = 0;
  // Returns once the bytes written so far into each of `files` are on the disk, as a Flush
  // of each would; the system may do it for all of them at once. An error may be any one's.
  virtual FileError FlushTogether(std::span<File* const> files);
  // For each of the open `files`, in their order, another process that holds it open or
  // mapped, if any, looked up once for all of them: a writing run refuses those. This process
  // never counts. None where the system keeps other programs off a file in use itself
  // (Windows' sharing modes). On Linux a file open for writing is held against programs that
  // open it after the check, until it is closed (File::OpenedSinceCheck).
  virtual std::vector<std::optional<FileHolder>> HoldersOf(std::span<File* const> files);
  // Whether calls about different files may come from several threads at once.
  virtual bool ServesThreadsAtOnce() const { return false; }
  // Opens the folder `dir` (following links in its own name, as named); where `expected` is
  // given, refuses (kNoAccess) a folder that is not that one (swapped meanwhile). The default
  // takes each name as a path under `dir` through this interface's calls.
  virtual FileError OpenFolder(const std::filesystem::path& dir, const FileIdentity* expected,
                               std::unique_ptr<Folder>& out);
  // As Folder::InTheMaking, for a path; false unless a file system can tell.
  virtual bool InTheMaking(const std::filesystem::path&) { return false; }
  // The user running, as owners count it.
  virtual std::uint32_t User() const { return 0; }
  // Whether IdentityOf takes long enough to be worth a work queue's threads (Windows opens the
  // file and asks for its volume, most of a millisecond under Wine), not a microsecond or two
  // as a stat, less than a thread's start.
  virtual bool LooksUpNamesSlowly() const { return false; }
};

// The file that `named` leads to, as a folder held open and a bare name in it: a symbolic link
// is followed (link after link) only where its owner is the user running, root or the owner of
// the folder that holds it, as the kernel's protected links rule has it for folders that others
// may write; any other link is refused (kNoAccess), naming it. A folder named is checked to be
// `expectedFolder` where that is given. The name may be missing.
FileError ResolveForWriting(FileSystem& files, const std::filesystem::path& named,
                            const FileIdentity* expectedFolder, std::unique_ptr<Folder>& folder,
                            std::filesystem::path& name);

// WhyNotTrusted for the open file `made`, its owner and names read from it, by the user
// running as `files` counts users.
std::string Distrust(FileSystem& files, const File& made, const FileOwner& file);

// kInUse, with InUseBy's words, where another process holds the open `file` (one look-up, for
// a run on one file); no error otherwise.
FileError RefuseIfHeld(FileSystem& files, File& file);

// Why a writing command would be refused the existing file at `path` on the disk before it
// wrote a byte, found without writing: its rights, or its folder's, where a change of either
// is not allowed, and on Windows another program that keeps it from being opened for writing
// (kInUse), as a writing open that writes nothing finds. On Linux the rights are asked of the
// system rather than tried, as an open for writing would break a running run's hold on the
// file. No error where the change would be allowed so far.
FileError WriteRefusal(const std::filesystem::path& path);

// The operating system's own.
FileSystem& NativeFileSystem();

// Whether `files` is the disk itself, not a test's file layer: only there is a file's
// VirtualStore copy looked for, or a link read.
inline bool IsNativeFileSystem(const FileSystem& files) {
  return &files == &NativeFileSystem();
}

// The run locks (LockForRun) that runs hold, from the system's table of locks, read once for
// any number of files. The table is only read: testing a lock by taking it would refuse a
// run that starts meanwhile. Unknown where there is no such table (Windows).
class RunLocks {
 public:
  static RunLocks Read();

  bool known() const { return known_; }
  // Whether a run holds the lock of the file at `path`; the file is looked up only where the
  // table holds any run lock at all.
  bool HeldOn(FileSystem& files, const std::filesystem::path& path) const;

 private:
  bool known_ = false;
  std::vector<FileIdentity> held_;  // sorted
};

// How long a writing command waits for a run lock whose holder has ended before it gives up:
// a process just killed holds its lock until the system has ended all its threads, which
// takes up to a tenth of a second after the kill of a run on threads.
constexpr int kRunLockWaitMs = 2000;

// What the system's table of locks says of the run lock of a file: free, held by a run that
// is still going (its process), held by a process that has ended or is ending (killed), or
// not known (no table: Windows). Before an open the table may be one read for many files a
// moment ago; `afterRefusal` (the lock just refused) reads it now and takes the inode number
// alone, as the table names a file of an overlay or FUSE mount by the device below it.
enum class RunLockNow { kFree, kLiveRun, kEndedRun, kNotKnown };
RunLockNow LookAtRunLock(const FileIdentity& file, bool afterRefusal, std::int64_t& process);

// Why a second run is refused while another is running on the file: "another run (process
// 1234) is patching it; not tinted again".
std::string AnotherRunText(std::int64_t process);
// Why a run is refused a file whose folder another command holds (Folder::LockForRun):
// "another run (process 1234) is patching files in its folder; not tinted again".
std::string AnotherRunInFolderText(std::int64_t process);

// Opens and locks the file `name` of `folder` through `attempt` (a writing open, then its
// LockForRun), which is made only while no run that is still going holds the lock, so that
// a waiting run never holds the file open and makes the run that has it look held by another
// program. A lock held by a live run refuses at once (kInUse, AnotherRunText): on Windows,
// where a lock always has a live holder, whenever it is held. A lock whose holder has ended
// (a process just killed holds it until the system has ended all its threads) is waited for
// up to kRunLockWaitMs; when it is still held then, the error says how long it waited.
FileError WaitingForRunLock(Folder& folder, const std::filesystem::path& name,
                            const std::function<FileError()>& attempt);
// The same for any lock the table names by `identity` (a folder's run lock), `refusal` the
// words for a live holder.
FileError WaitingForRunLock(const FileIdentity& identity, const std::function<FileError()>& attempt,
                            std::string (*refusal)(std::int64_t));

// How many folder run locks this process may hold beside the files a run opens: half the
// files it may have open, its limit raised to the system's ceiling first (once); no bound
// where folder locks take no descriptor (Windows).
std::size_t FolderLocksAtMost();

// Refuses (kNoAccess) a file of several names for a writing command: its undo journal and
// backup sit beside one name, and a later start through another would not find them and
// take a file left mixed by a crash for a whole one. One name is all a simulator's folder
// needs; a file that shares its bytes with others is copied first.
FileError CheckSingleName(const File& file);

// The folder that holds `path`, as a path that can be opened ("." for a bare name).
std::filesystem::path FolderOf(const std::filesystem::path& path);

}  // namespace gau
