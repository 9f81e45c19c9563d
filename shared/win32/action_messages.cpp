// The message boxes after a window's action, and the start again as administrator.
#include "shared/win32/action_messages.h"

#include "shared/file/no_permission.h"
#include "shared/win32/run_as_administrator.h"
#include "shared/win32/wide_text.h"

namespace gau::win32 {

bool ShowActionMessages(HWND owner, const wchar_t* caption, const StartRequest* again,
                        const ActionMessages& messages) {
  const auto& [information, warning, offer, note] = messages;
  if (!information.empty()) {
    MessageBoxW(owner, Widen(information).c_str(), caption, MB_OK | MB_ICONINFORMATION);
  }
  if (!offer.empty() && again != nullptr) {
    // What the user can do, once in the message, before the offer to do it.
    const std::wstring ask =
        Widen(warning + "\n\nTo change it, " + AdministratorAdvice() + ".\n\n" + offer);
    if (MessageBoxW(owner, ask.c_str(), caption, MB_YESNO | MB_ICONWARNING) == IDYES &&
        StartAgainAsAdministrator(owner, *again)) {
      return true;
    }
  } else if (!offer.empty()) {
    const std::wstring refused =
        Widen(warning + "\n\nStarted again as administrator, the program is refused too.");
    MessageBoxW(owner, refused.c_str(), caption, MB_OK | MB_ICONWARNING);
  } else if (!warning.empty()) {
    MessageBoxW(owner, Widen(warning).c_str(), caption, MB_OK | MB_ICONWARNING);
  }
  if (!note.empty()) {
    MessageBoxW(owner, Widen(note).c_str(), caption, MB_OK | MB_ICONINFORMATION);
  }
  return false;
}

}  // namespace gau::win32
