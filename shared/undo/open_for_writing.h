// The one way a writing command opens a file: through its folder, locked, and with what an
// interrupted run left finished first.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>

#include "shared/file/file_system.h"
#include "shared/undo/held_folders.h"
#include "shared/undo/recovery.h"

namespace gau {

// A file opened for writing: the folder that holds it, held open, and its bare name there,
// through which its journal, its backup and their temporaries are made and removed too.
struct WritingFile {
  std::unique_ptr<Folder> folder;
  std::filesystem::path name;
  std::unique_ptr<File> file;
  bool created = false;  // the name was free, and the file made by this open
  Recovery recovery;     // what an interrupted run had left, found first
  // The file's place, for messages and reports: the folder as named, and the name.
  std::filesystem::path Path() const { return folder ? folder->PathOf(name) : name; }
};

struct WritingOpen {
  Creation creation = Creation::kMustExist;
  // The folder as a listing found it, which the folder opened must still be.
  std::optional<FileIdentity> folder;
  RecoveryOptions recovery;
  // The command's folders, where it holds them (HeldFolders): the file's folder is held
  // before the file is opened, and a folder another command holds refuses it.
  HeldFolders* held = nullptr;
};

// The file `name` of `folder` opened for writing and its run lock taken, waiting a while for a
// run that holds it (WaitingForRunLock).
FileError OpenLocked(Folder& folder, const std::filesystem::path& name, Creation creation,
                     std::unique_ptr<File>& out);

// The first half: the file `named` leads to (ResolveForWriting), opened for writing and its
// run lock taken, waiting a while for a run that holds it (WaitingForRunLock).
FileError OpenAndLock(FileSystem& files, const std::filesystem::path& named, const WritingOpen& how,
                      WritingFile& out);

// The second half, on a file OpenAndLock opened: recovery (out.recovery; not ok() where what
// an interrupted run left stands in the way), then the single-name check (CheckSingleName),
// whose error is returned.
FileError RecoverAndCheck(FileSystem& files, const WritingOpen& how, WritingFile& out);

// Both halves, with a refusal between them of a file another program holds (RefuseIfHeld).
// The error is of the first step that failed; a recovery in the way gives kIoError with its
// reason.
FileError OpenForWriting(FileSystem& files, const std::filesystem::path& named,
                         const WritingOpen& how, WritingFile& out);

}  // namespace gau
