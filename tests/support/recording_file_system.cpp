// A file layer in memory that records each operation, so that a crash can be replayed after any of
// them.
#include "support/recording_file_system.h"

#include <algorithm>
#include <random>

namespace gau::test {

namespace {

using Kind = Operation::Kind;

// Files live in memory as nodes keyed by inode, with a separate map from names to inodes, and a
// change that takes effect is also appended to a log. OpenFile changes contents, while the file
// system's own methods change names. ForEachCrashState takes the first operations of that log,
// finds which of them a later flush made durable, and picks outcomes for the rest. CrashState then
// replays each choice on the untouched starting state, so neither the live files nor the log are
// disturbed.
constexpr std::uint64_t kDevice = 1;

// One spelling per name: "a/./b" and "a/b", "dir/" and "dir" are the same.
std::filesystem::path Key(const std::filesystem::path& path) {
  std::filesystem::path key = path.lexically_normal();
  // A trailing slash leaves an empty filename, so "dir/" becomes "dir"; the root "/" has no
  // relative part and stays as it is.
  if (key.has_relative_path() && !key.has_filename()) {
    key = key.parent_path();
  }
  return key.empty() ? std::filesystem::path(".") : key;
}

FileError NotFound() {
  return {FileErrorKind::kNotFound, "No such file or directory"};
}

FileError IsDirectory() {
  return {FileErrorKind::kNotRegularFile, "it is a directory"};
}

FileError Closed() {
  return {FileErrorKind::kNoAccess, "the file is closed"};
}

FileError Invalid() {
  return {FileErrorKind::kIoError, "Invalid argument"};
}

// Offset, length and bytes are left for the caller to fill. Renames, links and removals pass file
// 0, since ApplyName finds their file by name.
Operation Op(Kind kind, std::uint64_t file, std::filesystem::path name,
             std::filesystem::path to = {}) {
  Operation op;
  op.kind = kind;
  op.file = file;
  op.name = std::move(name);
  op.to = std::move(to);
  return op;
}

// These become durable through a flush of their folders; writes and truncations need a flush of
// the file itself.
bool IsNameChange(Kind kind) {
  return kind == Kind::kCreate || kind == Kind::kRename || kind == Kind::kLink ||
         kind == Kind::kRemove;
}

// The first sector a write touches, and how many it touches.
std::int64_t FirstSector(const Operation& op) {
  return op.offset / kSectorBytes;
}

std::size_t SectorCount(const Operation& op) {
  if (op.kind != Kind::kWrite) {
    return 1;  // a truncation is kept or not as a whole
  }
  // `end` is one past the last byte, hence the minus one. With 512-byte sectors, 100 bytes at
  // offset 500 end at 600: the last sector is 599 / 512 = 1, the first is 0, so two are touched.
  // The write must not be empty, which WriteAt ensures by logging none.
  const std::int64_t end = op.offset + std::ssize(op.bytes);
  return static_cast<std::size_t>((end - 1) / kSectorBytes - FirstSector(op) + 1);
}

// The folders whose flush makes the name change `op` durable.
std::vector<std::filesystem::path> FoldersOf(const Operation& op) {
  switch (op.kind) {
    case Kind::kLink:
      // A link only adds a name, so the source's folder plays no part.
      return {FolderOf(op.to)};
    case Kind::kRename:
      // A rename takes a name from one folder and puts it in another, and it counts as durable
      // only when both are flushed.
      return {FolderOf(op.name), FolderOf(op.to)};
    default:
      return {FolderOf(op.name)};
  }
}

// The source name may be absent during a replay. If x/a is created and linked to y/b, and only y
// is flushed, the creation can be dropped while the link is durable; the link then finds nothing
// and is skipped.
void ApplyName(const Operation& op, DiskState& disk) {
  const auto from = disk.names.find(op.name);
  switch (op.kind) {
    case Kind::kCreate:
      disk.names[op.name] = op.file;
      // Makes an empty entry, so that a file created but not yet written is found with no bytes
      // instead of not at all.
      disk.files[op.file];
      break;
    case Kind::kRename:
      if (from != disk.names.end()) {
        // Read before the erase, which invalidates `from`. The assignment below it replaces a file
        // that already had the target name.
        const std::uint64_t file = from->second;
        disk.names.erase(from);
        disk.names[op.to] = file;
      }
      break;
    case Kind::kLink:
      if (from != disk.names.end()) {
        // An existing target name is left alone, as a link does not replace.
        disk.names.emplace(op.to, from->second);
      }
      break;
    case Kind::kRemove:
      if (from != disk.names.end()) {
        disk.names.erase(from);
      }
      break;
    default:
      break;
  }
}

// The sectors of the write `op` that `kept` says reached the disk (all when null).
void ApplyWrite(const Operation& op, const std::vector<bool>* kept,
                std::vector<std::uint8_t>& bytes) {
  const std::int64_t end = op.offset + std::ssize(op.bytes);
  for (std::size_t s = 0; s < SectorCount(op); ++s) {
    if (kept != nullptr && !(*kept)[s]) {
      continue;
    }
    const std::int64_t sector = (FirstSector(op) + static_cast<std::int64_t>(s)) * kSectorBytes;
    // The write is clipped to this sector. With 512-byte sectors, 100 bytes at offset 500 give 500
    // to 512, then 512 to 600.
    const std::int64_t from = std::max(op.offset, sector);
    const std::int64_t to = std::min(end, sector + kSectorBytes);
    // The file grows only as far as the kept sectors reach. If an earlier sector past the old end
    // was dropped, it reads as zeros.
    if (std::ssize(bytes) < to) {
      bytes.resize(static_cast<std::size_t>(to));
    }
    std::copy(op.bytes.begin() + (from - op.offset), op.bytes.begin() + (to - op.offset),
              bytes.begin() + from);
  }
}

// What became of a write not flushed, for failure messages.
std::string Fate(const std::vector<bool>& kept) {
  const auto n = std::count(kept.begin(), kept.end(), true);
  if (n == std::ssize(kept)) {
    return "kept";
  }
  if (n == 0) {
    return "dropped";
  }
  std::string sectors;
  // Up to 16 sectors are drawn one by one, so kept, dropped, kept gives "torn (2 of 3 sectors
  // kept: 101)"; for longer writes only the count is shown.
  for (std::size_t s = 0; s < kept.size() && kept.size() <= 16; ++s) {
    sectors += kept[s] ? '1' : '0';
  }
  return "torn (" + std::to_string(n) + " of " + std::to_string(kept.size()) + " sectors kept" +
         (sectors.empty() ? "" : ": " + sectors) + ")";
}

}  // namespace

// The pointer leads into this DiskState, so it holds only while the state lives and the file stays
// in it. Null means that the name or its contents are absent.
const std::vector<std::uint8_t>* DiskState::Find(const std::filesystem::path& name) const {
  const auto named = names.find(Key(name));
  if (named == names.end()) {
    return nullptr;
  }
  const auto file = files.find(named->second);
  return file == files.end() ? nullptr : &file->second;
}

DiskState OneFile(const std::filesystem::path& name, std::vector<std::uint8_t> bytes) {
  DiskState disk;
  disk.names[Key(name)] = 1;
  disk.files[1] = std::move(bytes);
  return disk;
}

std::string Describe(const Operation& op) {
  const std::string name = op.name.generic_string();
  switch (op.kind) {
    case Kind::kWrite:
      // The range is half open: 3 bytes at offset 4 print as [4, 7).
      return "write " + name + " [" + std::to_string(op.offset) + ", " +
             std::to_string(op.offset + std::ssize(op.bytes)) + ")";
    case Kind::kTruncate:
      return "truncate " + name + " to " + std::to_string(op.length);
    case Kind::kFlush:
      return "flush " + name;
    case Kind::kCreate:
      return "create " + name;
    case Kind::kRename:
      return "rename " + name + " to " + op.to.generic_string();
    case Kind::kLink:
      return "link " + name + " to " + op.to.generic_string();
    case Kind::kRemove:
      return "remove " + name;
    case Kind::kFlushDirectory:
      break;
  }
  return "flush folder " + name;
}

// An open file holds the inode, not the name, so it goes on working after its name is renamed,
// replaced or removed; those calls leave the node in place. `name_` stays the name it was opened
// under, and is what the log shows and what injected faults and FailReads are matched against. It
// refers to the file system, which must outlive it.
class RecordingFileSystem::OpenFile final : public File {
 public:
  OpenFile(RecordingFileSystem& files, std::uint64_t inode, std::filesystem::path name,
           Access access)
      : files_(files), inode_(inode), name_(std::move(name)), access_(access) {}
  ~OpenFile() override { Close(); }
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;

  FileError Length(std::int64_t& length) const override {
    if (!open_) {
      return Closed();
    }
    length = std::ssize(node().bytes);
    return {};
  }

  FileError Stamp(FileStamp& stamp) const override {
    if (!open_) {
      return Closed();
    }
    stamp = {std::ssize(node().bytes), node().modified};
    return {};
  }

  FileError Identity(FileIdentity& identity) const override {
    if (!open_) {
      return Closed();
    }
    // All files share one device number, so two identities differ by inode alone, and two names of
    // one file compare equal.
    identity = {kDevice, inode_};
    return {};
  }

  FileError LockForRun() override {
    if (!open_) {
      return Closed();
    }
    // The lock belongs to this handle, not to the name: locking again through it succeeds, while a
    // second handle on the same file gets kInUse until the first closes.
    if (node().lockedBy != nullptr && node().lockedBy != this) {
      return {FileErrorKind::kInUse, kLockedByOther};
    }
    node().lockedBy = this;
    return {};
  }

  FileError ReadAt(std::int64_t offset, std::uint8_t* dst, std::size_t n,
                   std::size_t& got) const override {
    got = 0;
    if (!open_) {
      return Closed();
    }
    if (offset < 0) {
      return Invalid();
    }
    if (std::ranges::find(files_.unreadable_, name_) != files_.unreadable_.end()) {
      return {FileErrorKind::kIoError, "Input/output error"};
    }
    const std::vector<std::uint8_t>& bytes = node().bytes;
    // Reading at or past the end is no error and gives 0 bytes. Of a 10-byte file, 4 bytes asked
    // at offset 8 give 2.
    if (offset < std::ssize(bytes)) {
      got = std::min(n, static_cast<std::size_t>(std::ssize(bytes) - offset));
      std::copy_n(bytes.begin() + offset, got, dst);
    }
    return {};
  }

  FileError WriteAt(std::int64_t offset, const std::uint8_t* src, std::size_t n) override {
    if (FileError e = Writable(); !e.ok()) {
      return e;
    }
    if (offset < 0) {
      return Invalid();
    }
    FileError e;
    // An injected failure still writes the first half and logs it, like a disk that fills up
    // midway: of 5 bytes 2 are written, of 1 byte none. The error is returned at the end all the
    // same.
    if (files_.Fails(Kind::kWrite, name_, e)) {
      n /= 2;
    }
    if (n > 0) {
      std::vector<std::uint8_t>& bytes = node().bytes;
      const std::size_t end = static_cast<std::size_t>(offset) + n;
      // Never shrinks the file; a write beyond the end fills the gap with zeros.
      bytes.resize(std::max(bytes.size(), end));
      std::copy_n(src, n, bytes.begin() + offset);
      // The clock advances with each change, so the stamp differs even when the size does not.
      node().modified = ++files_.clock_;
      Operation op = Op(Kind::kWrite, inode_, name_);
      op.offset = offset;
      op.bytes.assign(src, src + n);
      files_.log_.push_back(std::move(op));
    }
    return e;
  }

  FileError Flush() override {
    if (!open_) {
      return Closed();
    }
    // A failed flush is not logged, so the writes before it still count as unflushed in a crash.
    if (FileError e; files_.Fails(Kind::kFlush, name_, e)) {
      return e;
    }
    // Logged by inode, so it covers earlier writes made through other handles or names of the same
    // file.
    files_.log_.push_back(Op(Kind::kFlush, inode_, name_));
    return {};
  }

  FileError Truncate(std::int64_t length) override {
    if (FileError e = Writable(); !e.ok()) {
      return e;
    }
    if (length < 0) {
      return Invalid();
    }
    // Unlike a failed write, a failed truncation changes nothing.
    if (FileError e; files_.Fails(Kind::kTruncate, name_, e)) {
      return e;
    }
    // A length beyond the end extends the file with zeros.
    node().bytes.resize(static_cast<std::size_t>(length));
    node().modified = ++files_.clock_;
    Operation op = Op(Kind::kTruncate, inode_, name_);
    op.length = length;
    files_.log_.push_back(std::move(op));
    return {};
  }

  FileError Close() override {
    // Only this handle's own lock is released. A second Close, such as the destructor's after an
    // explicit one, does nothing.
    if (open_ && node().lockedBy == this) {
      node().lockedBy = nullptr;
    }
    open_ = false;
    return {};
  }

 private:
  Node& node() const { return files_.nodes_.at(inode_); }

  FileError Writable() const {
    if (!open_) {
      return Closed();
    }
    if (access_ != Access::kReadWrite) {
      return {FileErrorKind::kNoAccess, "opened for reading only"};
    }
    return {};
  }

  RecordingFileSystem& files_;
  std::uint64_t inode_;
  std::filesystem::path name_;
  Access access_;
  bool open_ = true;
};

RecordingFileSystem::RecordingFileSystem(DiskState start) {
  for (const auto& [name, file] : start.names) {
    start_.names[Key(name)] = file;
  }
  for (auto& [inode, bytes] : start.files) {
    // Copied first and moved into start_ after, so the live node and the base for replays each
    // have their own bytes.
    nodes_[inode].bytes = bytes;
    start_.files[inode] = std::move(bytes);
    // Keeps new inodes above those given; a start with files 1 and 4 hands out 5 next.
    nextInode_ = std::max(nextInode_, inode + 1);
  }
  names_ = start_.names;
  start_.inTheMaking = start.inTheMaking;
  inTheMaking_ = start.inTheMaking;
}

bool RecordingFileSystem::InTheMaking(const std::filesystem::path& path) {
  const auto named = names_.find(Key(path));
  // The mark belongs to the inode, so a rename keeps it, but a second name made by Link turns the
  // answer to false while both names exist.
  return named != names_.end() && inTheMaking_.contains(named->second) &&
         std::count_if(names_.begin(), names_.end(),
                       [&named](const auto& n) { return n.second == named->second; }) == 1;
}

void RecordingFileSystem::FailReads(const std::filesystem::path& name) {
  unreadable_.push_back(Key(name));
}

// Counts one attempt against each fault of this kind and name, and fails on exactly the nth: with
// nth 2 the first attempt passes, the second fails and the third passes. It must therefore be
// called once per operation, after the checks that could refuse it. `name` must already have gone
// through Key.
bool RecordingFileSystem::Fails(Kind kind, const std::filesystem::path& name, FileError& error) {
  bool fails = false;
  // The loop goes on after a hit so that the other matching faults count this attempt too.
  for (auto& [fault, seen] : faults_) {
    if (fault.kind == kind && Key(fault.name) == name && ++seen == fault.nth) {
      error = {fault.error, "injected failure"};
      fails = true;
    }
  }
  return fails;
}

// Folders are not stored: one exists as long as some file's name lies below it, and goes with the
// last of them. Only "." is there from the start.
bool RecordingFileSystem::IsFolder(const std::filesystem::path& path) const {
  if (path == ".") {
    return true;
  }
  for (const auto& entry : names_) {
    for (std::filesystem::path up = entry.first.parent_path(); !up.empty(); up = up.parent_path()) {
      if (up == path) {
        return true;
      }
      // The root is its own parent, so without this the climb would not end.
      if (up == up.parent_path()) {
        break;  // the root
      }
    }
  }
  return false;
}

FileError RecordingFileSystem::Open(const std::filesystem::path& path, Access access,
                                    Creation creation, std::unique_ptr<File>& out) {
  // Leaves `out` null on each path that returns an error.
  out.reset();
  const bool inTheMaking = creation == Creation::kCreateNewPrivate;
  if (inTheMaking) {
    creation = Creation::kCreateNew;  // no other users here
  }
  const std::filesystem::path key = Key(path);
  const auto named = names_.find(key);
  // Checked before the folder test below, so creating a new file over a folder reports kExists,
  // not kNotRegularFile.
  if (creation == Creation::kCreateNew && (named != names_.end() || IsFolder(key))) {
    return {FileErrorKind::kExists, "File exists"};
  }
  if (IsFolder(key)) {
    return IsDirectory();
  }
  std::uint64_t inode = 0;
  if (named != names_.end()) {
    inode = named->second;
  } else if (creation == Creation::kMustExist) {
    return NotFound();
  } else {
    // Reached only when a file is really to be made, so opening an existing one does not use up an
    // injected creation failure. Such an opening is not logged either, and leaves the contents
    // alone.
    if (FileError e; Fails(Kind::kCreate, key, e)) {
      return e;
    }
    inode = nextInode_++;
    nodes_[inode].modified = ++clock_;
    names_[key] = inode;
    if (inTheMaking) {
      inTheMaking_.insert(inode);
    }
    log_.push_back(Op(Kind::kCreate, inode, key));
  }
  out = std::make_unique<OpenFile>(*this, inode, key, access);
  return {};
}

FileError RecordingFileSystem::IdentityOf(const std::filesystem::path& path,
                                          FileIdentity& identity) {
  const std::filesystem::path key = Key(path);
  const auto named = names_.find(key);
  if (named == names_.end()) {
    return IsFolder(key) ? IsDirectory() : NotFound();
  }
  identity = {kDevice, named->second};
  return {};
}

bool RecordingFileSystem::Exists(const std::filesystem::path& path) {
  const std::filesystem::path key = Key(path);
  return names_.contains(key) || IsFolder(key);
}

FileError RecordingFileSystem::Rename(const std::filesystem::path& from,
                                      const std::filesystem::path& to) {
  const std::filesystem::path source = Key(from);
  const std::filesystem::path target = Key(to);
  const auto named = names_.find(source);
  if (named == names_.end()) {
    return IsFolder(source) ? IsDirectory() : NotFound();
  }
  if (IsFolder(target)) {
    return IsDirectory();
  }
  if (FileError e; Fails(Kind::kRename, source, e)) {
    return e;
  }
  const auto replaced = names_.find(target);
  // As with POSIX rename, both names stay. Nothing changed, so nothing is logged.
  if (replaced != names_.end() && replaced->second == named->second) {
    return {};  // two names of one file: nothing to do
  }
  // Taken before the erase, which invalidates `named`.
  const std::uint64_t inode = named->second;
  names_.erase(named);
  names_[target] = inode;
  log_.push_back(Op(Kind::kRename, 0, source, target));
  return {};
}

FileError RecordingFileSystem::Link(const std::filesystem::path& from,
                                    const std::filesystem::path& to) {
  const std::filesystem::path source = Key(from);
  const std::filesystem::path target = Key(to);
  const auto named = names_.find(source);
  if (named == names_.end()) {
    return IsFolder(source) ? IsDirectory() : NotFound();
  }
  if (names_.contains(target) || IsFolder(target)) {
    return {FileErrorKind::kExists, "File exists"};
  }
  if (FileError e; Fails(Kind::kLink, source, e)) {
    return e;
  }
  names_[target] = named->second;
  log_.push_back(Op(Kind::kLink, 0, source, target));
  return {};
}

FileError RecordingFileSystem::Remove(const std::filesystem::path& path) {
  const std::filesystem::path key = Key(path);
  const auto named = names_.find(key);
  if (named == names_.end()) {
    return IsFolder(key) ? IsDirectory() : NotFound();
  }
  if (FileError e; Fails(Kind::kRemove, key, e)) {
    return e;
  }
  // Only the name goes. The node stays for handles still open, and Current no longer shows the
  // file once its last name is gone.
  names_.erase(named);
  log_.push_back(Op(Kind::kRemove, 0, key));
  return {};
}

FileError RecordingFileSystem::FlushDirectory(const std::filesystem::path& dir) {
  // Logged in the normal spelling, because ForEachCrashState compares it with the folders of the
  // changed names. The folder need not exist.
  const std::filesystem::path key = Key(dir);
  if (FileError e; Fails(Kind::kFlushDirectory, key, e)) {
    return e;
  }
  log_.push_back(Op(Kind::kFlushDirectory, 0, key));
  return {};
}

void RecordingFileSystem::Inject(Fault fault) {
  faults_.emplace_back(std::move(fault), 0);
}

DiskState RecordingFileSystem::Current() const {
  DiskState disk;
  disk.names = names_;
  disk.inTheMaking = inTheMaking_;
  // Goes by names, so files without one are left out, and a file with two names is stored once.
  for (const auto& [name, inode] : names_) {
    disk.files[inode] = nodes_.at(inode).bytes;
  }
  return disk;
}

// Replays the first `ops` operations. `durable` has one entry per operation; `kept` has one only
// per unflushed write or truncation, in log order, with a flag per sector. Of the unflushed name
// changes the first `prefix` are applied and the later ones dropped, so they survive in order,
// whereas writes may survive in any combination.
DiskState RecordingFileSystem::CrashState(std::size_t ops, const std::vector<bool>& durable,
                                          const std::vector<std::vector<bool>>& kept,
                                          std::size_t prefix) const {
  DiskState disk = start_;
  disk.inTheMaking = inTheMaking_;  // what a file was made as is known from its creation on
  disk.how =
      "crash after operation " + std::to_string(ops) + " of " + std::to_string(log_.size()) + ":";
  std::size_t write = 0;
  std::size_t nameChange = 0;
  for (std::size_t i = 0; i < ops; ++i) {
    const Operation& op = log_[i];
    const std::string step = "\n  " + std::to_string(i + 1) + ". " + Describe(op);
    if (durable[i]) {
      disk.how +=
          step + (op.kind == Kind::kFlush || op.kind == Kind::kFlushDirectory ? "" : ", flushed");
    } else if (IsNameChange(op.kind)) {
      // The text is built before the counters move on below, so both places judge the operation by
      // the same number.
      disk.how += step + (nameChange < prefix ? ", not flushed, kept" : ", not flushed, dropped");
    } else {
      disk.how += step + ", not flushed, " + Fate(kept[write]);
    }
    if (IsNameChange(op.kind)) {
      // The counter moves only for unflushed changes, as `||` stops at a durable one. With prefix
      // 1 and two of them, 0 < 1 keeps the first and 1 < 1 drops the second.
      if (durable[i] || nameChange++ < prefix) {
        ApplyName(op, disk);
      }
    } else if (op.kind == Kind::kWrite) {
      // This may make an entry for a file whose creation was dropped; the cleanup at the end
      // removes it. `write` advances only for unflushed operations, which keeps it in step with
      // the list ForEachCrashState built.
      ApplyWrite(op, durable[i] ? nullptr : &kept[write++], disk.files[op.file]);
    } else if (op.kind == Kind::kTruncate) {
      if (durable[i] || kept[write++][0]) {
        disk.files[op.file].resize(static_cast<std::size_t>(op.length));
      }
    }
  }
  // A file that no surviving name leads to cannot be reached after the crash, so its contents are
  // dropped.
  std::erase_if(disk.files, [&disk](const auto& file) {
    return std::none_of(disk.names.begin(), disk.names.end(),
                        [&file](const auto& name) { return name.second == file.first; });
  });
  return disk;
}

// Calls `visit` once per crash state and returns the number of calls. The crash comes after the
// first `ops` operations, and a larger number means the whole log.
std::size_t RecordingFileSystem::ForEachCrashState(
    std::size_t ops, const Sampling& sampling,
    const std::function<void(const DiskState&)>& visit) const {
  ops = std::min(ops, log_.size());
  // Which operations are on the disk for sure: a file's writes followed by its flush, a
  // name change followed by the flush of its folders.
  std::vector<bool> durable(ops, true);
  std::vector<std::size_t> sectors;  // of each unflushed write or truncation
  std::size_t nameChanges = 0;       // not flushed
  for (std::size_t i = 0; i < ops; ++i) {
    const Operation& op = log_[i];
    const auto later = log_.begin() + static_cast<std::ptrdiff_t>(i + 1);
    const auto end = log_.begin() + static_cast<std::ptrdiff_t>(ops);
    if (op.kind == Kind::kWrite || op.kind == Kind::kTruncate) {
      // Only a flush after the write and before the crash point counts; one later in the log has
      // not happened yet.
      durable[i] = std::any_of(later, end, [&op](const Operation& o) {
        return o.kind == Kind::kFlush && o.file == op.file;
      });
      if (!durable[i]) {
        sectors.push_back(SectorCount(op));
      }
    } else if (IsNameChange(op.kind)) {
      for (const std::filesystem::path& folder : FoldersOf(op)) {
        // Starts from true and stays so only if each folder concerned is flushed later.
        durable[i] = durable[i] && std::any_of(later, end, [&folder](const Operation& o) {
                       return o.kind == Kind::kFlushDirectory && o.name == folder;
                     });
      }
      nameChanges += durable[i] ? 0 : 1;
    }
  }

  std::vector<std::vector<bool>> kept(sectors.size());
  for (std::size_t w = 0; w < sectors.size(); ++w) {
    kept[w].resize(sectors[w]);
  }
  // Every combination, when there are few enough.
  std::uint64_t total = nameChanges + 1;
  for (const std::size_t n : sectors) {
    // Each sector doubles the count: one unflushed name change and writes of 2 and 1 sectors give
    // 2 << 2 << 1 = 16. Past the limit the total is pinned at limit + 1 and stays there. The test
    // for 32 sectors keeps the shift within 64 bits for limits below 2^32.
    total = n >= 32 || total > sampling.limit ? sampling.limit + 1 : total << n;
  }
  if (total <= sampling.limit) {
    for (std::uint64_t index = 0; index < total; ++index) {
      // The index is split in two: the remainder gives the prefix, the quotient one bit per
      // sector, lowest first. With one name change, index 5 gives prefix 1 and quotient 2, so the
      // first sector is dropped, the second kept and the rest dropped. With nothing unflushed
      // there is a single state.
      std::uint64_t rest = index / (nameChanges + 1);
      for (std::vector<bool>& write : kept) {
        for (std::size_t s = 0; s < write.size(); ++s, rest >>= 1) {
          write[s] = (rest & 1) != 0;
        }
      }
      visit(CrashState(ops, durable, kept, index % (nameChanges + 1)));
    }
    return static_cast<std::size_t>(total);
  }
  // Else a sample: all kept, none kept, then each write kept, dropped or torn at random.
  std::mt19937_64 random(sampling.seed);
  for (std::size_t n = 0; n < sampling.limit; ++n) {
    // Together with the fate below, round 0 keeps all name changes and writes, and round 1 drops
    // them all. From round 2 on, the prefix is drawn at random.
    std::size_t prefix = n == 0 ? nameChanges : 0;
    for (std::vector<bool>& write : kept) {
      const std::uint64_t fate = n < 2 ? n : random() % 3;
      for (std::size_t s = 0; s < write.size(); ++s) {
        // Fate 0 keeps the write, 1 drops it and 2 tosses a coin for each sector, which can also
        // come out as all or none. States may repeat in a sample.
        write[s] = fate == 0 || (fate == 2 && random() % 2 == 0);
      }
    }
    if (n >= 2) {
      prefix = static_cast<std::size_t>(random() % (nameChanges + 1));
    }
    visit(CrashState(ops, durable, kept, prefix));
  }
  return sampling.limit;
}

}  // namespace gau::test
