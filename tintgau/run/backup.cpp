// Backups: the first original of each file kept beside it, and restoring it.
#include "tintgau/run/backup.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <system_error>
#include <vector>

#include "shared/file/directory.h"
#include "shared/format/byte_order.h"
#include "shared/undo/open_for_writing.h"
#include "shared/undo/undoable_write.h"
#include "tintgau/run/journal_fit.h"
#include "tintgau/scan/fast_passes.h"

namespace gau {

namespace {

// Copies the bytes of `source` into `copy`, leaving a hole wherever a block of the source
// holds zeros alone, so that a sparse file's copy is sparse too.
FileError CopyBytes(const File& source, std::int64_t length, File& copy) {
  constexpr std::size_t kBlock = 4096;
  std::vector<std::uint8_t> buffer(
      static_cast<std::size_t>(std::min<std::int64_t>(length, std::int64_t{1} << 20)));
  const auto zeros = [](const std::uint8_t* at, std::size_t n) {
    return std::all_of(at, at + n, [](std::uint8_t b) { return b == 0; });
  };
  for (std::int64_t at = 0; at < length;) {
    const auto want =
        static_cast<std::size_t>(std::min<std::int64_t>(length - at, std::ssize(buffer)));
    std::size_t got = 0;
    if (FileError e = source.ReadAt(at, buffer.data(), want, got); !e.ok()) {
      return e;
    }
    if (got != want) {
      return {FileErrorKind::kChanged, kChangedByOther};
    }
    // Each run of blocks that are not all zeros in one call.
    for (std::size_t from = 0; from < got;) {
      const std::size_t n = std::min(kBlock, got - from);
      if (zeros(buffer.data() + from, n)) {
        from += n;
        continue;
      }
      std::size_t to = from + n;
      while (to < got && !zeros(buffer.data() + to, std::min(kBlock, got - to))) {
        to += std::min(kBlock, got - to);
      }
      if (FileError e =
              copy.WriteAt(at + static_cast<std::int64_t>(from), buffer.data() + from, to - from);
          !e.ok()) {
        return e;
      }
      from = to;
    }
    at += static_cast<std::int64_t>(got);
  }
  return copy.Truncate(length);  // the length, should it end in a hole
}

// Whether `copy` holds what a copy of `source` cut short after it took the source's access
// can hold: some bytes but no more than the source's, and each one the source's or a zero.
// An empty file shows nothing of the source: it is anyone's.
bool CutShortCopyOf(const File& copy, const File& source, std::int64_t length) {
  std::int64_t copied = 0;
  std::uint64_t names = 0;
  if (!copy.Length(copied).ok() || copied == 0 || copied > length || !copy.Names(names).ok() ||
      names != 1) {
    return false;
  }
  constexpr std::size_t kChunk = std::size_t{1} << 20;
  std::vector<std::uint8_t> theirs(kChunk);
  std::vector<std::uint8_t> ours(kChunk);
  for (std::int64_t at = 0; at < copied;) {
    const auto want = static_cast<std::size_t>(std::min<std::int64_t>(copied - at, kChunk));
    std::size_t got = 0;
    std::size_t gotSource = 0;
    if (!copy.ReadAt(at, ours.data(), want, got).ok() || got != want ||
        !source.ReadAt(at, theirs.data(), want, gotSource).ok() || gotSource != want) {
      return false;
    }
    for (std::size_t i = 0; i < want; ++i) {
      if (ours[i] != theirs[i] && ours[i] != 0) {
        return false;
      }
    }
    at += static_cast<std::int64_t>(want);
  }
  return true;
}

// A new file under `temporary` in `folder`, where an earlier copy of `source` cut short may
// have left one, marked as in the making (readable by no one else) until it takes another
// file's access, once it is written whole (FillCopy).
FileError OpenCopy(Folder& folder, const std::filesystem::path& temporary, const File& source,
                   std::int64_t length, std::unique_ptr<File>& copy) {
  if (FileError e = ClearCutShortCopy(folder, temporary, source, length); !e.ok()) {
    return e;
  }
  return folder.Open(temporary, Access::kReadWrite, Creation::kCreateNewPrivate, copy);
}

// The bytes of `source` copied into the new `copy`, which then takes the access of
// `accessOf`: until its last byte is written it keeps the mark of a copy in the making, so
// that what a crash leaves is known for this program's own, empty or not.
FileError FillCopy(const File& source, std::int64_t length, File& copy, const File& accessOf) {
  FileError e = CopyBytes(source, length, copy);
  return e.ok() ? copy.TakeAccessOf(accessOf) : e;
}

// A flushed copy of `length` bytes of `source` under `temporary` in `folder`, which an earlier
// copy cut short may have left, with the access of `accessOf`.
FileError WriteCopy(Folder& folder, const File& source, std::int64_t length,
                    const std::filesystem::path& temporary, const File& accessOf) {
  std::unique_ptr<File> copy;
  FileError e = OpenCopy(folder, temporary, source, length, copy);
  if (!e.ok()) {
    return e;
  }
  e = FillCopy(source, length, *copy, accessOf);
  if (e.ok()) {
    e = copy->Flush();
  }
  const FileError closed = copy->Close();
  if (e.ok()) {
    e = closed;
  }
  if (!e.ok()) {
    (void)folder.Remove(temporary);
  }
  return e;
}

std::string Untrusted(const std::string& backupName, const std::string& why) {
  return backupName + " is not to be trusted (" + why + "); move it away";
}

// Why `backupName`, of `backupLength` bytes, cannot be the original of a file of `length`.
std::string AnotherLength(const std::string& backupName, std::int64_t backupLength,
                          std::int64_t length) {
  return backupName + " has " + CountOf(backupLength, "byte", "bytes") + " and the file " +
         CountOf(length, "byte", "bytes") + ": it is the original of another version of the file";
}

// Why `backupName` cannot be the original of the file it was compared with.
std::string AnotherVersion(const std::string& backupName, const BackupDifference& d) {
  return backupName + " differs from the file in " + CountOf(d.elsewhere, "byte", "bytes") +
         " that no run changes (the first at position " +
         std::to_string(PositionOf(d.firstElsewhere)) +
         "): it is the original of another version of the file";
}

// The last step of a restore: the backup goes once the original is on the disk in its place.
RestoreResult RemoveBackup(Folder& folder, const std::filesystem::path& backup,
                           RestoreResult& result) {
  result.error = folder.Remove(backup);
  if (result.error.ok()) {
    result.error = folder.Flush();
  }
  return result;
}

// The backup that is there already, checked to be the first original of `c`'s source.
FileError CheckKeptBackup(FileSystem& files, Folder& folder, const std::filesystem::path& name,
                          BackupCopy& c) {
  const std::string backupName = DisplayName(name);
  std::unique_ptr<File> kept;
  if (FileError e = folder.Open(name, Access::kReadOnly, Creation::kMustExist, kept); !e.ok()) {
    e.reason = backupName + ": " + e.reason;
    return e;
  }
  FileOwner owner;
  if (FileError e = c.source->Owner(owner); !e.ok()) {
    return e;
  }
  if (const std::string why = Distrust(files, *kept, owner); !why.empty()) {
    return {FileErrorKind::kExists, Untrusted(backupName, why) + " first"};
  }
  std::int64_t length = 0;
  if (FileError e = kept->Length(length); !e.ok()) {
    return e;
  }
  if (length != c.length) {
    c.advice = "restore it or move it away first";
    return {FileErrorKind::kExists, AnotherLength(backupName, length, c.length)};
  }
  FileImage image;
  FileError e = FileImage::Load(*kept, c.length, kScanPadding, Paging::kAllAtOnce, image);
  if (e.ok() && image.CutShort()) {
    e = {FileErrorKind::kChanged, kChangedByOther};
  }
  if (!e.ok()) {
    return e;
  }
  const BackupDifference d = CompareWithBackup(c.bytes, image.Bytes());
  if (d.elsewhere > 0) {
    c.advice = "move it away first";
    return {FileErrorKind::kExists, AnotherVersion(backupName, d)};
  }
  return {};
}

}  // namespace

std::filesystem::path BackupNameOf(const std::filesystem::path& name) {
  std::filesystem::path backup = name;
  backup += ".orig";
  return backup;
}

std::filesystem::path BackupPathOf(const std::filesystem::path& file) {
  return BackupNameOf(LinkTarget(file));
}

std::filesystem::path TemporaryPathOf(const std::filesystem::path& copy) {
  std::filesystem::path temporary = copy;
  return temporary.replace_extension(".tgcp");
}

FileError ClearCutShortCopy(Folder& folder, const std::filesystem::path& temporary,
                            const File& source, std::int64_t length) {
  if (!folder.Exists(temporary)) {
    return {};
  }
  if (folder.InTheMaking(temporary)) {
    return folder.Remove(temporary);  // a copy of this program's, cut short before it was whole
  }
  std::unique_ptr<File> copy;
  std::int64_t copied = -1;
  const bool ours = folder.Open(temporary, Access::kReadOnly, Creation::kMustExist, copy).ok() &&
                    copy->Length(copied).ok() && CutShortCopyOf(*copy, source, length);
  if (copy) {
    (void)copy->Close();
  }
  if (!ours) {
    const std::string name = DisplayName(temporary.filename());
    return {FileErrorKind::kExists,
            copied == 0 ? name +
                              " is in the way: an empty file that this program did not make; "
                              "remove it or move it away first"
                        : name +
                              " is in the way and is not a copy of the file cut short; move "
                              "it away first"};
  }
  return folder.Remove(temporary);
}

BackupDifference CompareWithBackup(std::span<const std::uint8_t> file,
                                   std::span<const std::uint8_t> backup) {
  const auto length = static_cast<std::int64_t>(file.size());
  TintOptions everyElement;
  everyElement.SetDigits(DigitsMode::Yes);  // digits and the rest: what any run can change
  const ScanReport scan = RunFastPasses(backup, static_cast<std::int32_t>(length), everyElement,
                                        BestScanKernels(), SharesFor(length));
  BackupDifference d;
  auto word = scan.matchedWords.begin();
  constexpr std::int64_t kBlock = 4096;
  for (std::int64_t at = 0; at < length;) {
    if (at + kBlock <= length && std::memcmp(file.data() + at, backup.data() + at, kBlock) == 0) {
      at += kBlock;
      continue;
    }
    if (file[static_cast<std::size_t>(at)] == backup[static_cast<std::size_t>(at)]) {
      ++at;
      continue;
    }
    while (word != scan.matchedWords.end() && OffsetOf(word->position) + 2 <= at) {
      ++word;
    }
    if (word != scan.matchedWords.end() && OffsetOf(word->position) <= at) {
      const std::int64_t w = OffsetOf(word->position);
      d.words.push_back({word->position, LoadU16(file.data() + w), LoadU16(backup.data() + w)});
      at = w + 2;
      continue;
    }
    if (d.elsewhere++ == 0) {
      d.firstElsewhere = at;
    }
    ++at;
  }
  return d;
}

void MakeBackups(FileSystem& files, std::span<BackupCopy> copies) {
  // Each backup's folder: its source's, or (a backup named elsewhere) its own, opened here.
  std::vector<Folder*> folderOf(copies.size());
  std::vector<std::unique_ptr<Folder>> opened;
  // The copies not made yet, written but not flushed.
  std::vector<std::size_t> writing;
  std::vector<std::unique_ptr<File>> written;
  for (std::size_t i = 0; i < copies.size(); ++i) {
    BackupCopy& c = copies[i];
    c.made = false;
    c.error = {};
    c.advice.clear();
    Folder* folder = c.folder;
    if (folder == nullptr || FolderOf(c.backup) != folder->Path()) {
      std::unique_ptr<Folder>& own = opened.emplace_back();
      if (c.error = files.OpenFolder(FolderOf(c.backup), nullptr, own); !c.error.ok()) {
        continue;
      }
      folder = own.get();
    }
    folderOf[i] = folder;
    const std::filesystem::path name = c.backup.filename();
    if (folder->Exists(name)) {
      c.error = CheckKeptBackup(files, *folder, name, c);
      continue;
    }
    std::unique_ptr<File> copy;
    c.error = OpenCopy(*folder, TemporaryPathOf(name), *c.source, c.length, copy);
    if (c.error.ok()) {
      c.error = FillCopy(*c.source, c.length, *copy, *c.source);
      if (c.error.ok()) {
        writing.push_back(i);
        written.push_back(std::move(copy));
      } else {
        (void)folder->Remove(TemporaryPathOf(name));  // made just now
      }
    }
  }
  std::vector<File*> toFlush;
  for (const auto& f : written) {
    toFlush.push_back(f.get());
  }
  const FileError flushed = files.FlushTogether(toFlush);
  std::map<Folder*, bool> folders;
  for (std::size_t k = 0; k < writing.size(); ++k) {
    BackupCopy& c = copies[writing[k]];
    Folder& folder = *folderOf[writing[k]];
    const FileError closed = written[k]->Close();
    c.error = !flushed.ok() ? flushed : closed;
    const std::filesystem::path name = c.backup.filename();
    const std::filesystem::path temporary = TemporaryPathOf(name);
    if (c.error.ok()) {
      // A link gives the name only if it is still free; a file system without links gets
      // the name by a rename after one more look.
      c.error = folder.Link(temporary, name);
      if (c.error.ok()) {
        c.made = true;
      } else if (c.error.kind != FileErrorKind::kExists && !folder.Exists(name)) {
        c.error = folder.Rename(temporary, name);
        c.made = c.error.ok();
      } else {
        c.error = {};  // another copy got the name first: the first original is kept
      }
    }
    if (folder.Exists(temporary)) {
      (void)folder.Remove(temporary);
    }
    if (c.error.ok()) {
      folders.emplace(&folder, true);
    }
  }
  for (auto& [folder, ok] : folders) {
    ok = folder->Flush().ok();
  }
  for (const std::size_t i : writing) {
    BackupCopy& c = copies[i];
    if (c.error.ok() && !folders[folderOf[i]]) {
      c.error = {FileErrorKind::kIoError,
                 "cannot flush the folder of " + DisplayName(c.backup.filename())};
    }
  }
}

namespace {

RestoreResult Refused(RestoreResult result, FileErrorKind kind, std::string reason) {
  result.error = {kind, std::move(reason)};
  return result;
}

// The backup of the file's length written into it as the words that differ, under the undo
// journal as a run's words are: mode, owner and every name stay the file's, and a crash
// meanwhile leaves the file as it was or restored. `replace` is set instead where the backup
// differs beyond lighting words and `force` lets it take the file's place.
RestoreResult RestoreInPlace(FileSystem& files, WritingFile& target, File& source,
                             std::int64_t length, const std::filesystem::path& backup, bool force,
                             RestoreResult result, bool& replace) {
  replace = false;
  Folder& folder = *target.folder;
  const std::string backupName = DisplayName(folder.PathOf(backup));
  if (length > kMaxFileLength) {
    return Refused(std::move(result), FileErrorKind::kTooLarge,
                   "too large: the tools handle files of at most " +
                       std::to_string(kMaxFileLength) + " bytes");
  }
  FileStamp stamp;
  FileImage original;
  FileImage now;
  FileError e = target.file->Stamp(stamp);
  if (e.ok()) {
    e = FileImage::Load(source, length, kScanPadding, Paging::kAllAtOnce, original);
  }
  if (e.ok()) {
    e = FileImage::Load(*target.file, length, 0, Paging::kAllAtOnce, now);
  }
  if (e.ok() && (original.CutShort() || now.CutShort() || stamp.length != length)) {
    e = {FileErrorKind::kChanged, kChangedByOther};
  }
  if (!e.ok()) {
    return Refused(std::move(result), e.kind, e.reason);
  }
  const BackupDifference d = CompareWithBackup(now.Bytes(), original.Bytes());
  if (d.elsewhere > 0) {
    if (force) {
      replace = true;
      return result;
    }
    return Refused(std::move(result), FileErrorKind::kIoError,
                   AnotherVersion(backupName, d) + " (--force restores it)");
  }
  UndoableWrite write =
      PlanUndoableWrite(folder, target.name, *target.file, stamp, now.Bytes(), d.words);
  write.maker.kind = JournalMaker::kRestore;
  WriteUndoably(files, {&write, 1});
  (void)source.Close();
  if (!write.outcome.error.ok()) {
    result.error = write.outcome.error;
    if (write.outcome.partlyWritten) {
      result.error.reason +=
          "; some words could not be put back, and the undo journal stays for the next start";
    }
    return result;
  }
  if (FileError closed = target.file->Close(); !closed.ok()) {
    return Refused(std::move(result), closed.kind, closed.reason);
  }
  return RemoveBackup(folder, backup, result);
}

// The backup of another length (forced), differing beyond lighting words (forced), or where no
// file is: copied beside the file and flushed, with the file's access (the backup's where
// there is no file), then put in its place in one step, so that the file is either the one it
// was or the backup.
RestoreResult RestoreByReplacing(WritingFile& target, File& source, std::int64_t length,
                                 const std::filesystem::path& backup, RestoreResult result) {
  Folder& folder = *target.folder;
  const std::filesystem::path temporary = TemporaryPathOf(backup);
  FileError e = WriteCopy(folder, source, length, temporary, target.file ? *target.file : source);
  (void)source.Close();
  // Windows replaces no file that is open; a run that takes the file meanwhile finds it
  // replaced before it reports.
  if (target.file) {
    (void)target.file->Close();
  }
  if (e.ok()) {
    e = folder.Rename(temporary, target.name);
    if (!e.ok()) {
      (void)folder.Remove(temporary);
    }
  }
  if (e.ok()) {
    e = folder.Flush();
  }
  if (!e.ok()) {
    result.error = e;
    return result;
  }
  return RemoveBackup(folder, backup, result);
}

}  // namespace

RestoreResult RestoreFromBackup(FileSystem& files, const std::filesystem::path& file, bool force,
                                const std::optional<FileIdentity>& expected) {
  RestoreResult result;
  const auto refuse = [&result](FileErrorKind kind, std::string reason) {
    return Refused(std::move(result), kind, std::move(reason));
  };
  WritingFile target;
  if (FileError e = ResolveForWriting(files, file, expected ? &*expected : nullptr, target.folder,
                                      target.name);
      !e.ok()) {
    return refuse(e.kind, e.reason);
  }
  Folder& folder = *target.folder;
  const std::filesystem::path backup = BackupNameOf(target.name);
  const std::string backupName = DisplayName(folder.PathOf(backup));
  result.restored = folder.PathOf(target.name);
  if (!folder.Exists(backup)) {
    return refuse(FileErrorKind::kNotFound, "no backup " + backupName + " to restore from");
  }
  std::unique_ptr<File> source;
  if (FileError e = folder.Open(backup, Access::kReadOnly, Creation::kMustExist, source); !e.ok()) {
    return refuse(e.kind, backupName + ": " + e.reason);
  }
  std::int64_t backupLength = 0;
  if (FileError e = source->Length(backupLength); !e.ok()) {
    return refuse(e.kind, backupName + ": " + e.reason);
  }

  std::int64_t targetLength = -1;
  // Whose the file is: the backup must be of one who could have written it. Where there is no
  // file, the folder's owner stands for its owner, and the folder's bits for nobody.
  FileOwner owner = folder.Owner();
  owner.mode = 0;
  if (folder.Exists(target.name)) {
    // Held until the copy has the file's place: a run on the file is refused meanwhile.
    FileError e = OpenLocked(folder, target.name, Creation::kMustExist, target.file);
    if (e.ok()) {
      e = RefuseIfHeld(files, *target.file);  // the simulator may have it loaded
    }
    if (e.ok()) {
      WritingOpen how;
      how.recovery = CheckedRecovery();
      e = RecoverAndCheck(files, how, target);
    }
    result.recovery = target.recovery;
    if (e.ok()) {
      e = target.file->Length(targetLength);
    }
    if (e.ok()) {
      e = target.file->Owner(owner);
    }
    if (!e.ok()) {
      return refuse(e.kind, e.reason);
    }
  }
  if (const std::string why = Distrust(files, *source, owner); !why.empty()) {
    return refuse(FileErrorKind::kNoAccess, Untrusted(backupName, why));
  }
  if (!force && backupLength == 0) {
    return refuse(FileErrorKind::kIoError,
                  backupName + " is empty: it cannot be the file's original (--force restores it)");
  }
  if (!force && targetLength >= 0 && backupLength != targetLength) {
    return refuse(FileErrorKind::kIoError,
                  AnotherLength(backupName, backupLength, targetLength) + " (--force restores it)");
  }
  if (targetLength > 0 && backupLength == targetLength) {
    bool replace = false;
    result = RestoreInPlace(files, target, *source, targetLength, backup, force, std::move(result),
                            replace);
    if (!replace) {
      return result;
    }
  }
  return RestoreByReplacing(target, *source, backupLength, backup, std::move(result));
}

}  // namespace gau
