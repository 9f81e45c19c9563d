// The text and JSON forms of a tint run's report, as gaulight prints them.
#include "gaulight/report_format.h"

#include <cstdio>

#include "tintgau/run/failure_text.h"

namespace gau {

namespace {

bool FailedBeforeScan(const PatchReport& report) {
  return IsFailure(report.outcome) && report.markerPos == 0;
}

// One formatted line per word: a dry run of a large file lists tens of thousands.
std::string WordLine(const WordWrite& w) {
  char line[64];
  const int n = w.oldWord == w.newWord
                    ? std::snprintf(line, sizeof line, "  position %d: 0x%04X unchanged\n",
                                    w.position, w.oldWord)
                    : std::snprintf(line, sizeof line, "  position %d: 0x%04X -> 0x%04X\n",
                                    w.position, w.oldWord, w.newWord);
  return std::string(line, static_cast<std::size_t>(n));
}

std::string Counts(const PatchReport& report, bool dryRun) {
  const int changed = report.ChangedWords();
  const int unchanged = static_cast<int>(report.writes.size()) - changed;
  std::string text = std::to_string(changed) + (dryRun ? " words would change" : " words changed");
  if (unchanged > 0) {
    text += ", " + std::to_string(unchanged) + " already had the new value";
  }
  return text;
}

// The failure and what became of the file, with the words left changed one a line: the
// first of them where there are many (a full disk may leave thousands), and their count.
std::string Failure(const PatchReport& report) {
  constexpr std::size_t kWordsListed = 10;
  std::string text = FailureText(report) + "\n";
  std::size_t listed = 0;
  for (const WordWrite& w : report.leftChanged) {
    if (listed++ == kWordsListed) {
      text += "  and " + std::to_string(report.leftChanged.size() - kWordsListed) +
              " more (--json lists them all)\n";
      break;
    }
    text += WordLine(w);
  }
  return text;
}

// What the scan found, or why there was nothing to do.
std::string Findings(const RunSubject& subject, const PatchReport& report) {
  if (report.markerPos == 0) {
    return FailureText(report) + "\n";  // no marker
  }
  std::string line = "marker at " + std::to_string(report.markerPos);
  if (report.outcome == RunOutcome::kTableFull) {
    return line + ": " + FailureText(report) + "\n";  // the entries are not all counted
  }
  line += ", " + std::to_string(report.entryCount) + " entries";
  if (report.outcome == RunOutcome::kTooFewEntries) {
    return line + ": " + FailureText(report) + "\n";
  }
  line += ", " + std::to_string(report.anchorsFound) + " anchors, ";
  if (IsFailure(report.outcome)) {
    return line + Counts(report, true) + "; " + Failure(report);
  }
  line += Counts(report, subject.dryRun);
  if (!subject.backup.empty() && report.ChangedWords() > 0 && !subject.dryRun) {
    line += report.backupMade ? "; original saved as " + subject.backup
                              : "; " + subject.backup + " kept from before";
  }
  line += "\n";
  if (subject.dryRun) {
    line.reserve(line.size() + report.writes.size() * 40);
    for (const WordWrite& w : report.writes) {
      line += WordLine(w);
    }
  }
  return line;
}

}  // namespace

std::string HexWord(std::uint16_t w) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%04X", w);
  return text;
}

std::string FormatRunText(const RunSubject& subject, const PatchReport& report) {
  const std::string name = subject.file + ": ";
  std::string text;
  if (report.undoneBefore) {
    text += name + "an interrupted run was undone first\n";
  }
  if (report.undoPending) {
    text += name +
            "an interrupted run left it partly changed; the next writing run undoes that first\n";
  }
  if (FailedBeforeScan(report)) {
    return text + name + Failure(report);
  }
  return text + name + Findings(subject, report);
}

nlohmann::json FormatRunJson(const RunSubject& subject, const PatchReport& report) {
  const auto words = [](const WordList& list) {
    nlohmann::json out = nlohmann::json::array();
    for (const WordWrite& w : list) {
      out.push_back({{"position", w.position},
                     {"old", HexWord(w.oldWord)},
                     {"new", HexWord(w.newWord)},
                     {"changes", w.Changes()}});
    }
    return out;
  };
  const bool wrote = !subject.dryRun && !IsFailure(report.outcome);
  nlohmann::json j;
  j["file"] = subject.file;
  j["outcome"] = std::string(Describe(report.outcome));
  j["ok"] = !IsFailure(report.outcome);
  j["dryRun"] = subject.dryRun;
  if (!report.reason.empty()) {
    j["reason"] = report.reason;
  }
  if (IsFailure(report.outcome)) {
    j["message"] = FailureText(report);
  }
  j["marker"] = report.markerPos == 0 ? nlohmann::json(nullptr) : nlohmann::json(report.markerPos);
  j["entries"] = report.entryCount;
  j["anchors"] = report.anchorsFound;
  j["changed"] = report.ChangedWords();
  j["unchanged"] = report.UnchangedWords();
  // The words that are now different on disk because of this run.
  j["written"] = wrote || report.patchedUnconfirmed ? report.ChangedWords()
                                                    : static_cast<int>(report.leftChanged.size());
  j["undoneBefore"] = report.undoneBefore;
  if (report.undoPending) {
    j["undoPending"] = true;
  }
  if (report.patchedUnconfirmed) {
    j["patchedUnconfirmed"] = true;
  }
  if (report.partlyWritten) {
    j["partlyWritten"] = true;
    j["leftChanged"] = words(report.leftChanged);
  }
  if (!subject.backup.empty()) {
    j["backup"] = subject.backup;
    j["backupMade"] = report.backupMade;
  }
  if (subject.dryRun) {
    j["writes"] = words(report.writes);
  }
  return j;
}

}  // namespace gau
