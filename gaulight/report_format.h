// Formats one tint run's report as a line of text or as a JSON object.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "tintgau/run/patch_report.h"

namespace gau {

std::string HexWord(std::uint16_t w);

// What the report of one run is about, beyond the run's own facts.
struct RunSubject {
  std::string file;  // the name as given, escaped where it is not valid UTF-8
  bool dryRun = false;
  std::string backup;  // the backup's name when one was asked for, else empty
};

// One line of facts about a run (and a line per word for a dry run or for words that a
// failed run could not put back).
std::string FormatRunText(const RunSubject& subject, const PatchReport& report);

// The same facts as one JSON object.
nlohmann::json FormatRunJson(const RunSubject& subject, const PatchReport& report);

}  // namespace gau
