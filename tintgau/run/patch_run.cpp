// A tint run on files: read and scan; for a file to change, open for writing, lock, recover,
// confirm it is as scanned, back up, write back undoably.
#include "tintgau/run/patch_run.h"

#include <memory>

#include "shared/file/directory.h"
#include "shared/file/file_image.h"
#include "shared/file/virtual_store.h"
#include "shared/format/byte_order.h"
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
  FileIdentity identity;  // of the file as scanned
  PatchReport report;
  FileImage image;  // kept for the write-back, which takes the bytes between words from it
  UndoableWrite write;
  bool open = false;     // opened read-only, or for writing and locked where `writing`
  bool journal = false;  // an undo journal lies beside it: undone before the file is read
  bool scanned = false;  // its passes ran on it as opened read-only
  bool writing = false;  // opened for writing and locked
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

// Finds the file that a name leads to (through a link) and opens it read-only: a run reads
// and scans a file before it opens it for writing, and only when it has words to write, so
// that a file it leaves as it is needs no right to change it. A writing run's file with an
// undo journal beside it is not opened here: what the journal undoes comes first, and needs
// the file open for writing (OpenForWriting). Where the command holds its folders, a writing
// run's folder is held first: a file in a folder another command holds is not opened at all,
// as an open would break that command's hold on the file it writes.
void OpenForRun(FileSystem& files, RunMode mode, HeldFolders* held, Prepared& p) {
  const std::optional<FileIdentity>& folder = p.request->folder;
  FileError e = ResolveForWriting(files, p.request->file, folder ? &*folder : nullptr,
                                  p.opened.folder, p.opened.name);
  if (e.ok() && mode == RunMode::kWrite && held != nullptr) {
    e = held->Hold(files, *p.opened.folder);
  }
  if (e.ok() && mode == RunMode::kWrite && p.opened.folder->Exists(JournalPathOf(p.opened.name))) {
    p.journal = true;
    p.open = true;
    return;
  }
  if (e.ok()) {
    Folder& in = *p.opened.folder;
    const auto open = [&] {
      return in.Open(p.opened.name, Access::kReadOnly, Creation::kMustExist, p.file);
    };
    // A writing run looks at the run lock first, as its writing open does: a run that holds
    // the file refuses this one at once, and an open would break that run's hold on it.
    e = mode == RunMode::kWrite ? WaitingForRunLock(in, p.opened.name, open) : open();
  }
  if (!e.ok()) {
    p.file.reset();
    p.report = Refused(e, RunOutcome::kCannotOpen);
    return;
  }
  p.open = true;
}

// The file's stamp and its bytes in memory, with kRead told; false, with the report, where
// they cannot be had. `amongOthers`: other files are read at the same time on other threads.
// `whole`: all of it is to be read (by the passes, or around words that lie every few
// pages); otherwise only the pages that are touched are read in. `brief`: the image goes
// right after the passes (a writing run's read-only scan): a small file among others is
// then copied, not mapped ("200 gauges of 256 KiB", bench/README.md).
bool Read(const RunControl& control, bool amongOthers, bool whole, bool brief, Prepared& p) {
  if (FileError e = p.file->Stamp(p.stamp); !e.ok()) {
    p.report = Refused(e, RunOutcome::kCannotRead);
    return false;
  }
  if (p.stamp.length > kMaxFileLength) {
    p.report.outcome = RunOutcome::kTooLarge;
    p.report.reason = std::to_string(p.stamp.length) +
                      " bytes; the tools handle files of at most " +
                      std::to_string(kMaxFileLength) + " bytes";
    return false;
  }
  // Threads that map pages at the same time each map their own as they read them; one thread
  // alone maps them all in one call. A file among others is scanned whole on its thread.
  constexpr std::int64_t kCopiedAtMost = 1 << 20;
  const bool threads = amongOthers || SharesFor(p.stamp.length).parts > 1;
  const Paging paging = brief && amongOthers && p.stamp.length <= kCopiedAtMost ? Paging::kCopied
                        : threads || !whole                                     ? Paging::kAsRead
                                            : Paging::kAllAtOnce;
  if (FileError e = FileImage::Load(*p.file, p.stamp.length, kScanPadding, paging, p.image);
      !e.ok()) {
    p.report = Refused(e, RunOutcome::kCannotRead);
    return false;
  }
  if (control.at) {
    control.at(RunPoint::kRead);
  }
  return true;
}

// The passes over the file's bytes in memory; false, with the report, where the file was cut
// short under them.
bool Scan(const TintOptions& options, bool amongOthers, Prepared& p) {
  const ScanShares shares = amongOthers ? ScanShares{} : SharesFor(p.stamp.length);
  const auto length = static_cast<std::int32_t>(p.stamp.length);
  p.report =
      PatchReport(RunFastPasses(p.image.Bytes(), length, options, BestScanKernels(), shares));
  if (p.image.CutShort()) {
    p.report = Refused({FileErrorKind::kChanged, kChangedByOther}, RunOutcome::kCannotRead);
    return false;
  }
  return true;
}

// Reads and scans one file opened read-only. A writing run's file with words to write is
// closed again, to be opened for writing; so is its image, which would keep it open.
void ScanReadOnly(FileSystem& files, const TintOptions& options, RunMode mode,
                  const RunControl& control, const std::optional<FileHolder>& holder,
                  bool amongOthers, Prepared& p) {
  const bool writing = mode == RunMode::kWrite;
  // A writing run tells kRead where it reads the bytes it writes back with.
  RunControl reading;
  if (!writing) {
    reading.at = control.at;
  }
  if (!Read(reading, amongOthers, true, writing, p) || !Scan(options, amongOthers, p)) {
    return;
  }
  if (!writing) {
    p.report.undoPending = p.opened.folder->Exists(JournalPathOf(p.opened.name));
    if (p.report.undoPending) {
      // What the writing run would do with it, decided as that run decides.
      RecoveryOptions look = RecoveryFor(*p.request);
      look.lookOnly = true;
      p.report.pendingRecovery =
          RecoverInterruptedWrite(files, *p.opened.folder, p.opened.name, *p.file, look);
    }
    p.report.heldBy = holder;
    return;
  }
  p.toWrite = p.report.ChangedWords() > 0;
  if (p.toWrite) {
    p.scanned = true;
    if (FileError e = p.file->Identity(p.identity); !e.ok()) {
      p.report = Refused(e, RunOutcome::kCannotRead);
      p.toWrite = false;
    }
    p.image = FileImage();
    (void)p.file->Close();
    p.file.reset();
  }
}

// Opens for writing, and locks, a file that a writing run is to change: one with words to
// write, or one whose undo journal is to be undone first. Held until the file is closed, the
// lock makes a second run on the file refused, not interleaved.
void OpenToWrite(Prepared& p) {
  const FileError e = OpenLocked(*p.opened.folder, p.opened.name, Creation::kMustExist, p.file);
  if (!e.ok()) {
    p.report = Refused(e, RunOutcome::kCannotOpen);
    if (p.journal &&
        (e.kind == FileErrorKind::kNoPermission || e.kind == FileErrorKind::kNoAccess)) {
      // Its bytes are not read: they may hold part of the interrupted run.
      p.report.reason += " (" + DisplayName(JournalPathOf(p.opened.name).filename()) +
                         ", the undo journal of an interrupted run, is to be undone first)";
    }
    p.toWrite = false;
    return;
  }
  FileIdentity now;
  if (p.scanned && (!p.file->Identity(now).ok() || now != p.identity)) {
    // Another file was put in its place since it was scanned.
    p.report = PatchReport();
    p.report.outcome = RunOutcome::kReplaced;
    p.toWrite = false;
    return;
  }
  p.writing = true;
}

// Whether the bytes now in memory are those the passes ran on: the same stamp, and each word
// to write still holding the value the passes read.
bool AsScanned(const FileStamp& scanned, const Prepared& p) {
  if (!(p.stamp == scanned)) {
    return false;
  }
  const std::span<const std::uint8_t> bytes = p.image.Bytes();
  for (const WordWrite& w : p.report.matchedWords) {
    const auto at = static_cast<std::size_t>(OffsetOf(w.position));
    if (at + 2 > static_cast<std::size_t>(p.stamp.length) ||
        LoadU16(bytes.data() + at) != w.oldWord) {
      return false;
    }
  }
  return true;
}

// Readies the write-back of a file opened for writing: refuses one that another program
// holds, recovers, reads it, and either confirms that it is as its read-only scan found it
// (refusing it as changed otherwise) or, after its journal was undone, scans it.
void PrepareWrite(FileSystem& files, const TintOptions& options, const RunControl& control,
                  const std::optional<FileHolder>& holder, bool amongOthers, Prepared& p) {
  p.toWrite = false;
  // A program that has the file open or mapped, as a simulator has its gauges, would go on
  // with the old bytes or meet the new ones in the middle of its work.
  if (holder) {
    p.report = Refused({FileErrorKind::kInUse, InUseBy(*holder)}, RunOutcome::kInUse);
    return;
  }
  PatchReport before;
  if (!Recover(files, p, before)) {
    p.report = before;
    return;
  }
  const FileStamp scanned = p.stamp;
  // After its scan the write-back touches the pages around its words: read in as touched
  // where those are few and far apart (a real gauge of megabytes has a few dozen), all at
  // once where they lie every few pages, as a fault for each would cost more.
  constexpr std::size_t kPage = 4096;
  const bool farApart = p.scanned && p.report.matchedWords.size() * 8 * kPage <
                                         static_cast<std::uint64_t>(scanned.length);
  if (!Read(control, amongOthers, !farApart, false, p)) {
    return;
  }
  if (p.scanned && !AsScanned(scanned, p)) {
    p.report = Refused({FileErrorKind::kChanged, kChangedByOther}, RunOutcome::kChanged);
    p.report.undoneBefore = before.undoneBefore;
    return;
  }
  if (!p.scanned && !Scan(options, amongOthers, p)) {
    return;
  }
  p.report.undoneBefore = before.undoneBefore;
  p.report.othersUnseen = p.file->OthersUnseen();
  p.toWrite = p.report.ChangedWords() > 0;
  if (p.toWrite) {
    // From the image, which stays for the write-back: its calls carry the bytes between words.
    const auto length = static_cast<std::size_t>(p.stamp.length);
    p.write = PlanUndoableWrite(*p.opened.folder, p.opened.name, *p.file, p.stamp,
                                p.image.Bytes().first(length), p.report.matchedWords);
    p.write.maker = TintMaker(options);
  }
}

// The other processes that hold each of the open files of `runs` that `which` picks, looked
// up once for all of them, by the runs' places.
std::vector<std::optional<FileHolder>> HoldersOfRuns(
    FileSystem& files, std::vector<Prepared>& runs,
    const std::function<bool(const Prepared&)>& which) {
  std::vector<File*> open;
  std::vector<std::size_t> at;
  for (std::size_t i = 0; i < runs.size(); ++i) {
    if (which(runs[i])) {
      open.push_back(runs[i].file.get());
      at.push_back(i);
    }
  }
  const std::vector<std::optional<FileHolder>> found = files.HoldersOf(open);
  std::vector<std::optional<FileHolder>> holders(runs.size());
  for (std::size_t k = 0; k < at.size(); ++k) {
    holders[at[k]] = found[k];
  }
  return holders;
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
  // The files are prepared on several threads, each taking the next file not yet taken. A
  // dry run opens each, looks up once who holds them all, and scans each. A writing run
  // opens and scans each and opens a file to change for writing at once; then it looks up
  // who holds those, which a writing open is held against from then until it is closed
  // (File::OpenedSinceCheck), and readies their write-backs.
  const std::size_t crew = files.ServesThreadsAtOnce() ? PartsAtMost(runs.size()) : 1;
  const bool writing = mode == RunMode::kWrite;
  RunWorkQueue(crew, runs.size(), [&](std::size_t i) {
    Prepared& p = runs[i];
    OpenForRun(files, mode, control.folders, p);
    if (!writing) {
      return;
    }
    if (p.open && !p.journal) {
      ScanReadOnly(files, options, mode, control, std::nullopt, crew > 1, p);
    }
    if (p.journal || p.toWrite) {
      if (control.at) {
        control.at(RunPoint::kScannedReadOnly);
      }
      OpenToWrite(p);
    }
  });
  const std::vector<std::optional<FileHolder>> holders = HoldersOfRuns(
      files, runs, [writing](const Prepared& p) { return writing ? p.writing : p.open; });
  RunWorkQueue(crew, runs.size(), [&](std::size_t i) {
    Prepared& p = runs[i];
    if (writing && p.writing) {
      PrepareWrite(files, options, control, holders[i], crew > 1, p);
    } else if (!writing && p.open) {
      ScanReadOnly(files, options, mode, control, holders[i], crew > 1, p);
    }
    if (control.prepared) {
      control.prepared(i, p.report);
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
