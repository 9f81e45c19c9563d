#include "tintgau/run/patch_run.h"

#include <memory>

#include "shared/file/directory.h"
#include "shared/file/file_image.h"
#include "shared/undo/undo_journal.h"
#include "shared/undo/undoable_write.h"
#include "tintgau/run/backup.h"
#include "tintgau/scan/fast_passes.h"

namespace gau {

namespace {

PatchReport Refused(RunOutcome outcome, std::string reason) {
  PatchReport report;
  report.outcome = outcome;
  report.reason = std::move(reason);
  return report;
}

RunOutcome OutcomeOf(const FileError& e) {
  switch (e.kind) {
    case FileErrorKind::kNotRegularFile:
      return RunOutcome::kNotRegularFile;
    case FileErrorKind::kTooLarge:
      return RunOutcome::kTooLarge;
    case FileErrorKind::kInUse:
      return RunOutcome::kInUse;
    case FileErrorKind::kChanged:
      return RunOutcome::kChanged;
    default:
      return RunOutcome::kCannotOpen;
  }
}

// Finishes what an interrupted run left before this one begins.
bool Recover(FileSystem& files, const std::filesystem::path& path, File& file,
             PatchReport& report) {
  const Recovery recovery = RecoverInterruptedWrite(files, path, file);
  report.undoneBefore = recovery.outcome == RecoveryOutcome::kUndone;
  if (recovery.ok()) {
    const std::filesystem::path leftover = TemporaryPathOf(BackupPathOf(path));
    if (files.Exists(leftover)) {
      (void)files.Remove(leftover);  // a backup's copy that was cut short
    }
    return true;
  }
  report.outcome = recovery.outcome == RecoveryOutcome::kMismatch ? RunOutcome::kJournalMismatch
                                                                  : RunOutcome::kWriteFailed;
  report.reason = recovery.reason;
  return false;
}

RunPoint PointOf(WritePoint point) {
  switch (point) {
    case WritePoint::kJournalOnDisk:
      return RunPoint::kJournalOnDisk;
    case WritePoint::kBetweenCalls:
      return RunPoint::kBetweenCalls;
    case WritePoint::kFileOnDisk:
      break;
  }
  return RunPoint::kFileOnDisk;
}

void ReportWrite(WriteOutcome written, PatchReport& report) {
  if (written.error.ok()) {
    return;
  }
  report.outcome = written.replaced                                ? RunOutcome::kReplaced
                   : written.error.kind == FileErrorKind::kChanged ? RunOutcome::kChanged
                                                                   : RunOutcome::kWriteFailed;
  report.reason = std::move(written.error.reason);
  report.partlyWritten = written.partlyWritten;
  report.leftChanged = std::move(written.leftChanged);
  report.patchedUnconfirmed = written.patchedUnconfirmed;
}

}  // namespace

PatchReport PatchRun(const std::filesystem::path& fileName, const TintOptions& options,
                     RunMode mode, const RunControl& control) {
  FileSystem& files = control.files != nullptr ? *control.files : NativeFileSystem();
  const bool writing = mode == RunMode::kWrite;
  std::unique_ptr<File> file;
  if (FileError e = files.Open(fileName, writing ? Access::kReadWrite : Access::kReadOnly,
                               Creation::kMustExist, file);
      !e.ok()) {
    return Refused(OutcomeOf(e), e.reason);
  }
  PatchReport before;
  if (writing) {
    // Held until the file is closed: a second run on the file is refused, not interleaved.
    if (FileError e = file->LockForRun(); !e.ok()) {
      return Refused(OutcomeOf(e), e.reason);
    }
    if (!Recover(files, fileName, *file, before)) {
      return before;
    }
  }
  FileStamp stamp;
  if (FileError e = file->Stamp(stamp); !e.ok()) {
    return Refused(OutcomeOf(e), e.reason);
  }
  if (stamp.length > kMaxFileLength) {
    return Refused(RunOutcome::kTooLarge, std::to_string(stamp.length) +
                                              " bytes; the tools handle files of at most " +
                                              std::to_string(kMaxFileLength) + " bytes");
  }
  FileImage image;
  if (FileError e = FileImage::Load(*file, stamp.length, kScanPadding, image); !e.ok()) {
    return Refused(OutcomeOf(e), e.reason);
  }
  if (control.at) {
    control.at(RunPoint::kRead);
  }
  const auto length = static_cast<std::int32_t>(stamp.length);
  PatchReport report = RunFastPasses(image.Bytes(), length, options);
  if (image.CutShort()) {
    return Refused(RunOutcome::kChanged, kChangedByOther);
  }
  report.undoneBefore = before.undoneBefore;
  report.undoPending = !writing && files.Exists(JournalPathOf(fileName));
  if (!writing || report.ChangedWords() == 0) {
    return report;
  }
  if (control.stopRequested && control.stopRequested()) {
    report.outcome = RunOutcome::kInterrupted;
    report.reason = "stopped before anything was written";
    return report;
  }
  if (control.at) {
    control.at(RunPoint::kScanned);
  }

  if (!control.backupPath.empty()) {
    const FileError e =
        MakeBackup(files, *file, stamp.length, control.backupPath, report.backupMade);
    if (!e.ok()) {
      report.outcome = RunOutcome::kBackupFailed;
      report.reason =
          e.kind == FileErrorKind::kExists
              ? e.reason
              : "cannot write " + DisplayName(control.backupPath.filename()) + ": " + e.reason;
      return report;
    }
  }

  WriteHooks hooks;
  if (control.at) {
    hooks.at = [&control](WritePoint point) { control.at(PointOf(point)); };
  }
  ReportWrite(WriteUndoably(files, fileName, *file, stamp,
                            image.Bytes().first(static_cast<std::size_t>(stamp.length)),
                            report.writes, hooks),
              report);
  (void)file->Close();  // every byte is flushed, or the run failed already
  return report;
}

}  // namespace gau
