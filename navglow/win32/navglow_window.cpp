// The Win32 navglow window: its class, its controls, and the backlight write behind each button.
#include "navglow/win32/navglow_window.h"

#include "navglow/backlight/window_write.h"
#include "navglow/layout/navglow_layout.h"
#include "navglow/win32/control_ids.h"
#include "navglow/win32/resource.h"
#include "shared/win32/action_messages.h"
#include "shared/win32/window_state.h"

namespace gau {

namespace {

void ExitProgram(NavglowWindow& w) {
  DestroyWindow(w.window);
}

void ChooseBacklight(NavglowWindow& w, BacklightWord word) {
  const WindowWrite write = WriteFromWindow(word, w.directory);
  if (win32::ShowActionMessages(w.window, L"NAVGLOW", w.directory, write.information, write.warning,
                                write.administratorQuestion, write.note) ||
      write.end) {
    ExitProgram(w);
  }
}

bool OnCreate(NavglowWindow& w, HWND window) {
  w.window = window;
  const WindowLayout layout = NavglowLayout();
  w.background.reset(CreateSolidBrush(win32::ToColorRef(layout.background)));
  w.controls = win32::CreateControls(window, layout, win32::SystemDpi(), navglow_ids::kControls);
  if (w.controls.byName.size() != layout.controls.size()) {
    return false;
  }
  w.focus = win32::FirstFocus(w.controls, layout);
  SetFocus(w.focus);
  return true;
}

void OnCommand(NavglowWindow& w, int id, int code) {
  if (code != BN_CLICKED) {
    return;
  }
  if (id == navglow_ids::kExit) {
    ExitProgram(w);
    return;
  }
  for (const win32::ControlId& control : navglow_ids::kControls) {
    if (BacklightWord word; control.id == id && BacklightWordOf(control.name, word)) {
      ChooseBacklight(w, word);
    }
  }
}

LRESULT CALLBACK NavglowWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  NavglowWindow* w = win32::StateOf<NavglowWindow>(window, message, lParam);
  if (w == nullptr) {
    return DefWindowProcW(window, message, wParam, lParam);
  }
  switch (message) {
    case WM_CREATE:
      return OnCreate(*w, window) ? 0 : -1;
    case WM_COMMAND:
      OnCommand(*w, LOWORD(wParam), HIWORD(wParam));
      return 0;
    default:
      break;
  }
  LRESULT result = 0;
  if (win32::HandleMainWindowMessage(
          window, message, wParam, w->background.get(), w->focus, [w] { ExitProgram(*w); },
          result)) {
    return result;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace

bool RegisterNavglowClass(HINSTANCE instance, NavglowWindow& state) {
  state.icon.reset(win32::LoadProgramIcon(instance, IDI_NAVGLOW, false));
  state.smallIcon.reset(win32::LoadProgramIcon(instance, IDI_NAVGLOW, true));
  return win32::RegisterLayoutClass(instance, NavglowLayout(), NavglowWindowProc, state.icon.get(),
                                    state.smallIcon.get());
}

HWND CreateNavglowWindow(HINSTANCE instance, NavglowWindow& state) {
  return win32::CreateLayoutWindow(instance, NavglowLayout(), nullptr, &state);
}

}  // namespace gau
