// A tint run on files: open, lock, recover, read, scan, back up, write back undoably.
#include "tintgau/run/patch_run.h"

#include <memory>

#include "shared/file/directory.h"
#include "shared/file/file_image.h"
#include "shared/file/virtual_store.h"
#include "shared/parts/in_parts.h"
#include "shared/undo/undo_journal.h"
#include "shared/undo/undoable_write.h"
#include "tintgau/run/backup.h"
#include "tintgau/scan/fast_passes.h"

namespace gau {

namespace {

// The outcome of a file error; `otherwise` for the errors that only the step that met them
// can name (opening, reading).
RunOutcome OutcomeOf(const FileError& e, RunOutcome otherwise) {
  switch (e.kind) {
    case FileErrorKind::kNotRegularFile:
      return RunOutcome::kNotRegularFile;
    case FileErrorKind::kTooLarge:
      return RunOutcome::kTooLarge;
    case FileErrorKind::kInUse:
      return RunOutcome::kInUse;
    case FileErrorKind::kChanged:
      return RunOutcome::kChanged;
    case FileErrorKind::kNoPermission:
      return RunOutcome::kNoPermission;
    case FileErrorKind::kNone:
    case FileErrorKind::kNotFound:
    case FileErrorKind::kNoAccess:
    case FileErrorKind::kExists:
    case FileErrorKind::kIoError:
      break;
  }
  return otherwise;
}

PatchReport Refused(const FileError& e, RunOutcome otherwise) {
  PatchReport report;
  report.outcome = OutcomeOf(e, otherwise);
  report.reason = e.reason;
  return report;
}

// One file's run as far as its passes, and what its write-back needs.
struct Prepared {
  const RunRequest* request = nullptr;
  std::unique_ptr<File> file;
  FileStamp stamp;
  PatchReport report;
  FileImage image;  // kept for the write-back, which takes the bytes between words from it
  UndoableWrite write;
  bool open = false;     // opened, and locked for a writing run
  bool toWrite = false;  // it has words to write
};

// Finishes what an interrupted run left before this one begins.
bool Recover(FileSystem& files, const std::filesystem::path& path, File& file,
             PatchReport& report) {
  const Recovery recovery = RecoverInterruptedWrite(files, path, file);
  report.undoneBefore = recovery.outcome == RecoveryOutcome::kUndone;
  if (recovery.ok()) {
    // A backup's copy cut short; anything else under its name is left for the backup to name.
    std::int64_t length = 0;
    if (file.Length(length).ok()) {
      (void)ClearCutShortCopy(files, TemporaryPathOf(BackupPathOf(path)), file, length);
    }
    return true;
  }
  report.outcome = recovery.outcome == RecoveryOutcome::kMismatch  ? RunOutcome::kJournalMismatch
                   : recovery.outcome == RecoveryOutcome::kDamaged ? RunOutcome::kJournalDamaged
                                                                   : RunOutcome::kWriteFailed;
  report.reason = recovery.reason;
  return false;
}

// Opens the file that a name leads to (through a link), and locks it for a writing run: held
// until the file is closed, so that a second run on the file is refused, not interleaved.
void OpenForRun(FileSystem& files, RunMode mode, Prepared& p) {
  const bool writing = mode == RunMode::kWrite;
  const std::filesystem::path path = LinkTarget(p.request->file);
  const FileError opened =
      writing ? WaitingForRunLock([&] {
        FileError e = files.Open(path, Access::kReadWrite, Creation::kMustExist, p.file);
        return e.ok() ? p.file->LockForRun() : e;
      })
              : files.Open(path, Access::kReadOnly, Creation::kMustExist, p.file);
  if (!opened.ok()) {
    p.report = Refused(opened, RunOutcome::kCannotOpen);
    return;
  }
  p.open = true;
}

// Recovers, reads and scans one open file; refuses to write one that another program holds.
// `amongOthers`: other files are prepared at the same time on other threads.
void Prepare(FileSystem& files, const TintOptions& options, RunMode mode, const RunControl& control,
             const std::optional<FileHolder>& holder, bool amongOthers, Prepared& p) {
  const std::filesystem::path path = LinkTarget(p.request->file);
  const bool writing = mode == RunMode::kWrite;
  PatchReport before;
  if (writing) {
    // A program that has the file open or mapped, as a simulator has its gauges, would go on
    // with the old bytes or meet the new ones in the middle of its work.
    if (holder) {
      p.report = Refused({FileErrorKind::kInUse, InUseBy(*holder)}, RunOutcome::kInUse);
      return;
    }
    if (!Recover(files, path, *p.file, before)) {
      p.report = before;
      return;
    }
    if (FileError e = CheckSingleName(*p.file); !e.ok()) {
      p.report = Refused(e, RunOutcome::kSeveralNames);
      return;
    }
  }
  if (FileError e = p.file->Stamp(p.stamp); !e.ok()) {
    p.report = Refused(e, RunOutcome::kCannotRead);
    return;
  }
  if (p.stamp.length > kMaxFileLength) {
    p.report.outcome = RunOutcome::kTooLarge;
    p.report.reason = std::to_string(p.stamp.length) +
                      " bytes; the tools handle files of at most " +
                      std::to_string(kMaxFileLength) + " bytes";
    return;
  }
  FileImage& image = p.image;
  // Threads that map pages at the same time each map their own as they read them; one thread
  // alone maps them all in one call. A file among others is scanned whole on its thread.
  const ScanShares shares = amongOthers ? ScanShares{} : SharesFor(p.stamp.length);
  const bool threads = amongOthers || shares.parts > 1;
  if (FileError e = FileImage::Load(*p.file, p.stamp.length, kScanPadding,
                                    threads ? Paging::kAsRead : Paging::kAllAtOnce, image);
      !e.ok()) {
    p.report = Refused(e, RunOutcome::kCannotRead);
    return;
  }
  if (control.at) {
    control.at(RunPoint::kRead);
  }
  const auto length = static_cast<std::int32_t>(p.stamp.length);
  p.report = PatchReport(RunFastPasses(image.Bytes(), length, options, BestScanKernels(), shares));
  if (image.CutShort()) {
    p.report = Refused({FileErrorKind::kChanged, kChangedByOther}, RunOutcome::kCannotRead);
    return;
  }
  p.report.undoneBefore = before.undoneBefore;
  p.report.undoPending = !writing && files.Exists(JournalPathOf(path));
  if (!writing) {
    p.report.heldBy = holder;
  }
  p.toWrite = writing && p.report.ChangedWords() > 0;
  if (p.toWrite) {
    // From the image, which stays for the write-back: its calls carry the bytes between words.
    p.write = PlanUndoableWrite(path, *p.file, p.stamp,
                                image.Bytes().first(static_cast<std::size_t>(length)),
                                p.report.matchedWords);
  }
}

void ReportWrite(WriteOutcome written, PatchReport& report) {
  if (written.error.ok()) {
    return;
  }
  report.outcome = written.replaced                                ? RunOutcome::kReplaced
                   : written.error.kind == FileErrorKind::kChanged ? RunOutcome::kChanged
                                                                   : RunOutcome::kWriteFailed;
  report.reason = std::move(written.error.reason);
  if (written.replaced) {
    // The words go by its name; what another program does under it has no words to add.
    report.reason = written.movedTo.empty()
                        ? ""
                        : "what was written went to the file now named " +
                              DisplayName(written.movedTo.filename()) + " and was put back";
  }
  report.partlyWritten = written.partlyWritten;
  report.leftChanged = std::move(written.leftChanged);
  report.patchedUnconfirmed = written.patchedUnconfirmed;
}

// The backups of the runs that will write, before any of them does.
void BackUp(FileSystem& files, std::vector<Prepared>& runs) {
  std::vector<BackupCopy> copies;
  std::vector<Prepared*> owners;
  for (Prepared& p : runs) {
    if (p.toWrite && !p.request->backup.empty()) {
      copies.push_back({.backup = p.request->backup,
                        .source = p.file.get(),
                        .length = p.stamp.length,
                        .bytes = p.image.Bytes().first(static_cast<std::size_t>(p.stamp.length)),
                        .made = false,
                        .error = {}});
      owners.push_back(&p);
    }
  }
  MakeBackups(files, copies);
  for (std::size_t i = 0; i < copies.size(); ++i) {
    Prepared& p = *owners[i];
    p.report.backupMade = copies[i].made;
    if (!copies[i].error.ok()) {
      p.toWrite = false;
      p.report.outcome = RunOutcome::kBackupFailed;
      p.report.reason = copies[i].error.kind == FileErrorKind::kExists
                            ? copies[i].error.reason
                            : "cannot write " + DisplayName(p.request->backup.filename()) + ": " +
                                  copies[i].error.reason;
    }
  }
}

}  // namespace

std::vector<PatchReport> PatchRuns(std::span<const RunRequest> requests, const TintOptions& options,
                                   RunMode mode, const RunControl& control) {
  FileSystem& files = control.files != nullptr ? *control.files : NativeFileSystem();
  std::vector<Prepared> runs(requests.size());
  for (std::size_t i = 0; i < requests.size(); ++i) {
    runs[i].request = &requests[i];
  }
  // The files are prepared on several threads, each taking the next file not yet taken.
  const std::size_t crew = files.ServesThreadsAtOnce() ? PartsAtMost(runs.size()) : 1;
  RunWorkQueue(crew, runs.size(), [&](std::size_t i) { OpenForRun(files, mode, runs[i]); });
  // The files that other programs hold, looked up once for all of them.
  std::vector<File*> open;
  std::vector<std::size_t> at;
  for (std::size_t i = 0; i < runs.size(); ++i) {
    if (runs[i].open) {
      open.push_back(runs[i].file.get());
      at.push_back(i);
    }
  }
  const std::vector<std::optional<FileHolder>> found = files.HoldersOf(open);
  std::vector<std::optional<FileHolder>> holders(runs.size());
  for (std::size_t k = 0; k < at.size(); ++k) {
    holders[at[k]] = found[k];
  }
  RunWorkQueue(crew, runs.size(), [&](std::size_t i) {
    if (runs[i].open) {
      Prepare(files, options, mode, control, holders[i], crew > 1, runs[i]);
    }
    if (control.prepared) {
      control.prepared(i, runs[i].report);
    }
  });
  bool anyToWrite = false;
  for (const Prepared& p : runs) {
    anyToWrite = anyToWrite || p.toWrite;
  }
  if (anyToWrite && control.stopRequested && control.stopRequested()) {
    for (Prepared& p : runs) {
      if (p.toWrite) {
        p.toWrite = false;
        p.report.outcome = RunOutcome::kInterrupted;
        p.report.reason = "stopped before anything was written";
      }
    }
    anyToWrite = false;
  }
  if (anyToWrite) {
    if (control.at) {
      control.at(RunPoint::kScanned);
    }
    BackUp(files, runs);
    std::vector<UndoableWrite> undoable;
    for (Prepared& p : runs) {
      if (p.toWrite) {
        undoable.push_back(std::move(p.write));
      }
    }
    WriteUndoably(files, undoable, {.at = control.at});
    std::size_t next = 0;
    for (Prepared& p : runs) {
      if (p.toWrite) {
        ReportWrite(std::move(undoable[next++].outcome), p.report);
      }
    }
  }
  std::vector<PatchReport> reports;
  for (Prepared& p : runs) {
    p.image = FileImage();
    if (p.file) {
      (void)p.file->Close();  // every byte written is flushed, or the run failed already
    }
    if (control.files == nullptr) {
      p.report.virtualStoreCopy = FindVirtualStoreCopy(p.request->file);
    }
    reports.push_back(std::move(p.report));
  }
  return reports;
}

PatchReport PatchRun(const std::filesystem::path& fileName, const TintOptions& options,
                     RunMode mode, const RunControl& control) {
  const RunRequest request{fileName, control.backupPath};
  return std::move(PatchRuns({&request, 1}, options, mode, control).front());
}

}  // namespace gau
