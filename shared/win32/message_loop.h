// The Win32 programs' message loop and the helpers around a run that blocks it.
#pragma once

#include <windows.h>

namespace gau::win32 {

// The program's one message loop. Keys go through the dialog manager first, so that Tab,
// Shift+Tab, Space and Enter behave in `window` as in a dialog. Returns the exit status
// that PostQuitMessage gave.
int RunMessageLoop(HWND window);

// Removes the key and mouse messages that arrived while the thread was busy, so that input
// made during a run is not replayed after it.
void DiscardPendingInput();

// Lets the windows just shown be drawn now, before the thread blocks: sent messages and
// paints only, never input.
void PaintPendingWindows();

}  // namespace gau::win32
