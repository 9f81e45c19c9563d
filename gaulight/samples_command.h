// `gaulight samples`: its options and its run.
#pragma once

#include <string>

namespace gau {

struct SamplesCommandOptions {
  std::string dir;
  bool overwrite = false;
  bool quiet = false;

  bool operator==(const SamplesCommandOptions&) const = default;
};

int RunSamplesCommand(const SamplesCommandOptions& options);

}  // namespace gau
