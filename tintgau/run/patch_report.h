// The report of one tint run: what its scan found, how the run ended and what became of the
// file, for gaulight and the windows to show.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <utility>

#include "shared/file/file_system.h"
#include "shared/undo/recovery.h"
#include "shared/words/word_list.h"
#include "tintgau/rules/scan_report.h"
#include "tintgau/run/run_outcome.h"

namespace gau {

struct PatchReport : ScanFindings {
  RunOutcome outcome = RunOutcome::kNoMarker;
  std::string reason;       // the operating system's words, for the file failures
  bool backupMade = false;  // the original was copied to the backup path by this run
  // The run went ahead without the backup it was asked for (RunControl::backupOptional):
  // why none could be made; empty otherwise.
  std::string noBackup;
  // The run failed and could not put every word back: the file is partly changed, and
  // leftChanged lists the words that still hold their new value.
  bool partlyWritten = false;
  WordList leftChanged;
  // The run patched the file (kPatched), every word on the disk, but its undo journal's
  // removal could not be made sure of (`reason` says why): a power loss soon may bring the
  // journal back and the next start undo the run.
  bool patchedUnconfirmed = false;
  // A program asked to open the file while its words were written; it waited, and the run
  // was finished before it got in.
  bool openedWhileWritten = false;
  // With openedWhileWritten: the system let that program in before the run had finished (the
  // file held longer than the system's lease break time), so it may have read the file part
  // way patched; the report's outcome still says how the file ended.
  bool letInWhileWritten = false;
  // A writing run could not hold the file against programs of other users, nor see them
  // (File::OthersUnseen).
  bool othersUnseen = false;
  // An earlier run on the file had been cut short; its journal put the file back as it was
  // before this run began.
  bool undoneBefore = false;
  // A dry run found an interrupted run's journal beside the file: the next writing run puts
  // the file back first, and the figures are those of the file as it is until then.
  bool undoPending = false;
  // With undoPending: what the next writing run does with that journal, as it decides it
  // (kUndone, kDiscarded: it goes; kMismatch, kDamaged: the run is refused; kFailed).
  Recovery pendingRecovery;
  // The file's VirtualStore copy, which the simulator loads in its place when it runs
  // without administrator rights (Windows); empty where there is none. It is never changed.
  std::filesystem::path virtualStoreCopy;
  // A dry run found the file held open or mapped by another program, which a writing run
  // refuses (kInUse).
  std::optional<FileHolder> heldBy;

  PatchReport() = default;
  // The report of a run whose scan came to `scan`, before it writes.
  explicit PatchReport(ScanReport scan) : outcome(OutcomeOf(scan.outcome)) {
    static_cast<ScanFindings&>(*this) = std::move(scan);
  }

  bool operator==(const PatchReport&) const = default;
};

}  // namespace gau
