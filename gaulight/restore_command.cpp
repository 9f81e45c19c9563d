// `gaulight restore`: puts each file's backup back in its place.
#include "gaulight/restore_command.h"

#include "gaulight/output.h"
#include "gaulight/progress.h"
#include "gaulight/walk.h"
#include "shared/file/directory.h"
#include "shared/file/virtual_store.h"
#include "tintgau/run/backup.h"

namespace gau {

// Restores the named files one after another, each independently: a failure is reported, turns the
// exit status to 1 and the loop goes on to the next file. A name that could not be resolved sets
// that status from the start, yet the files that were found are still restored.
int RunRestoreCommand(const RestoreCommandOptions& options) {
  const NamedFiles named = FilesNamed(options.files, options.recursive);
  int status = named.failed ? 1 : 0;
  Progress progress(named.files.size());
  for (std::size_t i = 0; i < named.files.size(); ++i) {
    const std::filesystem::path& file = named.files[i];
    progress.Update(i, file.parent_path());
    std::error_code ec;
    // In a folder, the files that were never backed up are listed, not failed.
    if (named.inFolder[i] &&
        !std::filesystem::exists(std::filesystem::symlink_status(BackupPathOf(file), ec))) {
      WriteOut(DisplayName(file) + ": no backup " + DisplayName(BackupPathOf(file).filename()) +
               "; left as it is\n");
      continue;
    }
    const RestoreResult result =
        RestoreFromBackup(NativeFileSystem(), file, options.force, named.folders[i]);
    const std::string name = DisplayName(file) + ": ";
    // Told before the error check, so that a recovery already made is reported even when the
    // restore after it fails.
    if (const std::string recovered = DescribeRecovery(result.recovery);
        result.recovery.ok() && !recovered.empty()) {
      WriteOut(name + recovered + " first\n");
    }
    if (!result.error.ok()) {
      WriteErr(name + result.error.reason + "; file not changed\n");
      if (result.error.kind == FileErrorKind::kNoPermission) {
        NoteRefusedRights(file);
      }
      status = 1;
      continue;
    }
    // Both tests are needed: a differing path alone may be another spelling of the same file, and
    // only a link needs its target named.
    const bool throughLink = !result.restored.empty() && result.restored != file &&
                             std::filesystem::is_symlink(std::filesystem::symlink_status(file));
    WriteOut(name + "restored from " + DisplayName(BackupPathOf(file)) +
             (throughLink ? " into " + DisplayName(result.restored) : std::string()) + "\n");
    // Looked up by the path written to, where the result gives one, since a link's own folder may
    // differ.
    if (const std::filesystem::path copy =
            FindVirtualStoreCopy(result.restored.empty() ? file : result.restored);
        !copy.empty()) {
      WriteOut(name + VirtualStoreNote(copy) + "\n");
    }
  }
  // Output that could not be finished gives 1 even when each restore succeeded.
  return FinishOutput() ? status : 1;
}

}  // namespace gau
