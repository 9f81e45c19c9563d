#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "tintgau/core/patch_report.h"

namespace gau {

std::string HexWord(std::uint16_t w);

// One line of facts about a run on `file` (and, for a dry run, a line per planned write).
std::string FormatRunText(const std::string& file, const PatchReport& report, bool dryRun);

// The same facts as one JSON object.
nlohmann::json FormatRunJson(const std::string& file, const PatchReport& report, bool dryRun);

}  // namespace gau
