// `gaulight samples`: writes sample instrument files to try the tools on.
#include "gaulight/samples_command.h"

#include "gaulight/output.h"
#include "shared/file/directory.h"
#include "shared/samples/sample_files.h"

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
    WriteOut(DisplayName(dir / name) + "\n");
  }
  if (!error.empty()) {
    WriteErr(error + "\n");
    FinishOutput();
    return 1;
  }
  return FinishOutput() ? 0 : 1;
}

}  // namespace gau
