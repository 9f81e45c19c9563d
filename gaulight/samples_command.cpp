#include "gaulight/samples_command.h"

#include <iostream>

#include "gaulight/sample_files.h"
#include "shared/directory.h"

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
  const std::filesystem::path dir = PathFromArgument(options.dir);
  const auto names = WriteSampleDirectory(dir, options.overwrite, error);
  for (const std::string& name : names) {
    std::cout << DisplayName(dir / name) << '\n';
  }
  if (!error.empty()) {
    std::cerr << "gaulight: " << error << '\n';
    return 1;
  }
  return 0;
}

}  // namespace gau
