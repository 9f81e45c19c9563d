// `gaulight tint`: its options and its run.
#pragma once

#include <string>
#include <vector>

#include "tintgau/rules/tint_options.h"

namespace gau {

struct TintCommandOptions {
  TintOptions tint{};  // --color and --digits
  bool dryRun = false;
  bool json = false;
  bool backup = false;
  bool recursive = false;
  bool quiet = false;
  std::vector<std::string> files;

  bool operator==(const TintCommandOptions&) const = default;
};

// Exit status: 0 when every file was handled, 1 when any failed.
int RunTintCommand(const TintCommandOptions& options);

}  // namespace gau
