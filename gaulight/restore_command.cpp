#include "gaulight/restore_command.h"

#include <system_error>

#include "gaulight/output.h"
#include "gaulight/tint_command.h"
#include "shared/file/directory.h"
#include "shared/file/native_file.h"

namespace gau {

namespace {

// Why `file` cannot be restored from `backup` now, or an empty text.
std::string Obstacle(const std::filesystem::path& file, const std::filesystem::path& backup) {
  std::error_code ec;
  const auto backupStatus = std::filesystem::symlink_status(backup, ec);
  if (!std::filesystem::exists(backupStatus)) {
    return "no backup " + DisplayName(backup) + " to restore from";
  }
  if (!std::filesystem::is_regular_file(std::filesystem::status(backup, ec))) {
    return DisplayName(backup) + " is not a regular file";
  }
  if (!std::filesystem::exists(std::filesystem::symlink_status(file, ec))) {
    return {};  // nothing to replace, nothing that a run could be holding
  }
  // A run in progress on the file would write into the restored copy's place.
  NativeFile open;
  FileError e = NativeFile::Open(file, Access::kReadWrite, Creation::kMustExist, open);
  if (e.ok()) {
    e = open.LockForRun();
  }
  return e.ok() ? std::string() : e.reason;
}

}  // namespace

CLI::App* SetupRestoreCommand(CLI::App& app, RestoreCommandOptions& options) {
  CLI::App* restore = app.add_subcommand(
      "restore", "Put each file's backup <name>.orig (made by tint --backup) back in its place");
  restore->add_option("FILE", options.files, "Instrument files to restore")->required();
  return restore;
}

int RunRestoreCommand(const RestoreCommandOptions& options) {
  int status = 0;
  for (const std::string& argument : options.files) {
    const std::filesystem::path file = PathFromArgument(argument);
    const std::filesystem::path backup = BackupPathOf(file);
    std::string why = Obstacle(file, backup);
    if (why.empty()) {
      if (const FileError e = MoveInPlace(backup, file); !e.ok()) {
        why = e.reason;
      }
    }
    if (!why.empty()) {
      WriteErr(DisplayName(file) + ": " + why + "; file not changed\n");
      status = 1;
      continue;
    }
    WriteOut(DisplayName(file) + ": restored from " + DisplayName(backup) + "\n");
  }
  return FinishOutput() ? status : 1;
}

}  // namespace gau
