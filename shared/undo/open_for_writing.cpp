// Opening for writing: the name resolved to a folder and a file in it, the file opened as
// the one looked at, locked, recovered and checked to have one name.
#include "shared/undo/open_for_writing.h"

namespace gau {

FileError OpenLocked(Folder& folder, const std::filesystem::path& name, Creation creation,
                     std::unique_ptr<File>& out) {
  // A file opened and found locked is closed at once: held open, it would make the run that
  // has it see another program holding it.
  FileError e = WaitingForRunLock(folder, name, [&] {
    FileError opened = folder.Open(name, Access::kReadWrite, creation, out);
    if (opened.ok()) {
      opened = out->LockForRun();
    }
    if (!opened.ok()) {
      out.reset();
    }
    return opened;
  });
  if (!e.ok()) {
    out.reset();
  }
  return e;
}

FileError OpenAndLock(FileSystem& files, const std::filesystem::path& named, const WritingOpen& how,
                      WritingFile& out) {
  out = {};
  if (FileError e = ResolveForWriting(files, named, how.folder ? &*how.folder : nullptr, out.folder,
                                      out.name);
      !e.ok()) {
    return e;
  }
  if (how.held != nullptr) {
    if (FileError e = how.held->Hold(files, *out.folder); !e.ok()) {
      return e;
    }
  }
  const bool existed = out.folder->Exists(out.name);
  const bool throughLink = out.name != named.filename() || out.folder->Path() != FolderOf(named);
  if (!existed && throughLink) {
    // Creating it would write somewhere else entirely.
    return {FileErrorKind::kNotRegularFile, "a link to a file that does not exist"};
  }
  if (FileError e = OpenLocked(*out.folder, out.name, how.creation, out.file); !e.ok()) {
    return e;
  }
  out.created = !existed;
  return {};
}

FileError RecoverAndCheck(FileSystem& files, const WritingOpen& how, WritingFile& out) {
  out.recovery = RecoverInterruptedWrite(files, *out.folder, out.name, *out.file, how.recovery);
  if (!out.recovery.ok()) {
    return {FileErrorKind::kIoError, out.recovery.reason};
  }
  return CheckSingleName(*out.file);
}

FileError OpenForWriting(FileSystem& files, const std::filesystem::path& named,
                         const WritingOpen& how, WritingFile& out) {
  if (FileError e = OpenAndLock(files, named, how, out); !e.ok()) {
    return e;
  }
  if (FileError e = RefuseIfHeld(files, *out.file); !e.ok()) {
    return e;
  }
  return RecoverAndCheck(files, how, out);
}

}  // namespace gau
