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
#include "shared/undo/undoable_write.h"
#include "tintgau/scan/fast_passes.h"

namespace gau {

namespace {

FileError CopyBytes(const File& source, std::int64_t length, File& copy) {
  std::vector<std::uint8_t> buffer(
      static_cast<std::size_t>(std::min<std::int64_t>(length, std::int64_t{1} << 20)));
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
    if (FileError e = copy.WriteAt(at, buffer.data(), got); !e.ok()) {
      return e;
    }
    at += static_cast<std::int64_t>(got);
  }
  return {};
}

// Whether `copy` holds what a copy of `source` cut short can hold: no more bytes, and each
// one the source's or a zero.
bool CutShortCopyOf(const File& copy, const File& source, std::int64_t length) {
  std::int64_t copied = 0;
  if (!copy.Length(copied).ok() || copied > length) {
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

// A new file under `temporary`, where an earlier copy of `source` cut short may have left one.
FileError OpenCopy(FileSystem& files, const std::filesystem::path& temporary, const File& source,
                   std::int64_t length, std::unique_ptr<File>& copy) {
  if (FileError e = ClearCutShortCopy(files, temporary, source, length); !e.ok()) {
    return e;
  }
  return files.Open(temporary, Access::kReadWrite, Creation::kCreateNew, copy);
}

// A flushed copy of `length` bytes of `source` under `temporary`, which an earlier copy cut
// short may have left.
FileError WriteCopy(FileSystem& files, const File& source, std::int64_t length,
                    const std::filesystem::path& temporary) {
  std::unique_ptr<File> copy;
  FileError e = OpenCopy(files, temporary, source, length, copy);
  if (!e.ok()) {
    return e;
  }
  e = CopyBytes(source, length, *copy);
  if (e.ok()) {
    e = copy->Flush();
  }
  const FileError closed = copy->Close();
  if (e.ok()) {
    e = closed;
  }
  if (!e.ok()) {
    (void)files.Remove(temporary);
  }
  return e;
}

FileError LengthOf(FileSystem& files, const std::filesystem::path& path, std::int64_t& length) {
  std::unique_ptr<File> file;
  FileError e = files.Open(path, Access::kReadOnly, Creation::kMustExist, file);
  if (e.ok()) {
    e = file->Length(length);
  }
  return e;
}

// The first `length` bytes of the file at `path`, with the padding a scan needs.
FileError LoadImage(FileSystem& files, const std::filesystem::path& path, std::int64_t length,
                    FileImage& image) {
  std::unique_ptr<File> file;
  FileError e = files.Open(path, Access::kReadOnly, Creation::kMustExist, file);
  if (e.ok()) {
    e = FileImage::Load(*file, length, kScanPadding, Paging::kAllAtOnce, image);
  }
  if (e.ok() && image.CutShort()) {
    e = {FileErrorKind::kChanged, kChangedByOther};
  }
  return e;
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
RestoreResult RemoveBackup(FileSystem& files, const std::filesystem::path& backup,
                           RestoreResult& result) {
  result.error = files.Remove(backup);
  if (result.error.ok()) {
    result.error = files.FlushDirectory(FolderOf(backup));
  }
  return result;
}

}  // namespace

std::filesystem::path BackupPathOf(const std::filesystem::path& file) {
  std::filesystem::path backup = LinkTarget(file);
  backup += ".orig";
  return backup;
}

std::filesystem::path TemporaryPathOf(const std::filesystem::path& copy) {
  std::filesystem::path temporary = copy;
  return temporary.replace_extension(".tgcp");
}

FileError ClearCutShortCopy(FileSystem& files, const std::filesystem::path& temporary,
                            const File& source, std::int64_t length) {
  if (!files.Exists(temporary)) {
    return {};
  }
  std::error_code ec;
  std::unique_ptr<File> copy;
  const bool ours = !std::filesystem::is_symlink(std::filesystem::symlink_status(temporary, ec)) &&
                    files.Open(temporary, Access::kReadOnly, Creation::kMustExist, copy).ok() &&
                    CutShortCopyOf(*copy, source, length);
  if (copy) {
    (void)copy->Close();
  }
  if (!ours) {
    return {FileErrorKind::kExists, DisplayName(temporary.filename()) +
                                        " is in the way and is not a copy of the file cut "
                                        "short; move it away first"};
  }
  return files.Remove(temporary);
}

BackupDifference CompareWithBackup(std::span<const std::uint8_t> file,
                                   std::span<const std::uint8_t> backup) {
  const auto length = static_cast<std::int64_t>(file.size());
  TintOptions everyElement;
  everyElement.NextDigits();  // digits and the rest: what any run can change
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
  // The copies not made yet, written but not flushed.
  std::vector<BackupCopy*> writing;
  std::vector<std::unique_ptr<File>> written;
  for (BackupCopy& c : copies) {
    c.made = false;
    c.error = {};
    c.advice.clear();
    if (files.Exists(c.backup)) {
      std::int64_t kept = 0;
      if (c.error = LengthOf(files, c.backup, kept); c.error.ok() && kept != c.length) {
        c.error = {FileErrorKind::kExists,
                   AnotherLength(DisplayName(c.backup.filename()), kept, c.length)};
        c.advice = "restore it or move it away first";
        continue;
      }
      FileImage keptImage;
      if (c.error.ok()) {
        c.error = LoadImage(files, c.backup, c.length, keptImage);
      }
      if (c.error.ok()) {
        const BackupDifference d = CompareWithBackup(c.bytes, keptImage.Bytes());
        if (d.elsewhere > 0) {
          c.error = {FileErrorKind::kExists, AnotherVersion(DisplayName(c.backup.filename()), d)};
          c.advice = "move it away first";
        }
      }
      continue;
    }
    std::unique_ptr<File> copy;
    c.error = OpenCopy(files, TemporaryPathOf(c.backup), *c.source, c.length, copy);
    if (c.error.ok()) {
      c.error = CopyBytes(*c.source, c.length, *copy);
      if (c.error.ok()) {
        writing.push_back(&c);
        written.push_back(std::move(copy));
      } else {
        (void)files.Remove(TemporaryPathOf(c.backup));  // made just now
      }
    }
  }
  std::vector<File*> toFlush;
  for (const auto& f : written) {
    toFlush.push_back(f.get());
  }
  const FileError flushed = files.FlushTogether(toFlush);
  std::map<std::filesystem::path, bool> folders;
  for (std::size_t i = 0; i < writing.size(); ++i) {
    BackupCopy& c = *writing[i];
    const FileError closed = written[i]->Close();
    c.error = !flushed.ok() ? flushed : closed;
    const std::filesystem::path temporary = TemporaryPathOf(c.backup);
    if (c.error.ok()) {
      // A link gives the name only if it is still free; a file system without links gets
      // the name by a rename after one more look.
      c.error = files.Link(temporary, c.backup);
      if (c.error.ok()) {
        c.made = true;
      } else if (c.error.kind != FileErrorKind::kExists && !files.Exists(c.backup)) {
        c.error = files.Rename(temporary, c.backup);
        c.made = c.error.ok();
      } else {
        c.error = {};  // another copy got the name first: the first original is kept
      }
    }
    if (files.Exists(temporary)) {
      (void)files.Remove(temporary);
    }
    if (c.error.ok()) {
      folders.emplace(FolderOf(c.backup), true);
    }
  }
  for (auto& [folder, ok] : folders) {
    ok = files.FlushDirectory(folder).ok();
  }
  for (BackupCopy* c : writing) {
    if (c->error.ok() && !folders[FolderOf(c->backup)]) {
      c->error = {FileErrorKind::kIoError,
                  "cannot flush the folder of " + DisplayName(c->backup.filename())};
    }
  }
}

RestoreResult RestoreFromBackup(FileSystem& files, const std::filesystem::path& file, bool force) {
  RestoreResult result;
  const std::filesystem::path backup = BackupPathOf(file);
  const auto refuse = [&result](FileErrorKind kind, std::string reason) {
    result.error = {kind, std::move(reason)};
    return result;
  };
  const std::string backupName = DisplayName(backup);
  if (!files.Exists(backup)) {
    return refuse(FileErrorKind::kNotFound, "no backup " + backupName + " to restore from");
  }
  std::unique_ptr<File> source;
  if (FileError e = files.Open(backup, Access::kReadOnly, Creation::kMustExist, source); !e.ok()) {
    return refuse(e.kind, backupName + ": " + e.reason);
  }
  std::int64_t backupLength = 0;
  if (FileError e = source->Length(backupLength); !e.ok()) {
    return refuse(e.kind, backupName + ": " + e.reason);
  }

  result.restored = LinkTarget(file);
  std::unique_ptr<File> target;
  std::int64_t targetLength = -1;
  if (files.Exists(result.restored)) {
    // Held until the copy has the file's place: a run on the file is refused meanwhile.
    FileError e = WaitingForRunLock([&] {
      FileError opened =
          files.Open(result.restored, Access::kReadWrite, Creation::kMustExist, target);
      return opened.ok() ? target->LockForRun() : opened;
    });
    if (e.ok()) {
      e = RefuseIfHeld(files, *target);  // the simulator may have it loaded
    }
    if (!e.ok()) {
      return refuse(e.kind, e.reason);
    }
    result.recovery = RecoverInterruptedWrite(files, result.restored, *target);
    if (!result.recovery.ok()) {
      return refuse(FileErrorKind::kIoError, result.recovery.reason);
    }
    if (e = CheckSingleName(*target); !e.ok()) {
      return refuse(e.kind, e.reason);
    }
    if (e = target->Length(targetLength); !e.ok()) {
      return refuse(e.kind, e.reason);
    }
  }
  if (!force && backupLength == 0) {
    return refuse(FileErrorKind::kIoError,
                  backupName + " is empty: it cannot be the file's original (--force restores it)");
  }
  if (!force && targetLength >= 0 && backupLength != targetLength) {
    return refuse(FileErrorKind::kIoError,
                  AnotherLength(backupName, backupLength, targetLength) + " (--force restores it)");
  }
  // Of one length, the backup goes into the file as the words that differ, under the undo
  // journal as a run's words do: mode, owner and every name stay the file's, and a crash
  // meanwhile leaves the file as it was or restored.
  if (targetLength > 0 && backupLength == targetLength) {
    if (targetLength > kMaxFileLength) {
      return refuse(FileErrorKind::kTooLarge, "too large: the tools handle files of at most " +
                                                  std::to_string(kMaxFileLength) + " bytes");
    }
    FileStamp stamp;
    FileImage original;
    FileImage now;
    FileError e = target->Stamp(stamp);
    if (e.ok()) {
      e = FileImage::Load(*source, backupLength, kScanPadding, Paging::kAllAtOnce, original);
    }
    if (e.ok()) {
      e = FileImage::Load(*target, targetLength, 0, Paging::kAllAtOnce, now);
    }
    if (e.ok() && (original.CutShort() || now.CutShort() || stamp.length != targetLength)) {
      e = {FileErrorKind::kChanged, kChangedByOther};
    }
    if (!e.ok()) {
      return refuse(e.kind, e.reason);
    }
    const BackupDifference d = CompareWithBackup(now.Bytes(), original.Bytes());
    if (d.elsewhere > 0 && !force) {
      return refuse(FileErrorKind::kIoError,
                    AnotherVersion(backupName, d) + " (--force restores it)");
    }
    if (d.elsewhere == 0) {
      UndoableWrite write =
          PlanUndoableWrite(result.restored, *target, stamp, now.Bytes(), d.words);
      WriteUndoably(files, {&write, 1});
      (void)source->Close();
      if (!write.outcome.error.ok()) {
        result.error = write.outcome.error;
        if (write.outcome.partlyWritten) {
          result.error.reason +=
              "; some words could not be put back, and the undo journal stays for the next "
              "start";
        }
        return result;
      }
      if (FileError closed = target->Close(); !closed.ok()) {
        return refuse(closed.kind, closed.reason);
      }
      return RemoveBackup(files, backup, result);
    }
  }

  // Of another length (forced), differing beyond lighting words (forced), or where no file
  // is: copied beside the file and flushed, then put in its place in one step, so that the
  // file is either the one it was or the backup.
  const std::filesystem::path temporary = TemporaryPathOf(BackupPathOf(result.restored));
  FileError e = WriteCopy(files, *source, backupLength, temporary);
  (void)source->Close();
  // Windows replaces no file that is open; a run that takes the file meanwhile finds it
  // replaced before it reports.
  if (target) {
    (void)target->Close();
  }
  if (e.ok()) {
    e = files.Rename(temporary, result.restored);
    if (!e.ok()) {
      (void)files.Remove(temporary);
    }
  }
  if (e.ok()) {
    e = files.FlushDirectory(FolderOf(result.restored));
  }
  if (!e.ok()) {
    result.error = e;
    return result;
  }
  return RemoveBackup(files, backup, result);
}

}  // namespace gau
