#include "gaulight/samples_command.h"

#include <iostream>

#include "gaulight/sample_files.h"

namespace gau {

CLI::App* SetupSamplesCommand(CLI::App& app, SamplesCommandOptions& options) {
  CLI::App* samples =
      app.add_subcommand("samples", "Write sample instrument files to try the tools on");
  samples->add_option("DIR", options.dir, "Directory to write them to")->required();
  samples->add_flag("--overwrite", options.overwrite, "Replace sample files already there");
  return samples;
}

int RunSamplesCommand(const SamplesCommandOptions& options) {
  std::string error;
  const auto names = WriteSampleDirectory(options.dir, options.overwrite, error);
  for (const std::string& name : names) {
    std::cout << (std::filesystem::path(options.dir) / name).string() << '\n';
  }
  if (!error.empty()) {
    std::cerr << "gaulight: " << error << '\n';
    return 1;
  }
  return 0;
}

}  // namespace gau
