// A writing command's folders, each locked once for the command and the decision kept.
#include "shared/undo/held_folders.h"

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#else
#include <mutex>
#endif

namespace gau {

// GCC's win32 thread model has no std::mutex.
#ifdef _WIN32
struct HeldFolders::Guard {
  Guard() { ::InitializeCriticalSection(&section); }
  ~Guard() { ::DeleteCriticalSection(&section); }
  void lock() { ::EnterCriticalSection(&section); }
  void unlock() { ::LeaveCriticalSection(&section); }
  CRITICAL_SECTION section;
};
#else
struct HeldFolders::Guard : std::mutex {};
#endif

namespace {

class Locked {
 public:
  explicit Locked(HeldFolders::Guard& guard) : guard_(guard) { guard_.lock(); }
  ~Locked() { guard_.unlock(); }
  Locked(const Locked&) = delete;
  Locked& operator=(const Locked&) = delete;

 private:
  HeldFolders::Guard& guard_;
};

}  // namespace

HeldFolders::HeldFolders() : guard_(std::make_unique<Guard>()) {}
HeldFolders::~HeldFolders() = default;

FileError HeldFolders::Hold(FileSystem& files, const std::filesystem::path& dir,
                            const std::optional<FileIdentity>& expected) {
  std::unique_ptr<Folder> folder;
  if (!files.OpenFolder(dir, expected ? &*expected : nullptr, folder).ok()) {
    return {};  // the run that opens its files reports what is wrong with it
  }
  return Hold(files, *folder, &folder);
}

FileError HeldFolders::Hold(FileSystem& files, Folder& folder) {
  return Hold(files, folder, nullptr);
}

FileError HeldFolders::Hold(FileSystem& files, Folder& folder, std::unique_ptr<Folder>* own) {
  const Locked locked(*guard_);
  FileIdentity identity = folder.Identity();
  if (identity == FileIdentity{}) {
    // A folder that does not know its identity (Windows) has it looked up once for each name,
    // not for each file of a batch.
    const auto [at, added] = named_.try_emplace(folder.Path());
    if (added && !folder.LockIdentity(at->second).ok()) {
      named_.erase(at);
      return {};
    }
    identity = at->second;
  }
  const auto known = decided_.find(identity);
  if (known != decided_.end()) {
    return known->second;
  }
  return decided_[identity] = Decide(files, folder, identity, own);
}

FileError HeldFolders::Decide(FileSystem& files, Folder& folder, const FileIdentity& identity,
                              std::unique_ptr<Folder>* own) {
  if (held_.size() >= FolderLocksAtMost()) {
    return {};
  }
  // A folder object that stays open as long as the command: the one a file came through
  // closes with its batch.
  std::unique_ptr<Folder> kept;
  if (own != nullptr) {
    kept = std::move(*own);
  } else if (!files.OpenFolder(folder.Path(), &identity, kept).ok()) {
    return {};
  }
  FileError e = WaitingForRunLock(
      identity, [&] { return kept->LockForRun(); }, AnotherRunInFolderText);
  if (e.ok()) {
    held_.push_back(std::move(kept));
    return {};
  }
  return e.kind == FileErrorKind::kInUse ? e : FileError{};
}

}  // namespace gau
