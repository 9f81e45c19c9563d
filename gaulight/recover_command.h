// `gaulight recover`: its options and its run.
#pragma once

#include <string>
#include <vector>

namespace gau {

struct RecoverCommandOptions {
  std::vector<std::string> places;  // folders and files
  bool recursive = false;
  bool force = false;  // act also on journals that are not to be trusted
  bool quiet = false;

  bool operator==(const RecoverCommandOptions&) const = default;
};

// Exit status: 0 when every file named (or with a journal in a folder named) is whole, that
// is undone or never touched; 1 when any is not.
int RunRecoverCommand(const RecoverCommandOptions& options);

}  // namespace gau
