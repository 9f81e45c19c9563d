// A window's tint run and its messages, in the words gaulight uses too.
#include "tintgau/run/window_run.h"

#include <utility>

#include "shared/file/directory.h"
#include "shared/file/virtual_store.h"
#include "shared/undo/held_folders.h"
#include "shared/undo/recovery.h"
#include "tintgau/run/backup.h"
#include "tintgau/run/failure_text.h"
#include "tintgau/run/run_outcome.h"

namespace gau {

namespace {

// What the run did, said after the undoing of an interrupted one, so that the user learns
// that this run went on (and tinted the file) rather than stopped there.
std::string AfterUndone(const TintOptions& options, const PatchReport& report) {
  if (IsFailure(report.outcome)) {
    return "then this run failed: " + FailureText(report);
  }
  if (report.ChangedWords() > 0) {
    return "then the file was tinted " +
           std::string(RowOfValue(kColorValues, options.colorMode)->name);
  }
  if (report.outcome == RunOutcome::kPatched) {
    return "then no word needed changing; file not changed";
  }
  const OutcomeRow& row = RowOf(report.outcome);
  return "then " + std::string(row.words) + "; " + std::string(row.file);
}

}  // namespace

WindowRun AfterRun(const std::filesystem::path& fileName, const TintOptions& options,
                   PatchReport report, NoBackupTold* told) {
  const std::string name = DisplayName(fileName);
  WindowRun run;
  // After an interrupted run was undone, one message says that and what this run did.
  const std::string undone =
      report.undoneBefore ? DescribeRecovery({.outcome = RecoveryOutcome::kUndone, .reason = {}}) +
                                " first; " + AfterUndone(options, report)
                          : std::string();
  ActionMessages& says = run.messages;
  if (!undone.empty() && !IsFailure(report.outcome)) {
    says.information = name + ": " + undone + ".";
  }
  if (IsFailure(report.outcome)) {
    says.warning = name + ": " + (undone.empty() ? FailureText(report) : undone) + ".";
    if (report.outcome == RunOutcome::kNoPermission) {
      says.offer = "Start tintgau again as administrator, in this folder?";
    }
  } else if (report.patchedUnconfirmed) {
    says.warning = name + ": " + UnconfirmedText(report) + ".";
  } else if (!report.noBackup.empty() && (told == nullptr || told->insert(fileName).second)) {
    says.warning = name + ": patched, but no backup of it could be kept: " + report.noBackup + ".";
  }
  // Every run that ran its passes ends with the beep, a refused one too (a full entry table,
  // every word left alone, a write that failed); one that could not open or read the file
  // has only its warning.
  run.beep = !IsFailure(report.outcome) || report.outcome == RunOutcome::kTableFull ||
             report.outcome == RunOutcome::kAllLeftAlone || report.markerPos != 0;
  if (!report.virtualStoreCopy.empty()) {
    says.note = name + ": " + VirtualStoreNote(report.virtualStoreCopy) + ".";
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
  // Its folder held as a command's are, so that it and a command on the folder started with
  // it never both tint the file.
  HeldFolders held;
  control.folders = &held;
  PatchReport report =
      patch ? patch(file, options, control) : PatchRun(file, options, RunMode::kWrite, control);
  return AfterRun(fileName, options, std::move(report), &told);
}

std::string ListingWarning(const std::filesystem::path& directory, const std::string& error) {
  return "The folder " + DisplayName(directory) + " cannot be read: " + error +
         ".\nNo instrument files can be listed.";
}

}  // namespace gau
