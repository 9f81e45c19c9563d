// The Win32 programs' message loop, and the input dropped during a run.
#include "shared/win32/message_loop.h"

namespace gau::win32 {

int RunMessageLoop(HWND window) {
  MSG message{};
  BOOL got = 0;
  while ((got = GetMessageW(&message, nullptr, 0, 0)) != 0) {
    // GetMessageW gives -1 on failure, which a plain nonzero test would take for a message.
    if (got == -1) {
      return 1;
    }
    // A message the dialog manager has handled must not be dispatched again.
    if (!IsDialogMessageW(window, &message)) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
  }
  return static_cast<int>(message.wParam);
}

void DiscardPendingInput() {
  MSG message{};
  while (PeekMessageW(&message, nullptr, WM_KEYFIRST, WM_KEYLAST, PM_REMOVE) ||
         PeekMessageW(&message, nullptr, WM_MOUSEFIRST, WM_MOUSELAST, PM_REMOVE)) {
  }
}

void PaintPendingWindows() {
  MSG message{};
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE | PM_QS_PAINT | PM_QS_SENDMESSAGE)) {
    DispatchMessageW(&message);
  }
}

}  // namespace gau::win32
