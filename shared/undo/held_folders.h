// The folders a writing command writes files in, each locked for the command's whole length,
// so that two commands started together never both tint one file.
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "shared/file/file_system.h"

namespace gau {

// A command runs its files in batches, and each file's own lock is let go when its batch
// ends: without the folders' locks, a second command that listed a file while the first had
// not yet reached it would find it free once the first was done with it, and tint it again.
// A folder is locked as the command lists it (or, for a file named itself, before its
// batch opens it), and the decision stays for the whole command: a folder that another
// command still going held is refused for every file of it, even once that command has ended.
class HeldFolders {
 public:
  HeldFolders();
  ~HeldFolders();
  HeldFolders(const HeldFolders&) = delete;
  HeldFolders& operator=(const HeldFolders&) = delete;

  // Holds the folder `dir` (checked to be `expected` where given) unless it is held already;
  // kInUse with AnotherRunInFolderText where another command holds it, or held it when this
  // one first asked. A folder that cannot be locked (a file system that locks no folders, no
  // descriptor to spare) is gone on with, its files' own locks alone guarding them.
  FileError Hold(FileSystem& files, const std::filesystem::path& dir,
                 const std::optional<FileIdentity>& expected);
  // The same for the folder a file was opened through.
  FileError Hold(FileSystem& files, Folder& folder);

  struct Guard;  // a mutex (a critical section on Windows)

 private:
  // `own`, where given, is `folder` itself, kept where it is held.
  FileError Hold(FileSystem& files, Folder& folder, std::unique_ptr<Folder>* own);
  FileError Decide(FileSystem& files, Folder& folder, const FileIdentity& identity,
                   std::unique_ptr<Folder>* own);

  std::unique_ptr<Guard> guard_;  // the files of a batch are opened on several threads
  std::map<FileIdentity, FileError> decided_;
  std::map<std::filesystem::path, FileIdentity> named_;
  std::vector<std::unique_ptr<Folder>> held_;
};

}  // namespace gau
