// A run's outcomes, their words, and the counts of a run's report.
#include "tintgau/rules/patch_report.h"

namespace gau {

// Sorts run outcomes into failures and the rest, gives each a short phrase, and derives the
// report's two word counts from its list of writes. Both switches name every outcome and have no
// default, so a new outcome needs a case in each. Nothing here changes a report.
bool IsFailure(RunOutcome outcome) {
  switch (outcome) {
    case RunOutcome::kPatched:
    case RunOutcome::kNoMarker:
    case RunOutcome::kTooFewEntries:
      return false;
    case RunOutcome::kTableFull:
    case RunOutcome::kCannotOpen:
    case RunOutcome::kNotRegularFile:
    case RunOutcome::kTooLarge:
    case RunOutcome::kInUse:
    case RunOutcome::kChanged:
    case RunOutcome::kReplaced:
    case RunOutcome::kJournalMismatch:
    case RunOutcome::kInterrupted:
    case RunOutcome::kBackupFailed:
    case RunOutcome::kWriteFailed:
      break;
  }
  // A value outside the enumeration also lands here and counts as a failure.
  return true;
}

std::string_view Describe(RunOutcome outcome) {
  switch (outcome) {
    case RunOutcome::kPatched:
      return "patched";
    case RunOutcome::kNoMarker:
      return "no marker";
    case RunOutcome::kTooFewEntries:
      return "fewer than two entries";
    case RunOutcome::kTableFull:
      return "entry table full";
    case RunOutcome::kCannotOpen:
      return "cannot open";
    case RunOutcome::kNotRegularFile:
      return "not a regular file";
    case RunOutcome::kTooLarge:
      return "too large";
    case RunOutcome::kInUse:
      return "in use";
    case RunOutcome::kChanged:
      return "changed during the run";
    case RunOutcome::kReplaced:
      return "replaced during the run";
    case RunOutcome::kJournalMismatch:
      return "journal of another file";
    case RunOutcome::kInterrupted:
      return "interrupted";
    case RunOutcome::kBackupFailed:
      return "backup failed";
    case RunOutcome::kWriteFailed:
      break;
  }
  // kWriteFailed breaks out to this line, so every path returns a phrase.
  return "write failed";
}

// The two counts always add up to the list's size: 10 writes with 7 changing leave 3 unchanged.
int PatchReport::UnchangedWords() const {
  return static_cast<int>(writes.size()) - ChangedWords();
}

int PatchReport::ChangedWords() const {
  return static_cast<int>(writes.changing());
}

}  // namespace gau
