// `gaulight tint`: its options and its run.
#pragma once

#include <string>
#include <vector>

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

// Exit status: 0 when every file was handled, 1 when any failed.
int RunTintCommand(const TintCommandOptions& options);

}  // namespace gau
