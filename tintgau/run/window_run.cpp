// A window's tint run and its messages, in the words gaulight uses too.
#include "tintgau/run/window_run.h"

#include <utility>

#include "shared/file/directory.h"
#include "shared/file/virtual_store.h"
#include "shared/undo/recovery.h"
#include "tintgau/run/backup.h"
#include "tintgau/run/failure_text.h"

namespace gau {

WindowRun AfterRun(const std::filesystem::path& fileName, PatchReport report, NoBackupTold* told) {
  const std::string name = DisplayName(fileName);
  WindowRun run;
  if (report.undoneBefore) {
    run.information =
        name + ": " + DescribeRecovery({.outcome = RecoveryOutcome::kUndone, .reason = {}}) + ".";
  }
  if (IsFailure(report.outcome)) {
    run.warning = name + ": " + FailureText(report) + ".";
    if (report.outcome == RunOutcome::kNoPermission) {
      run.administratorQuestion = "Start tintgau again as administrator, in this folder?";
    }
  } else if (!report.noBackup.empty() && (told == nullptr || told->insert(fileName).second)) {
    run.warning = name + ": patched, but no backup of it could be kept: " + report.noBackup + ".";
  }
  // Every run that ran its passes ends with the beep, a refused one too (a full entry table,
  // every word left alone, a write that failed); one that could not open or read the file
  // has only its warning.
  run.beep = !IsFailure(report.outcome) || report.outcome == RunOutcome::kTableFull ||
             report.outcome == RunOutcome::kAllLeftAlone || report.markerPos != 0;
  if (!report.virtualStoreCopy.empty()) {
    run.note = name + ": " + VirtualStoreNote(report.virtualStoreCopy) + ".";
  }
  run.report = std::move(report);
  return run;
}

WindowRun RunFromWindow(const std::filesystem::path& directory,
                        const std::filesystem::path& fileName, const TintOptions& options,
                        NoBackupTold& told, const WindowPatch& patch) {
  const std::filesystem::path file = directory / fileName;
  RunControl control;
  control.backupPath = BackupPathOf(file);
  control.backupOptional = true;
  PatchReport report =
      patch ? patch(file, options, control) : PatchRun(file, options, RunMode::kWrite, control);
  return AfterRun(fileName, std::move(report), &told);
}

}  // namespace gau
