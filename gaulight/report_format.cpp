// The text and JSON forms of a tint run's report, as gaulight prints them, written a piece
// at a time so that a listing of millions of words never stands whole in memory.
#include "gaulight/report_format.h"

#include <cstdio>
#include <map>
#include <nlohmann/json.hpp>

#include "gaulight/name_json.h"
#include "shared/file/directory.h"
#include "shared/file/virtual_store.h"
#include "shared/undo/recovery.h"
#include "tintgau/rules/write_guard.h"
#include "tintgau/run/failure_text.h"

namespace gau {

namespace {

// Tells a failure without a marker from a scan that found none; without this test Findings would
// report such a failure as "no marker".
bool FailedBeforeScan(const PatchReport& report) {
  return IsFailure(report.outcome) && report.markerPos == 0;
}

// One formatted line per word: a dry run of a large file lists tens of thousands.
std::string WordLine(const WordWrite& w) {
  // Large enough for both forms: with an eleven-character position such as -2147483648 either line
  // has 41 characters. The returned string relies on this, as it takes its length from snprintf,
  // which counts untruncated output.
  char line[64];
  const int n = w.oldWord == w.newWord
                    ? std::snprintf(line, sizeof line, "  position %d: 0x%04X unchanged\n",
                                    w.position, w.oldWord)
                    : std::snprintf(line, sizeof line, "  position %d: 0x%04X -> 0x%04X\n",
                                    w.position, w.oldWord, w.newWord);
  return std::string(line, static_cast<std::size_t>(n));
}

// A word the guard left alone, on a line of its own.
std::string LeftAloneLine(const LeftAloneWord& w) {
  char line[64];
  const int n = std::snprintf(line, sizeof line, "  position %d: 0x%04X -> 0x%04X left alone, ",
                              w.position, w.oldWord, w.newWord);
  return std::string(line, static_cast<std::size_t>(n)) + std::string(PlaceText(w.place)) + "\n";
}

std::string Counts(const PatchReport& report, bool dryRun) {
  const int changed = report.ChangedWords();
  const int unchanged = static_cast<int>(report.matchedWords.size()) - changed;
  std::string text = CountOf(changed, "word", "words") + (dryRun ? " would change" : " changed");
  if (unchanged > 0) {
    text += ", " + std::to_string(unchanged) + " already had the new value";
  }
  if (const std::string alone = LeftAloneText(report); !alone.empty()) {
    text += ", " + alone;
  }
  return text;
}

// The words written and those left alone, one a line, in file order.
void WriteWordLines(const PatchReport& report, const ReportSink& to) {
  auto alone = report.leftAlone.begin();
  for (const WordWrite& w : report.matchedWords) {
    for (; alone != report.leftAlone.end() && alone->position < w.position; ++alone) {
      to(LeftAloneLine(*alone));
    }
    to(WordLine(w));
  }
  for (; alone != report.leftAlone.end(); ++alone) {
    to(LeftAloneLine(*alone));
  }
}

// The failure and what became of the file, with the words left changed one a line: the
// first of them where there are many (a full disk may leave thousands), and their count.
void WriteFailure(std::string head, const PatchReport& report, const ReportSink& to) {
  constexpr std::size_t kWordsListed = 10;
  to(head + FailureText(report) + "\n");
  std::size_t listed = 0;
  for (const WordWrite& w : report.leftChanged) {
    if (listed++ == kWordsListed) {
      to("  and " + std::to_string(report.leftChanged.size() - kWordsListed) +
         " more (--json lists them all)\n");
      break;
    }
    to(WordLine(w));
  }
}

// What the scan found, or why there was nothing to do.
void WriteFindings(const RunSubject& subject, const PatchReport& report, const ReportSink& to) {
  if (report.markerPos == 0) {
    return to(FailureText(report) + "\n");  // no marker
  }
  std::string line = FindingsText(report);
  if (report.outcome == RunOutcome::kTableFull || report.outcome == RunOutcome::kTooFewEntries) {
    return to(line + ": " + FailureText(report) + "\n");
  }
  line += ", ";
  if (IsFailure(report.outcome)) {
    return WriteFailure(line + Counts(report, true) + "; ", report, to);
  }
  line += Counts(report, subject.dryRun);
  if (!subject.backup.empty() && report.ChangedWords() > 0 && !subject.dryRun) {
    const std::string backup = DisplayName(subject.backup);
    line +=
        report.backupMade ? "; original saved as " + backup : "; " + backup + " kept from before";
  }
  if (report.patchedUnconfirmed) {
    line += "; " + UnconfirmedText(report);
  }
  to(line + "\n");
  if (subject.dryRun) {
    WriteWordLines(report, to);
  }
}

// One word as a JSON object, after `before`.
std::string WordJson(const char* before, const WordWrite& w) {
  char text[96];
  const int n = std::snprintf(
      text, sizeof text, R"(%s{"position":%d,"old":"0x%04X","new":"0x%04X","changes":%s})", before,
      w.position, w.oldWord, w.newWord, w.Changes() ? "true" : "false");
  return std::string(text, static_cast<std::size_t>(n));
}

// `,"name":[...]`, a word at a time.
void WriteJsonWords(std::string_view name, const WordList& words, const ReportSink& to) {
  to(",\"" + std::string(name) + "\":[");
  const char* before = "";
  for (const WordWrite& w : words) {
    to(WordJson(before, w));
    before = ",";
  }
  to("]");
}

// `,"leftAlone":[...]`, a word at a time: where each lies, in the words of the text.
void WriteJsonLeftAlone(const PatchReport& report, const ReportSink& to) {
  to(",\"leftAlone\":[");
  const char* before = "";
  for (const LeftAloneWord& w : report.leftAlone) {
    char text[96];
    const int n = std::snprintf(text, sizeof text,
                                R"(%s{"position":%d,"old":"0x%04X","new":"0x%04X","where":")",
                                before, w.position, w.oldWord, w.newWord);
    to(std::string(text, static_cast<std::size_t>(n)) + std::string(PlaceText(w.place)) + "\"}");
    before = ",";
  }
  to("]");
}

}  // namespace

std::string FindingsText(const PatchReport& report) {
  std::string text = "marker at " + std::to_string(report.markerPos);
  if (report.outcome == RunOutcome::kTableFull) {
    return text;
  }
  text += ", " + CountOf(report.entryCount, "entry", "entries");
  if (report.outcome == RunOutcome::kTooFewEntries) {
    return text;
  }
  return text + ", " + CountOf(report.anchorsFound, "anchor", "anchors");
}

std::string LeftAloneText(const PatchReport& report) {
  if (report.leftAlone.empty()) {
    return "";
  }
  std::map<WordPlace, int> where;
  for (const LeftAloneWord& w : report.leftAlone) {
    ++where[w.place];
  }
  std::string text = std::to_string(report.leftAlone.size()) + " left alone:";
  const char* before = " ";
  for (const auto& [place, n] : where) {
    text += before + std::to_string(n) + " " + std::string(PlaceText(place));
    before = ", ";
  }
  return text;
}

std::string_view JsonOutcome(RunOutcome outcome, bool dryRun) {
  return dryRun && outcome == RunOutcome::kPatched ? "would patch" : Describe(outcome);
}

std::string HexWord(std::uint16_t w) {
  // Six characters and the terminating null fit; the value 10 gives "0x000A".
  char text[8];
  std::snprintf(text, sizeof text, "0x%04X", w);
  return text;
}

void WriteRunText(const RunSubject& subject, const PatchReport& report, const ReportSink& to) {
  const std::string name = DisplayName(subject.file) + ": ";
  if (report.undoneBefore) {
    to(name + DescribeRecovery({.outcome = RecoveryOutcome::kUndone, .reason = {}}) + " first\n");
  }
  if (report.undoPending) {
    // What the writing run would do with the journal, as it decides it.
    const Recovery& next = report.pendingRecovery;
    const bool refused =
        next.outcome == RecoveryOutcome::kMismatch || next.outcome == RecoveryOutcome::kDamaged;
    to(name +
       (next.outcome == RecoveryOutcome::kDiscarded
            ? "an interrupted run left an unfinished undo journal; the next writing run "
              "removes it first"
        : refused ? "the next writing run refuses it: " + next.reason
        : next.outcome == RecoveryOutcome::kFailed
            ? "the next writing run cannot use its undo journal: " + next.reason
            : "an interrupted run left it partly changed; the next writing run undoes "
              "that first") +
       "\n");
  }
  if (report.heldBy) {
    to(name + HeldByText(*report.heldBy) + "; a writing run refuses it until it is closed\n");
  }
  if (FailedBeforeScan(report)) {
    WriteFailure(name, report, to);
  } else {
    to(name);
    WriteFindings(subject, report, to);
  }
  if (report.letInWhileWritten) {
    to(name +
       "a program opened it while it was written, and the system let it in before the run had "
       "finished (the system's lease break time passed): it may have read the file part-way "
       "patched; open it again to read it as it is now\n");
  } else if (report.openedWhileWritten) {
    to(name + "a program opened it while it was written; it waited until the run had finished\n");
  }
  if (report.othersUnseen) {
    to(name +
       "programs of other users could not be seen: the file could not be held against them "
       "(it is not the user's own, or its file system keeps no leases)\n");
  }
  if (!report.virtualStoreCopy.empty()) {
    to(name + VirtualStoreNote(report.virtualStoreCopy) + "\n");
  }
}

void WriteRunJson(const RunSubject& subject, const PatchReport& report, const ReportSink& to) {
  const bool wrote = !subject.dryRun && !IsFailure(report.outcome);
  nlohmann::ordered_json j;
  j["version"] = kJsonVersion;
  j["file"] = NameJson(subject.file);
  // A dry run changes nothing: where a run would patch the file, it says so.
  j["outcome"] = std::string(JsonOutcome(report.outcome, subject.dryRun));
  j["ok"] = !IsFailure(report.outcome);
  j["dryRun"] = subject.dryRun;
  if (!report.reason.empty()) {
    j["reason"] = report.reason;
  }
  if (IsFailure(report.outcome)) {
    j["message"] = FailureText(report);
  }
  if (!report.virtualStoreCopy.empty()) {
    j["virtualStoreCopy"] = DisplayName(report.virtualStoreCopy);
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
  if (report.heldBy) {
    j["heldBy"] = {{"program", report.heldBy->program}, {"process", report.heldBy->process}};
  }
  if (report.openedWhileWritten) {
    j["openedWhileWritten"] = true;
    j["letInWhileWritten"] = report.letInWhileWritten;
  }
  if (report.othersUnseen) {
    j["othersUnseen"] = true;
  }
  if (report.patchedUnconfirmed) {
    j["patchedUnconfirmed"] = true;
  }
  if (report.partlyWritten) {
    j["partlyWritten"] = true;
  }
  if (!subject.backup.empty()) {
    j["backup"] = NameJson(subject.backup);
    j["backupMade"] = report.backupMade;
  }
  // The fixed facts, then the lists a word at a time.
  std::string head = j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  head.pop_back();  // the closing brace
  to(head);
  if (report.partlyWritten) {
    WriteJsonWords("leftChanged", report.leftChanged, to);
  }
  if (subject.dryRun) {
    WriteJsonWords("writes", report.matchedWords, to);
  }
  if (!report.leftAlone.empty()) {
    WriteJsonLeftAlone(report, to);
  }
  to("}\n");
}

std::string FormatRunText(const RunSubject& subject, const PatchReport& report) {
  std::string text;
  WriteRunText(subject, report, [&text](std::string_view piece) { text += piece; });
  return text;
}

std::string FormatRunJson(const RunSubject& subject, const PatchReport& report) {
  std::string text;
  WriteRunJson(subject, report, [&text](std::string_view piece) { text += piece; });
  return text;
}

}  // namespace gau
