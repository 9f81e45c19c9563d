// What the file layer's interface does the same on every system.
#include "shared/file/file_system.h"

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#else
#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>
#endif

#include <algorithm>
#include <system_error>

#include "shared/file/directory.h"
#include "shared/file/path_folder.h"

namespace gau {

// Gives the file layer its common defaults, a Folder that works by joining paths, and the checks
// that come before a file is written. ResolveForWriting turns a path into a folder and a name by
// following links itself, one at a time. WaitingForRunLock then repeats a caller's attempt while a
// lock is in the way, and gives up early once a live run is seen to hold it. The ownership checks
// return a text saying what is wrong, empty where nothing is.
FileError File::Map(std::int64_t, std::size_t, Paging, FileImage&) const {
  return {FileErrorKind::kIoError, "this file is not mapped"};
}

// A file that cannot count its hard links reports one, so the checks for more than one name let it
// pass.
FileError File::Names(std::uint64_t& count) const {
  count = 1;
  return {};
}

FileError File::Owner(FileOwner& owner) const {
  owner = {};
  return {};
}

FileError File::TakeAccessOf(const File&) {
  return {};
}

std::filesystem::path Folder::PathOf(const std::filesystem::path& name) const {
  // A name in the current folder stays bare, "x.gau" and not "./x.gau".
  return Path() == "." ? name : Path() / name;
}

bool Folder::InTheMaking(const std::filesystem::path&) {
  return false;
}

// The list is complete or empty: a failure of the walk itself clears what was gathered, while a
// failure on one entry is noted in that entry and the walk goes on.
FileError Folder::List(std::vector<FolderEntry>& entries) {
  entries.clear();
  std::error_code ec;
  std::filesystem::directory_iterator it(Path(), ec);
  for (const std::filesystem::directory_iterator end; !ec && it != end; it.increment(ec)) {
    FolderEntry& entry = entries.emplace_back();
    entry.name = it->path().filename();
    std::error_code typeError;
    // The entry itself is looked at, not what a link leads to, so that a link to a folder is told
    // apart from a folder. The tests after it follow the link, so a link to a regular file counts
    // as a file.
    const std::filesystem::file_status own = it->symlink_status(typeError);
    if (!typeError && std::filesystem::is_directory(own)) {
      entry.kind = FolderEntry::Kind::kFolder;
    } else if (!typeError && std::filesystem::is_symlink(own) && it->is_directory(typeError)) {
      entry.kind = FolderEntry::Kind::kLinkToFolder;
    } else if (!typeError && it->is_regular_file(typeError)) {
      entry.kind = FolderEntry::Kind::kFile;
    }
    // A link whose target cannot be looked up, such as a dangling one, keeps the kind a new entry
    // starts with. Only an entry that is not known to be a link becomes kUnknown.
    if (typeError && !std::filesystem::is_symlink(own)) {
      entry.kind = FolderEntry::Kind::kUnknown;
      entry.why = typeError.message();
    }
  }
  if (ec) {
    entries.clear();
    return {FileErrorKind::kIoError, ec.message()};
  }
  return {};
}

namespace {

#ifndef _WIN32
// The fields of the line of `file` (/etc/passwd, /etc/group) whose field `key` is `value`.
std::vector<std::string> EntryOf(const char* file, std::size_t key, const std::string& value) {
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);) {
    std::vector<std::string> fields;
    std::istringstream split(line);
    // An empty last field is not produced: "video:x:44:" gives three fields, not four. Callers
    // must check the size before they index.
    for (std::string field; std::getline(split, field, ':');) {
      fields.push_back(field);
    }
    if (fields.size() > key && fields[key] == value) {
      return fields;
    }
  }
  return {};
}

// Whether `user` is a member of `group`, as its own group or one of its others, as the
// system's files of users and groups say. They are read rather than asked of the name
// service, which a static program cannot load; a user known only there counts as no member.
bool InGroup(std::uint32_t user, std::uint32_t group) {
  const std::vector<std::string> account = EntryOf("/etc/passwd", 2, std::to_string(user));
  if (account.size() < 4) {
    return false;
  }
  // A user's main group stands in the account's fourth field and is often not repeated in the
  // group's member list, so it is compared first.
  if (account[3] == std::to_string(group)) {
    return true;
  }
  const std::vector<std::string> entry = EntryOf("/etc/group", 2, std::to_string(group));
  // Three fields are what a group without listed members gives, so this is an ordinary answer and
  // not only a malformed line.
  if (entry.size() < 4) {
    return false;
  }
  std::istringstream members(entry[3]);
  for (std::string member; std::getline(members, member, ',');) {
    if (member == account[0]) {
      return true;
    }
  }
  return false;
}
#endif

}  // namespace

FileError PathFolder::Open(const std::filesystem::path& name, Access access, Creation creation,
                           std::unique_ptr<File>& out) {
  return files_.Open(PathOf(name), access, creation, out);
}

FileError PathFolder::IdentityOf(const std::filesystem::path& name, FileIdentity& identity) {
  return files_.IdentityOf(PathOf(name), identity);
}

bool PathFolder::InTheMaking(const std::filesystem::path& name) {
  return files_.InTheMaking(PathOf(name));
}

bool PathFolder::Exists(const std::filesystem::path& name) {
  return files_.Exists(PathOf(name));
}

// A missing name, a file system that is not the native one and a link that cannot be read all give
// false. `owner` is only reset here, not filled in from the link.
bool PathFolder::IsLink(const std::filesystem::path& name, std::filesystem::path& target,
                        FileOwner& owner) {
  owner = {};
  if (!IsNativeFileSystem(files_)) {
    return false;
  }
  std::error_code ec;
  if (!std::filesystem::is_symlink(std::filesystem::symlink_status(PathOf(name), ec))) {
    return false;
  }
  target = std::filesystem::read_symlink(PathOf(name), ec);
  return !ec;
}

FileError PathFolder::Rename(const std::filesystem::path& from, const std::filesystem::path& to) {
  return files_.Rename(PathOf(from), PathOf(to));
}

FileError PathFolder::Link(const std::filesystem::path& from, const std::filesystem::path& to) {
  return files_.Link(PathOf(from), PathOf(to));
}

FileError PathFolder::Remove(const std::filesystem::path& name) {
  return files_.Remove(PathOf(name));
}

FileError PathFolder::Flush() {
  return files_.FlushDirectory(dir_);
}

// No identity is expected of a folder reached by name, hence the null pointer.
FileError PathFolder::OpenFolder(const std::filesystem::path& name, std::unique_ptr<Folder>& out) {
  return files_.OpenFolder(dir_ / name, nullptr, out);
}

// In doubt the answer is yes: an unknown owner counts as able to write. So does the file's own
// owner whatever the mode, as an owner can change it. With mode 0664 the group bit (0020) is set
// and membership decides; with 0644 it is not, and other users get no.
bool CouldWrite(std::uint32_t user, const FileOwner& file) {
  if (!file.known || user == 0 || user == file.user || (file.mode & 0002) != 0) {
    return true;
  }
#ifdef _WIN32
  return false;
#else
  return (file.mode & 0020) != 0 && InGroup(user, file.group);
#endif
}

std::string OwnerText(const FileOwner& owner) {
  return "user " + (owner.account.empty() ? std::to_string(owner.user) : owner.account);
}

// A maker other than the running user is accepted if that user could write the file anyway, since
// the made file then gives them nothing new. The link count is looked at only after the owner has
// passed.
std::string WhyNotTrusted(std::uint32_t running, const FileOwner& maker, std::uint64_t names,
                          const FileOwner& file) {
  if (maker.known && maker.user != running && !CouldWrite(maker.user, file)) {
    return "it belongs to " + OwnerText(maker) + ", who may not write the file";
  }
  if (names > 1) {
    return "it has " + std::to_string(names) + " names (hard links)";
  }
  return {};
}

// `made` is the file being judged and `file` the owner record it is measured against. An owner or
// link count that cannot be read is itself a reason, so a failed look-up never passes as no
// objection.
std::string Distrust(FileSystem& files, const File& made, const FileOwner& file) {
  FileOwner maker;
  std::uint64_t names = 1;
  if (!made.Owner(maker).ok() || !made.Names(names).ok()) {
    return "its owner cannot be read";
  }
  return WhyNotTrusted(files.User(), maker, names, file);
}

FileError FileSystem::OpenFolder(const std::filesystem::path& dir, const FileIdentity*,
                                 std::unique_ptr<Folder>& out) {
  out = std::make_unique<PathFolder>(*this, dir);
  return {};
}

// On success `folder` and `name` stand for the end of the chain, which need not exist yet. If
// a/g.gau links to ../b/x.gau, the second round works on a/../b/x.gau and gives the folder a/../b
// and the name x.gau. After an error both may hold values from a round part way.
FileError ResolveForWriting(FileSystem& files, const std::filesystem::path& named,
                            const FileIdentity* expectedFolder, std::unique_ptr<Folder>& folder,
                            std::filesystem::path& name) {
  std::filesystem::path at = named;
  // As many links as the system follows itself (ELOOP beyond).
  for (int hops = 0; hops < 40; ++hops) {
    name = at.filename();
    // A path that ends in a separator has an empty file name, so it is refused here as well.
    if (name.empty() || name == "." || name == "..") {
      return {FileErrorKind::kNotRegularFile, "it is a directory"};
    }
    // The expected identity belongs to the folder the caller named; a link may lead to another
    // one, so later rounds expect none.
    if (FileError e = files.OpenFolder(FolderOf(at), hops == 0 ? expectedFolder : nullptr, folder);
        !e.ok()) {
      return e;
    }
    std::filesystem::path target;
    FileOwner linkOwner;
    if (!folder->IsLink(name, target, linkOwner)) {
      return {};
    }
    const FileOwner folderOwner = folder->Owner();
    // The folder's owner is compared only where it is known, as the user number of an unfilled
    // record means nothing.
    if (linkOwner.known && linkOwner.user != files.User() && linkOwner.user != 0 &&
        !(folderOwner.known && linkOwner.user == folderOwner.user)) {
      return {FileErrorKind::kNoAccess,
              DisplayName(at) + " is a symbolic link made by another user (" +
                  OwnerText(linkOwner) +
                  "), and a link is followed only when it is the user's own, root's or the "
                  "folder owner's; replace it by the file itself"};
    }
    // A relative target counts from the folder of the link, as the system reads it, not from the
    // current folder.
    at = target.is_absolute() ? target : FolderOf(at) / target;
  }
  // Links that lead round in a circle end here too, after 40 rounds.
  return {FileErrorKind::kNoAccess, DisplayName(named) + ": too many levels of symbolic links"};
}

std::string AnotherRunText(std::int64_t process) {
  return "another run" + (process > 0 ? " (process " + std::to_string(process) + ")" : "") +
         " is patching it; not tinted again";
}

std::string AnotherRunInFolderText(std::int64_t process) {
  return "another run" + (process > 0 ? " (process " + std::to_string(process) + ")" : "") +
         " is patching files in its folder; not tinted again";
}

namespace {

// Each round looks the lock up first and makes the attempt only if no run, live or ended, is seen
// to hold it. A live run is refused at once, as it may take long; the lock of an ended run, or of
// a holder that cannot be told, is waited for up to kRunLockWaitMs.
FileError WaitingForLock(const std::function<bool(FileIdentity&)>& identify,
                         const std::function<FileError()>& attempt,
                         std::string (*refusal)(std::int64_t)) {
  // The pauses are counted rather than a clock read: the attempts between them take little.
  int pause = 2;
  // Pauses double up to 50 ms: 2, 4, 8, 16, 32, 50, 50, so `waited` goes 2, 6, 14, 30, 62, 112.
  for (int waited = 0;; waited += pause, pause = std::min(pause * 2, 50)) {
    FileIdentity identity;
    const bool named = identify(identity);
    std::int64_t process = 0;
    RunLockNow now = named ? LookAtRunLock(identity, false, process) : RunLockNow::kNotKnown;
    if (now == RunLockNow::kLiveRun) {
      return {FileErrorKind::kInUse, refusal(process)};
    }
    // While an ended run's lock is still listed the attempt is skipped, and the loop only pauses
    // and looks again.
    if (now != RunLockNow::kEndedRun) {
      FileError e = attempt();
      // Success and every other error go straight back to the caller; only the lock's own refusal,
      // told by kind and reason together, is tried again.
      if (e.kind != FileErrorKind::kInUse || e.reason != kLockedByOther) {
        return e;
      }
#ifdef _WIN32
      // With no table to tell a live run from an ended one, a held lock is refused without waiting
      // and no process is named.
      return {FileErrorKind::kInUse, refusal(0)};
#else
      // Taken since the look, or named in the table by the device below an overlay or FUSE
      // mount: the inode number alone tells.
      if (named) {
        now = LookAtRunLock(identity, true, process);
        if (now == RunLockNow::kLiveRun) {
          return {FileErrorKind::kInUse, refusal(process)};
        }
      }
#endif
    }
    if (waited >= kRunLockWaitMs) {
      return {FileErrorKind::kInUse, std::string(kLockedByOther) + "; waited " +
                                         std::to_string(kRunLockWaitMs / 1000) + " seconds for it"};
    }
    // The last pause is cut to what is left, so `waited` lands on the limit exactly and one more
    // round runs before giving up. Were the limit 100, the pause after 62 would be 38 and not 50.
    pause = std::min(pause, kRunLockWaitMs - waited);
#ifdef _WIN32
    ::Sleep(static_cast<DWORD>(pause));  // libstdc++'s sleep_for needs more than XP has
#else
    std::this_thread::sleep_for(std::chrono::milliseconds(pause));
#endif
  }
}

}  // namespace

FileError WaitingForRunLock(Folder& folder, const std::filesystem::path& name,
                            const std::function<FileError()>& attempt) {
  return WaitingForLock(
      [&](FileIdentity& identity) {
#ifdef _WIN32
        // No table of locks to look the file up in.
        static_cast<void>(folder), static_cast<void>(name), static_cast<void>(identity);
        return false;
#else
        // Looked up anew each round, because the name may have come to stand for another file
        // during a pause.
        return folder.IdentityOf(name, identity).ok();
#endif
      },
      attempt, AnotherRunText);
}

// For a caller that already has the identity: it stays the same in all rounds, and `refusal` picks
// the wording for a live run.
FileError WaitingForRunLock(const FileIdentity& identity, const std::function<FileError()>& attempt,
                            std::string (*refusal)(std::int64_t)) {
  return WaitingForLock(
      [&](FileIdentity& named) {
        named = identity;
        return true;
      },
      attempt, refusal);
}

FileError CheckSingleName(const File& file) {
  std::uint64_t names = 1;
  // A count that cannot be read is passed on as an error, not taken for one name.
  if (FileError e = file.Names(names); !e.ok()) {
    return e;
  }
  if (names > 1) {
    return {FileErrorKind::kNoAccess,
            "it has " + std::to_string(names) +
                " names (hard links), and what an interrupted run leaves would be found from "
                "this one alone; give it a name of its own (copy it) and try again"};
  }
  return {};
}

// A failure does not stop the loop, so the files after it are still flushed; the first error is
// the one returned.
FileError FileSystem::FlushTogether(std::span<File* const> files) {
  FileError first;
  for (File* file : files) {
    if (FileError e = file->Flush(); !e.ok() && first.ok()) {
      first = std::move(e);
    }
  }
  return first;
}

// One empty entry per file, in the order given: callers match holders to files by position, and
// RefuseIfHeld takes the front one without checking the size.
std::vector<std::optional<FileHolder>> FileSystem::HoldersOf(std::span<File* const> files) {
  return std::vector<std::optional<FileHolder>>(files.size());
}

std::string HeldByText(const FileHolder& holder) {
  // Process 0 marks a holder that cannot be named, so InUseBy also leaves out its advice to close
  // the simulator.
  if (holder.process == 0) {
    return "in use by a program of another user";
  }
  return "in use by " + holder.program + " (process " + std::to_string(holder.process) + ")";
}

std::string InUseBy(const FileHolder& holder) {
  if (holder.process == 0) {
    return HeldByText(holder);
  }
  return HeldByText(holder) + "; close the simulator and try again";
}

FileError RefuseIfHeld(FileSystem& files, File& file) {
  File* const one[] = {&file};
  if (const std::optional<FileHolder> holder = files.HoldersOf(one).front()) {
    return {FileErrorKind::kInUse, InUseBy(*holder)};
  }
  return {};
}

// A bare name gives ".", which Folder::PathOf drops again when it joins the two.
std::filesystem::path FolderOf(const std::filesystem::path& path) {
  const std::filesystem::path parent = path.parent_path();
  return parent.empty() ? std::filesystem::path(".") : parent;
}

}  // namespace gau
