// Formats one tint run's report as lines of text or as a JSON object, a piece at a time.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "tintgau/run/patch_report.h"

namespace gau {

std::string HexWord(std::uint16_t w);

// The findings of a scan that found the marker, as both `tint` and `status` begin their line:
// "marker at 515, 20 entries, 19 anchors"; "marker at 515, 1 entry" where there were fewer
// than two entries, "marker at 515" where the table was full (the entries are not all
// counted).
std::string FindingsText(const PatchReport& report);

// The words the guard left alone, and where, or empty where there are none: "39 left alone:
// 32 in the file's bitmaps (resources), 7 not beside a pointer to a gauge".
std::string LeftAloneText(const PatchReport& report);

// The outcome as the JSON gives it: the table's tag, but "would patch" for a dry run that
// would patch the file (and changed nothing).
std::string_view JsonOutcome(RunOutcome outcome, bool dryRun);

// What the report of one run is about, beyond the run's own facts.
struct RunSubject {
  std::filesystem::path file;  // as given
  bool dryRun = false;
  std::filesystem::path backup;  // when one was asked for, else empty
};

// The version of the JSON's form, given in every object as "version": raised when a field
// changes its meaning or form; new fields may come without it.
constexpr int kJsonVersion = 2;

// Where a report goes, a piece at a time: a listing is written as it is made, so that its
// size in memory does not grow with the file's number of words.
using ReportSink = std::function<void(std::string_view)>;

// One line of facts about a run (and a line per word for a dry run or for words that a
// failed run could not put back).
void WriteRunText(const RunSubject& subject, const PatchReport& report, const ReportSink& to);

// The same facts as one JSON object on one line.
void WriteRunJson(const RunSubject& subject, const PatchReport& report, const ReportSink& to);

// The same, gathered into one string, for short reports.
std::string FormatRunText(const RunSubject& subject, const PatchReport& report);
std::string FormatRunJson(const RunSubject& subject, const PatchReport& report);

}  // namespace gau
