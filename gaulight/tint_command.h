// `gaulight tint`: its options and its run.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "tintgau/rules/tint_options.h"

namespace gau {

struct TintCommandOptions {
  std::string color = "pink";
  std::string digits = "no";
  bool dryRun = false;
  bool json = false;
  bool backup = false;
  bool recursive = false;
  std::vector<std::string> files;
};

// The run's options for --color (pink, white) and --digits (no, yes, only), as given.
TintOptions ToTintOptions(std::string_view color, std::string_view digits);

// Exit status: 0 when every file was handled, 1 when any failed.
int RunTintCommand(const TintCommandOptions& options);

}  // namespace gau
