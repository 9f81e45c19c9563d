// Each Win32 window's state, reached from its window procedure.
#pragma once

#include <windows.h>

// Per-window state reached through GWLP_USERDATA. CreateWindowExW passes the state's
// address; WM_NCCREATE, the first message a window gets, stores it.
namespace gau::win32 {

template <typename State>
State* StateOf(HWND window, UINT message, LPARAM lParam) {
  if (message == WM_NCCREATE) {
    auto* state = static_cast<State*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(state));
    return state;
  }
  return reinterpret_cast<State*>(GetWindowLongPtrW(window, GWLP_USERDATA));
}

}  // namespace gau::win32
