// `gaulight samples`: writes sample instrument files to try the tools on.
#include "gaulight/samples_command.h"

#include "gaulight/output.h"
#include "shared/file/directory.h"
#include "shared/samples/sample_files.h"

namespace gau {

int RunSamplesCommand(const SamplesCommandOptions& options) {
  std::string error;
  const std::filesystem::path dir = PathFromArgument(options.dir);
  // The folder itself is made, not a whole path: a mistyped parent is reported, not built.
  std::error_code ec;
  if (!std::filesystem::is_directory(dir, ec)) {
    std::filesystem::path named = dir.lexically_normal();
    if (!named.has_filename()) {
      named = named.parent_path();  // "x/" names x
    }
    const std::filesystem::path parent = named.parent_path();
    if (!parent.empty() && !std::filesystem::is_directory(parent, ec)) {
      WriteErr(DisplayName(dir) + ": no folder " + DisplayName(parent) +
               " to make it in; make that first\n");
      return 1;
    }
    if (!std::filesystem::create_directory(dir, ec) && ec) {
      WriteErr(DisplayName(dir) + ": cannot be made: " + ec.message() + "\n");
      return 1;
    }
  }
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
