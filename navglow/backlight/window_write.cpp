// navglow's write from its window and its messages.
#include "navglow/backlight/window_write.h"

#include "shared/file/directory.h"
#include "shared/file/virtual_store.h"

namespace gau {

WindowWrite WriteFromWindow(BacklightWord word, const std::filesystem::path& directory) {
  WindowWrite write;
  write.result = WriteBacklight(word, directory);
  const std::string name = DisplayName(write.result.fileName);
  if (write.result.recovery.outcome == RecoveryOutcome::kUndone) {
    write.information = name + ": " + DescribeRecovery(write.result.recovery) + ".";
  }
  if (write.result.error.ok()) {
    write.end = true;
  } else {
    // The window stays, so that the user can try again or leave with EXIT.
    write.warning =
        name + " cannot be written: " + write.result.error.reason + ".\nNothing was written.";
    if (write.result.error.kind == FileErrorKind::kNoPermission) {
      write.administratorQuestion = "Start navglow again as administrator, in this folder?";
    }
  }
  if (!write.result.virtualStoreCopy.empty()) {
    write.note = name + ": " + VirtualStoreNote(write.result.virtualStoreCopy) + ".";
  }
  return write;
}

}  // namespace gau
