#include "gaulight/report_format.h"

#include <cstdio>

namespace gau {

std::string HexWord(std::uint16_t w) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%04X", w);
  return text;
}

std::string FormatRunText(const std::string& file, const PatchReport& report, bool dryRun) {
  std::string line = file + ": ";
  if (IsFailure(report.outcome) && report.outcome != RunOutcome::kTableFull) {
    return line + std::string(Describe(report.outcome)) + ": " + report.reason +
           "; file not changed\n";
  }
  if (report.markerPos == 0) {
    return line + "no marker; file not changed\n";
  }
  line += "marker at " + std::to_string(report.markerPos) + ", " +
          std::to_string(report.entryCount) + " entries";
  switch (report.outcome) {
    case RunOutcome::kTableFull:
      return line + " or more: entry table full (at most 1001); file not changed\n";
    case RunOutcome::kTooFewEntries:
      return line + ": fewer than two entries; file not changed\n";
    default:
      break;
  }
  line += ", " + std::to_string(report.anchorsFound) + " anchors, " +
          std::to_string(report.ChangedWords()) +
          (dryRun ? " words would change" : " words changed");
  if (report.outcome == RunOutcome::kWriteFailed) {
    line += "; write failed: " + report.reason +
            (report.partlyWritten ? "; file partly changed" : "; file not changed");
  }
  line += "\n";
  if (dryRun) {
    for (const WordWrite& w : report.writes) {
      line += "  position " + std::to_string(w.position) + ": " + HexWord(w.oldWord) + " -> " +
              HexWord(w.newWord) + "\n";
    }
  }
  return line;
}

nlohmann::json FormatRunJson(const std::string& file, const PatchReport& report, bool dryRun) {
  nlohmann::json j;
  j["file"] = file;
  j["outcome"] = std::string(Describe(report.outcome));
  j["ok"] = !IsFailure(report.outcome);
  j["dryRun"] = dryRun;
  if (!report.reason.empty()) {
    j["reason"] = report.reason;
  }
  if (report.partlyWritten) {
    j["partlyWritten"] = true;
  }
  j["marker"] = report.markerPos == 0 ? nlohmann::json(nullptr) : nlohmann::json(report.markerPos);
  j["entries"] = report.entryCount;
  j["anchors"] = report.anchorsFound;
  j["written"] = report.writes.size();
  j["changed"] = report.ChangedWords();
  if (dryRun) {
    nlohmann::json writes = nlohmann::json::array();
    for (const WordWrite& w : report.writes) {
      writes.push_back(
          {{"position", w.position}, {"old", HexWord(w.oldWord)}, {"new", HexWord(w.newWord)}});
    }
    j["writes"] = std::move(writes);
  }
  return j;
}

}  // namespace gau
