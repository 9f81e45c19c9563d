// `gaulight restore`: puts each file's backup back in its place.
#include "gaulight/restore_command.h"

#include "gaulight/output.h"
#include "shared/file/directory.h"
#include "tintgau/run/backup.h"

namespace gau {

int RunRestoreCommand(const RestoreCommandOptions& options) {
  int status = 0;
  for (const std::string& argument : options.files) {
    const std::filesystem::path file = PathFromArgument(argument);
    const RestoreResult result = RestoreFromBackup(NativeFileSystem(), file, options.force);
    const std::string name = DisplayName(file) + ": ";
    if (const std::string recovered = DescribeRecovery(result.recovery);
        result.recovery.ok() && !recovered.empty()) {
      WriteOut(name + recovered + " first\n");
    }
    if (!result.error.ok()) {
      WriteErr(name + result.error.reason + "; file not changed\n");
      status = 1;
      continue;
    }
    const bool throughLink = !result.restored.empty() && result.restored != file &&
                             std::filesystem::is_symlink(std::filesystem::symlink_status(file));
    WriteOut(name + "restored from " + DisplayName(BackupPathOf(file)) +
             (throughLink ? " into " + DisplayName(result.restored) : std::string()) + "\n");
  }
  return FinishOutput() ? status : 1;
}

}  // namespace gau
