// A file layer that logs every change to the disk, for the crash-point tests.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "shared/file/file_system.h"

namespace gau::test {

// What a disk writes in one piece: a write cut short by a crash is torn at these edges.
inline constexpr std::int64_t kSectorBytes = 512;

// What a disk holds: names, and the files they lead to by inode number, so that a file keeps
// its identity across a crash.
struct DiskState {
  std::map<std::filesystem::path, std::uint64_t> names;
  std::map<std::uint64_t, std::vector<std::uint8_t>> files;
  // The files made as copies in the making (Creation::kCreateNewPrivate). The access a copy
  // takes later is not modelled: a copy keeps its mark.
  std::set<std::uint64_t> inTheMaking;
  std::string how;  // which of the changes not yet flushed it kept, for failure messages

  // The bytes of the file `name` leads to; null when there is no such name.
  const std::vector<std::uint8_t>* Find(const std::filesystem::path& name) const;
};

// A disk holding one file.
DiskState OneFile(const std::filesystem::path& name, std::vector<std::uint8_t> bytes);

// One call that changed what the disk holds, or will hold once flushed.
struct Operation {
  enum class Kind {
    kWrite,
    kTruncate,
    kFlush,
    kCreate,  // a new, empty file under `name`
    kRename,  // `name` to `to`, replacing what `to` named
    kLink,    // `name` given the further name `to`
    kRemove,
    kFlushDirectory,  // of the folder `name`
  };
  Kind kind = Kind::kWrite;
  std::uint64_t file = 0;           // the inode written, truncated, flushed or created
  std::filesystem::path name;       // for a file's own operations, the name it was opened by
  std::filesystem::path to;         // of kRename and kLink
  std::int64_t offset = 0;          // of kWrite
  std::vector<std::uint8_t> bytes;  // of kWrite
  std::int64_t length = 0;          // of kTruncate
};

std::string Describe(const Operation& op);

// A call that fails instead of doing its work: the nth call of `kind` on `name` (the name a
// file was opened by; the first name of a rename or link; the folder flushed). A write that
// fails has written the first half of its bytes, as a write the system stops midway does;
// every other failing call changes nothing.
struct Fault {
  Operation::Kind kind = Operation::Kind::kWrite;
  std::filesystem::path name;
  int nth = 1;
  FileErrorKind error = FileErrorKind::kIoError;
};

// How many states of one crash point are checked: all of them when there are at most
// `limit`, else `limit` drawn with `seed`.
struct Sampling {
  std::size_t limit = 256;
  std::uint64_t seed = 1;
};

// A file system in memory that logs every operation that changes what the disk holds, and
// builds the states a disk may be found in after a crash at any point of that log.
//
// The disk it models keeps:
// - a file's writes, and its length, once that file is flushed; before that each write is
//   kept, dropped, or torn at sector edges (kSectorBytes), each sector of a write kept or not
//   on its own, and a truncation kept or dropped whole. A kept sector past the file's end
//   makes it longer; bytes there that no kept write reached read as zeros.
// - a name change (create, rename, link, remove) once the folders it touches are flushed;
//   of the changes not flushed, a prefix in the order they were made: the metadata journaling
//   of ext4 and NTFS, which commits name changes in order, each one whole.
// A call that fails (Fault) changes nothing and is not logged, but for a failed write's part.
// Folders are implied by the names in them and always there.
class RecordingFileSystem final : public FileSystem {
 public:
  // Starts from `start`, all of it on the disk already, with an empty log.
  explicit RecordingFileSystem(DiskState start = {});

  FileError Open(const std::filesystem::path& path, Access access, Creation creation,
                 std::unique_ptr<File>& out) override;
  FileError IdentityOf(const std::filesystem::path& path, FileIdentity& identity) override;
  bool Exists(const std::filesystem::path& path) override;
  FileError Rename(const std::filesystem::path& from, const std::filesystem::path& to) override;
  FileError Link(const std::filesystem::path& from, const std::filesystem::path& to) override;
  FileError Remove(const std::filesystem::path& path) override;
  FileError FlushDirectory(const std::filesystem::path& dir) override;
  bool InTheMaking(const std::filesystem::path& path) override;

  void Inject(Fault fault);
  // Every read of the file opened by `name` fails, as on a disk that cannot read it.
  void FailReads(const std::filesystem::path& name);
  const std::vector<Operation>& Log() const { return log_; }
  // What the disk holds with every change kept, as the programs see it.
  DiskState Current() const;

  // Calls `visit` with each state the disk may be in after a crash that followed the first
  // `ops` operations of the log (see above); returns how many it visited. A sample begins
  // with every unflushed change kept, then none of them.
  std::size_t ForEachCrashState(std::size_t ops, const Sampling& sampling,
                                const std::function<void(const DiskState&)>& visit) const;

 private:
  class OpenFile;
  struct Node {
    std::vector<std::uint8_t> bytes;
    std::int64_t modified = 0;
    const OpenFile* lockedBy = nullptr;
  };

  // The fault for this call, if one was injected.
  bool Fails(Operation::Kind kind, const std::filesystem::path& name, FileError& error);
  bool IsFolder(const std::filesystem::path& path) const;
  // The state after the first `ops` operations in which each write not flushed keeps the
  // sectors `kept` says, and the first `prefix` name changes not flushed are kept.
  DiskState CrashState(std::size_t ops, const std::vector<bool>& durable,
                       const std::vector<std::vector<bool>>& kept, std::size_t prefix) const;

  DiskState start_;
  std::map<std::filesystem::path, std::uint64_t> names_;
  std::map<std::uint64_t, Node> nodes_;  // every file it has held, named or not
  std::set<std::uint64_t> inTheMaking_;
  std::uint64_t nextInode_ = 1;
  std::int64_t clock_ = 0;
  std::vector<Operation> log_;
  std::vector<std::pair<Fault, int>> faults_;  // and how many matching calls were seen
  std::vector<std::filesystem::path> unreadable_;
};

}  // namespace gau::test
