// The backups `tint --backup` makes and `restore` puts back.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>

#include "shared/file/file_system.h"
#include "shared/undo/recovery.h"
#include "shared/words/word_list.h"

namespace gau {

// "<name>.orig" beside the file the name leads to (LinkTarget): where `tint --backup` keeps
// its first original.
std::filesystem::path BackupPathOf(const std::filesystem::path& file);
// "<name>.orig": the backup's name beside a file of that name, in the same folder.
std::filesystem::path BackupNameOf(const std::filesystem::path& name);

// The name a copy is made under before it gets its own ("<name>.tgcp" for "<name>.orig"):
// no longer than the copy's own name, so that it fits wherever that does, and of no other
// program's making (a browser's download in progress is "<name>.part", say).
std::filesystem::path TemporaryPathOf(const std::filesystem::path& copy);

// Removes what an interrupted copy of the first `length` bytes of `source` left under the name
// `temporary` of `folder`, once it shows itself to be such a copy: still marked as in the
// making (Folder::InTheMaking), empty or not; or, cut short after it took the source's access,
// a file of one name and some bytes, no more than the source's, each the source's or a zero
// (what a crash left unwritten). Anything else there, an empty file of anyone's included, is
// left alone and named in the error (kExists) with what to do; no name is kNone.
FileError ClearCutShortCopy(Folder& folder, const std::filesystem::path& temporary,
                            const File& source, std::int64_t length);

// How a file's bytes differ from those of its backup, of the same length.
struct BackupDifference {
  // The words that a run's scan of the backup can change (under any options) where the file
  // holds another value, in file order: old is the file's value, new the backup's.
  WordList words;
  std::int64_t elsewhere = 0;       // bytes that differ outside those words
  std::int64_t firstElsewhere = 0;  // the offset of the first of them
};

// `file` and `backup` hold two files of one length; `backup` is followed by kScanPadding
// zero bytes, as a scan needs. A backup that differs elsewhere is another version's.
BackupDifference CompareWithBackup(std::span<const std::uint8_t> file,
                                   std::span<const std::uint8_t> backup);

// One file's backup: the first `length` bytes of the open file `source`, which `bytes` holds,
// to go to `backup`; in `folder`, the source's, where the backup lies there.
struct BackupCopy {
  Folder* folder = nullptr;
  std::filesystem::path backup;
  const File* source = nullptr;
  std::int64_t length = 0;
  std::span<const std::uint8_t> bytes;
  bool made = false;  // by this call
  FileError error;
  std::string advice;  // with an error: what to do before a run can make the copy, or empty
};

// Copies each source to its backup, unless the backup exists already: one that differs from
// the file at lighting words alone (CompareWithBackup) is kept as it is (made stays false),
// so that the first original survives any number of runs; any other belongs to another
// version of the file, and is refused (kExists), as is one its maker could not have written
// over the file itself (CouldWrite), a link, and one of several names. A copy has the
// source's permission bits (and owner, where the process may set it) and its holes. Each copy is
// written under its temporary name and only then given its own, so that an interrupted copy never
// passes for an original; the copies are flushed before they get their names, and the folders
// after. The copies share these flushes.
void MakeBackups(FileSystem& files, std::span<BackupCopy> copies);

struct RestoreResult {
  FileError error;                 // kNone when the file holds its original again
  Recovery recovery;               // what an interrupted run had left, found first
  std::filesystem::path restored;  // the file that was replaced: a link's target, not the link
};

// Puts the backup of `file` (BackupPathOf) back in its place and removes the backup: on the
// file a link leads to (ResolveForWriting), the link left a link; under the file's run lock,
// after recovery. A backup that is empty, of another length than the file, or different from
// it at more than lighting words, cannot be its original and is refused unless `force`. A
// backup that a link, one of several names, or its maker could not have written over the file
// (CouldWrite; where there is no file, not the user's, root's or the folder owner's) is refused
// even then. The file keeps its permission bits and owner.
// `folder`: the file's folder as a listing found it, which the folder written in must be.
RestoreResult RestoreFromBackup(FileSystem& files, const std::filesystem::path& file, bool force,
                                const std::optional<FileIdentity>& folder = {});

}  // namespace gau
