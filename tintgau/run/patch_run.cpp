// A tint run on files: open, lock, recover, read, scan, back up, write back undoably.
#include "tintgau/run/patch_run.h"

#include <memory>

#include "shared/file/directory.h"
#include "shared/file/file_image.h"
#include "shared/file/virtual_store.h"
#include "shared/parts/in_parts.h"
#include "shared/undo/open_for_writing.h"
#include "shared/undo/undo_journal.h"
#include "shared/undo/undoable_write.h"
#include "tintgau/run/backup.h"
#include "tintgau/run/journal_fit.h"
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
  WritingFile opened;  // its folder and name there; the file itself moved to `file`
  std::unique_ptr<File> file;
  FileStamp stamp;
  PatchReport report;
  FileImage image;  // kept for the write-back, which takes the bytes between words from it
  UndoableWrite write;
  bool open = false;     // opened, and locked for a writing run
  bool toWrite = false;  // it has words to write
};

// How a writing run takes what an interrupted run left: each journal checked to fit its file.
RecoveryOptions RecoveryFor(const RunRequest& request) {
  RecoveryOptions options = request.recovery;
  if (!options.fits) {
    options.fits = JournalFit;
  }
  return options;
}

// Finishes what an interrupted run left before this one begins, and checks that the file has
// one name.
bool Recover(FileSystem& files, Prepared& p, PatchReport& report) {
  WritingFile& w = p.opened;
  w.file = std::move(p.file);
  WritingOpen how;
  how.recovery = RecoveryFor(*p.request);
  const FileError e = RecoverAndCheck(files, how, w);
  p.file = std::move(w.file);
  const Recovery& recovery = w.recovery;
  report.undoneBefore = recovery.outcome == RecoveryOutcome::kUndone;
  if (recovery.ok()) {
    if (!e.ok()) {
      report = Refused(e, RunOutcome::kSeveralNames);
      return false;
    }
    // A backup's copy cut short; anything else under its name is left for the backup to name.
    std::int64_t length = 0;
    if (p.file->Length(length).ok()) {
      (void)ClearCutShortCopy(*w.folder, TemporaryPathOf(BackupNameOf(w.name)), *p.file, length);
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
void OpenForRun(FileSystem& files, RunMode mode, HeldFolders* held, Prepared& p) {
  WritingOpen how;
  how.folder = p.request->folder;
  how.held = held;
  FileError opened;
  if (mode == RunMode::kWrite) {
    opened = OpenAndLock(files, p.request->file, how, p.opened);
    p.file = std::move(p.opened.file);
  } else {
    opened = ResolveForWriting(files, p.request->file, how.folder ? &*how.folder : nullptr,
                               p.opened.folder, p.opened.name);
    if (opened.ok()) {
      opened =
          p.opened.folder->Open(p.opened.name, Access::kReadOnly, Creation::kMustExist, p.file);
    }
  }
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
  const bool writing = mode == RunMode::kWrite;
  PatchReport before;
  if (writing) {
    // A program that has the file open or mapped, as a simulator has its gauges, would go on
    // with the old bytes or meet the new ones in the middle of its work.
    if (holder) {
      p.report = Refused({FileErrorKind::kInUse, InUseBy(*holder)}, RunOutcome::kInUse);
      return;
    }
    if (!Recover(files, p, before)) {
      p.report = before;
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
  p.report.othersUnseen = writing && p.file->OthersUnseen();
  p.report.undoPending = !writing && p.opened.folder->Exists(JournalPathOf(p.opened.name));
  if (p.report.undoPending) {
    // What the writing run would do with it, decided as that run decides.
    RecoveryOptions look = RecoveryFor(*p.request);
    look.lookOnly = true;
    p.report.pendingRecovery =
        RecoverInterruptedWrite(files, *p.opened.folder, p.opened.name, *p.file, look);
  }
  if (!writing) {
    p.report.heldBy = holder;
  }
  p.toWrite = writing && p.report.ChangedWords() > 0;
  if (p.toWrite) {
    // From the image, which stays for the write-back: its calls carry the bytes between words.
    p.write = PlanUndoableWrite(*p.opened.folder, p.opened.name, *p.file, p.stamp,
                                image.Bytes().first(static_cast<std::size_t>(length)),
                                p.report.matchedWords);
    p.write.maker = TintMaker(options);
  }
}

void ReportWrite(WriteOutcome written, PatchReport& report) {
  report.openedWhileWritten = written.openedWhileWritten;
  report.letInWhileWritten = written.letInWhileWritten;
  if (written.error.ok()) {
    return;
  }
  if (written.patchedUnconfirmed) {
    // Every word is written and flushed: the file is patched, which a failure would deny
    // (inviting a second run); only the journal's removal is not sure to be on the disk.
    report.patchedUnconfirmed = true;
    report.reason = std::move(written.error.reason);
    return;
  }
  report.outcome = written.replaced                                ? RunOutcome::kReplaced
                   : written.error.kind == FileErrorKind::kChanged ? RunOutcome::kChanged
                   : written.error.kind == FileErrorKind::kInUse   ? RunOutcome::kInUse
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
}

// The backups of the runs that will write, before any of them does. A run whose backup cannot
// be made is refused, or where the backup is `optional` goes ahead without it.
void BackUp(FileSystem& files, bool optional, std::vector<Prepared>& runs) {
  std::vector<BackupCopy> copies;
  std::vector<Prepared*> owners;
  for (Prepared& p : runs) {
    if (p.toWrite && !p.request->backup.empty()) {
      copies.push_back({.folder = p.opened.folder.get(),
                        .backup = p.request->backup,
                        .source = p.file.get(),
                        .length = p.stamp.length,
                        .bytes = p.image.Bytes().first(static_cast<std::size_t>(p.stamp.length)),
                        .made = false,
                        .error = {},
                        .advice = {}});
      owners.push_back(&p);
    }
  }
  MakeBackups(files, copies);
  for (std::size_t i = 0; i < copies.size(); ++i) {
    Prepared& p = *owners[i];
    p.report.backupMade = copies[i].made;
    const BackupCopy& c = copies[i];
    if (c.error.ok()) {
      continue;
    }
    std::string why =
        c.error.kind == FileErrorKind::kExists
            ? c.error.reason
            : "cannot write " + DisplayName(p.request->backup.filename()) + ": " + c.error.reason;
    if (optional) {
      p.report.noBackup = std::move(why);
      continue;
    }
    p.toWrite = false;
    p.report.outcome = RunOutcome::kBackupFailed;
    p.report.reason = c.advice.empty() ? why : why + "; " + c.advice;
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
  RunWorkQueue(crew, runs.size(),
               [&](std::size_t i) { OpenForRun(files, mode, control.folders, runs[i]); });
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
    BackUp(files, control.backupOptional, runs);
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
    if (IsNativeFileSystem(files)) {
      p.report.virtualStoreCopy = FindVirtualStoreCopy(p.request->file);
    }
    reports.push_back(std::move(p.report));
  }
  return reports;
}

PatchReport PatchRun(const std::filesystem::path& fileName, const TintOptions& options,
                     RunMode mode, const RunControl& control) {
  RunRequest request;
  request.file = fileName;
  request.backup = control.backupPath;
  return std::move(PatchRuns({&request, 1}, options, mode, control).front());
}

}  // namespace gau
