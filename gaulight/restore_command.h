// `gaulight restore`: its options and its run.
#pragma once

#include <string>
#include <vector>

namespace gau {

struct RestoreCommandOptions {
  bool force = false;
  bool recursive = false;
  bool quiet = false;
  std::vector<std::string> files;

  bool operator==(const RestoreCommandOptions&) const = default;
};

// Exit status: 0 when every file was restored, 1 when any could not be.
int RunRestoreCommand(const RestoreCommandOptions& options);

}  // namespace gau
