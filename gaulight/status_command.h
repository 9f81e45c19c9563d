// `gaulight status`: what a run would find in each file, and whether it is tinted, backed up
// or in use, without changing or locking anything.
#pragma once

#include <string>
#include <vector>

namespace gau {

struct StatusCommandOptions {
  std::string digits = "no";
  bool json = false;
  bool recursive = false;
  std::vector<std::string> places;  // files and folders; "." when none
};

// Exit status: 0 when every file could be read, 1 when any could not (or is not there).
int RunStatusCommand(const StatusCommandOptions& options);

}  // namespace gau
