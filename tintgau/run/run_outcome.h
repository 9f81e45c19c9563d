// How a run ended, and one table that says for each outcome all the programs show of it:
// whether it is a failure, its tag in gaulight's JSON, its words and what became of the file.
// Six rows have no words of their own and show the report's reason alone, worded where the
// fault is found: kNoPermission, kSeveralNames, kInUse and kChanged by the file layer
// (shared/file: file_error.h's texts, InUseBy, CheckSingleName), kJournalMismatch and
// kJournalDamaged by recovery (shared/undo/recovery.cpp).
//
// To add an outcome: add its enumerator below, add its row to kRows in run_outcome.cpp at the
// same place (the build checks the order), and add its case to the table of
// failure_text_test.cpp, which covers every row. gaulight and the windows then show it.
#pragma once

#include <span>
#include <string_view>

#include "tintgau/rules/scan_report.h"

namespace gau {

enum class RunOutcome {
  kPatched,        // all four passes ran; no word may need to change
  kNoMarker,       // no "Linkage" text: nothing to do
  kTooFewEntries,  // fewer than two entries: nothing to do
  kTableFull,      // more entries than the table holds: refused, nothing written
  kAllLeftAlone,   // every word to change lies where no lighting lives: nothing written
  kCannotOpen,
  kCannotRead,
  kNoPermission,  // Windows' access rights refuse the change (AdministratorAdvice: what to do)
  kNotRegularFile,
  kSeveralNames,  // hard links: an interrupted run would be undone from one name alone
  kTooLarge,
  kInUse,            // another run holds the file, or another program keeps it open
  kChanged,          // another program changed the file during the run; it was left or put back
  kReplaced,         // another program put another file in its place during the run
  kJournalMismatch,  // an undo journal beside it belongs to another file of that name
  kJournalDamaged,   // an undo journal beside it is damaged: kept, and the file left alone
  kInterrupted,      // stopped on request before anything was written
  kBackupFailed,     // the backup copy could not be made or does not fit, so nothing was written
  kWriteFailed,
};

struct OutcomeRow {
  RunOutcome outcome;
  bool failure;  // the run could not do its job
  // What gaulight --json gives as "outcome"; scripts match it, so it stays as it is.
  std::string_view tag;
  // What happened, as every program says it. Empty: the report's reason says it all.
  std::string_view words;
  // The report's reason (the operating system's words), where it has one, follows the words
  // after ": ".
  bool withReason;
  // What became of the file, unless the report tells of words written that stay.
  std::string_view file;
};

// The row of `outcome`, and every row in the order of the enumerators.
const OutcomeRow& RowOf(RunOutcome outcome);
std::span<const OutcomeRow> OutcomeRows();

// The outcomes where the run could not do its job; the file is left as it was.
inline bool IsFailure(RunOutcome outcome) {
  return RowOf(outcome).failure;
}
inline std::string_view Describe(RunOutcome outcome) {
  return RowOf(outcome).tag;
}

// The run's outcome for what its scan came to.
RunOutcome OutcomeOf(ScanOutcome scan);

}  // namespace gau
