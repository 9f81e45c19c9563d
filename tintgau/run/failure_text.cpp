// The one wording of a failed run, which gaulight and both windows show.
#include <string>

#include "tintgau/run/patch_run.h"

namespace gau {

namespace {

std::string Problem(const PatchReport& report) {
  const std::string& reason = report.reason;
  switch (report.outcome) {
    case RunOutcome::kTableFull:
      return "more than 1001 entries";
    case RunOutcome::kNotRegularFile:
      return "not a regular file: " + reason;
    case RunOutcome::kTooLarge:
      return "too large: " + reason;
    case RunOutcome::kInUse:
    case RunOutcome::kChanged:
    case RunOutcome::kJournalMismatch:
      return reason;
    case RunOutcome::kReplaced:
      return "replaced by another program while it was being patched";
    case RunOutcome::kInterrupted:
      return "interrupted before anything was written";
    case RunOutcome::kBackupFailed:
      return "no backup: " + reason;
    case RunOutcome::kWriteFailed:
      return "cannot write: " + reason;
    case RunOutcome::kCannotOpen:
    case RunOutcome::kPatched:
    case RunOutcome::kNoMarker:
    case RunOutcome::kTooFewEntries:
      break;
  }
  return "cannot open: " + reason;
}

std::string FileState(const PatchReport& report) {
  if (report.outcome == RunOutcome::kReplaced) {
    return "the file now at that name was not changed";
  }
  if (report.patchedUnconfirmed) {
    return "file patched, but a power loss before the system writes its folder out may undo "
           "that at the next start";
  }
  if (report.partlyWritten && report.leftChanged.empty()) {
    return "file may be partly changed; the next run puts it back first";
  }
  if (report.partlyWritten) {
    const std::size_t n = report.leftChanged.size();
    return "file partly changed: " + std::to_string(n) +
           (n == 1 ? " word could not be put back; the next run puts it back first"
                   : " words could not be put back; the next run puts them back first");
  }
  return "file not changed";
}

}  // namespace

std::string FailureText(const PatchReport& report) {
  return Problem(report) + "; " + FileState(report);
}

}  // namespace gau
