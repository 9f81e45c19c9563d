// `gaulight samples`: its options and its run.
#pragma once

#include <string>

namespace gau {

struct SamplesCommandOptions {
  std::string dir;
  bool overwrite = false;
};

int RunSamplesCommand(const SamplesCommandOptions& options);

}  // namespace gau
