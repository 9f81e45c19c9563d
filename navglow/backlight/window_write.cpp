// navglow's write from its window and its messages.
#include "navglow/backlight/window_write.h"

#include "shared/file/directory.h"
#include "shared/file/virtual_store.h"

namespace gau {

namespace {

std::string_view WordName(BacklightWord word) {
  switch (word) {
    case BacklightWord::Pink:
      return "pink";
    case BacklightWord::White:
      return "white";
    case BacklightWord::None:
      break;
  }
  return "none";
}

}  // namespace

WindowWrite WriteFromWindow(BacklightWord word, const std::filesystem::path& directory) {
  WindowWrite write;
  write.result = WriteBacklight(word, directory);
  const std::string name = DisplayName(write.result.fileName);
  ActionMessages& says = write.messages;
  // After an interrupted run was undone, one message says that and what this write did.
  const bool undone = write.result.recovery.outcome == RecoveryOutcome::kUndone;
  const std::string first = name + ": " + DescribeRecovery(write.result.recovery) + " first; ";
  if (write.result.error.ok()) {
    write.end = true;
    if (undone) {
      says.information =
          first + "then the backlight was set to " + std::string(WordName(word)) + ".";
    }
  } else {
    // The window stays, so that the user can try again or leave with EXIT.
    const std::string failure = BacklightFailureText(write.result.error);
    says.warning =
        (undone ? first + "then this write failed: " + failure : name + ": " + failure) + ".";
    if (write.result.error.kind == FileErrorKind::kNoPermission) {
      says.offer = "Start navglow again as administrator, in this folder?";
    }
  }
  if (!write.result.virtualStoreCopy.empty()) {
    says.note = name + ": " + VirtualStoreNote(write.result.virtualStoreCopy) + ".";
  }
  return write;
}

}  // namespace gau
