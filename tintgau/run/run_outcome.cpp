// The table of a run's outcomes, one row each, in the order of RunOutcome.
#include "tintgau/run/run_outcome.h"

#include <cassert>
#include <iterator>

namespace gau {

namespace {

constexpr std::string_view kSame = "file not changed";

using enum RunOutcome;

// clang-format off
constexpr OutcomeRow kRows[] = {
//  outcome            failure tag                        words                     reason file
    {kPatched,         false, "patched",                 "patched",                false,
                                                                        "file patched"},
    {kNoMarker,        false, "no marker",               "no marker",              false, kSame},
    {kTooFewEntries,   false, "fewer than two entries",  "fewer than two entries", false, kSame},
    {kTableFull,       true,  "entry table full",
                              "too many table-like patterns to find its lighting safely",
                                                                                   false, kSame},
    {kAllLeftAlone,    true,  "all left alone",
                              "every word to change lies where no lighting lives, and was left "
                              "alone",                                             false, kSame},
    {kCannotOpen,      true,  "cannot open",             "cannot open",            true,  kSame},
    {kCannotRead,      true,  "cannot read",             "cannot read",            true,  kSame},
    {kNoPermission,    true,  "no permission",           "",                       true,  kSame},
    {kNotRegularFile,  true,  "not a regular file",      "not a regular file",     true,  kSame},
    {kSeveralNames,    true,  "several names",           "",                       true,  kSame},
    {kTooLarge,        true,  "too large",               "too large",              true,  kSame},
    {kInUse,           true,  "in use",                  "",                       true,  kSame},
    {kChanged,         true,  "changed during the run",  "",                       true,  kSame},
    {kReplaced,        true,  "replaced during the run",
                              "replaced by another program while it was being patched",
                                                                                   true,
                              "the file now at that name was not changed"},
    {kJournalMismatch, true,  "journal of another file", "",                       true,  kSame},
    {kJournalDamaged,  true,  "journal damaged",         "",                       true,  kSame},
    {kInterrupted,     true,  "interrupted",
                              "interrupted before anything was written",           false, kSame},
    {kBackupFailed,    true,  "backup failed",           "no backup",              true,  kSame},
    {kWriteFailed,     true,  "write failed",            "cannot write",           true,  kSame},
};
// clang-format on

constexpr bool InOrder() {
  for (std::size_t i = 0; i < std::size(kRows); ++i) {
    if (kRows[i].outcome != static_cast<RunOutcome>(i)) {
      return false;
    }
  }
  return true;
}
static_assert(InOrder(), "kRows lists the outcomes in the order of RunOutcome");

}  // namespace

const OutcomeRow& RowOf(RunOutcome outcome) {
  const auto i = static_cast<std::size_t>(outcome);
  assert(i < std::size(kRows) && "every outcome has its row in kRows");
  return kRows[i];
}

std::span<const OutcomeRow> OutcomeRows() {
  return kRows;
}

RunOutcome OutcomeOf(ScanOutcome scan) {
  switch (scan) {
    case ScanOutcome::kNoMarker:
      return kNoMarker;
    case ScanOutcome::kTooFewEntries:
      return kTooFewEntries;
    case ScanOutcome::kTableFull:
      return kTableFull;
    case ScanOutcome::kAllLeftAlone:
      return kAllLeftAlone;
    case ScanOutcome::kPatched:
      break;
  }
  return kPatched;
}

}  // namespace gau
