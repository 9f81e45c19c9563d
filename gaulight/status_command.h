// `gaulight status`: what a run would find in each file, and whether it is tinted, backed up
// or in use, without changing or locking anything.
#pragma once

#include <string>
#include <vector>

#include "tintgau/rules/tint_options.h"

namespace gau {

struct StatusCommandOptions {
  TintOptions tint{};  // --digits; the colour changes no element a run would patch
  bool json = false;
  bool recursive = false;
  std::vector<std::string> places;  // files and folders; "." when none

  bool operator==(const StatusCommandOptions&) const = default;
};

// Exit status: 0 when every file could be read, 1 when any could not (or is not there).
int RunStatusCommand(const StatusCommandOptions& options);

}  // namespace gau
