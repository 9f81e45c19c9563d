// The failure text: the outcome's words from its row, then what became of the file; and
// what a run says whose patch is not confirmed on the disk.
#include "tintgau/run/failure_text.h"

namespace gau {

namespace {

std::string Problem(const PatchReport& report) {
  const OutcomeRow& row = RowOf(report.outcome);
  if (row.words.empty()) {
    return report.reason;
  }
  std::string text(row.words);
  if (row.withReason && !report.reason.empty()) {
    text += ": " + report.reason;
  }
  return text;
}

std::string FileState(const PatchReport& report) {
  if (report.partlyWritten && report.leftChanged.empty()) {
    return "file may be partly changed; the next run puts it back first";
  }
  if (report.partlyWritten) {
    const std::size_t n = report.leftChanged.size();
    return "file partly changed: " + std::to_string(n) +
           (n == 1 ? " word could not be put back; the next run puts it back first"
                   : " words could not be put back; the next run puts them back first");
  }
  return std::string(RowOf(report.outcome).file);
}

}  // namespace

std::string FailureText(const PatchReport& report) {
  return Problem(report) + "; " + FileState(report);
}

std::string UnconfirmedText(const PatchReport& report) {
  return "file patched, but a power loss before the system writes its folder out may undo "
         "that at the next start (" +
         report.reason + ")";
}

}  // namespace gau
