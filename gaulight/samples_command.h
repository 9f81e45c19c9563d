// `gaulight samples`: its options and its run.
#pragma once

#include <CLI/CLI.hpp>
#include <string>

namespace gau {

struct SamplesCommandOptions {
  std::string dir;
  bool overwrite = false;
};

CLI::App* SetupSamplesCommand(CLI::App& app, SamplesCommandOptions& options);
int RunSamplesCommand(const SamplesCommandOptions& options);

}  // namespace gau
