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

// Posted by OnCreate: the write that the start carries, once the window is on the screen.
constexpr UINT kWriteCarriedRequest = WM_APP + 1;

// The buttons' words as the start's arguments name them.
constexpr struct {
  const wchar_t* value;
  BacklightWord word;
} kWords[] = {{L"none", BacklightWord::None},
              {L"pink", BacklightWord::Pink},
              {L"white", BacklightWord::White}};

void ExitProgram(NavglowWindow& w) {
  DestroyWindow(w.window);
}

void ChooseBacklight(NavglowWindow& w, BacklightWord word) {
  // The write is done before anything is shown, so the messages below report its outcome.
  const WindowWrite write = WriteFromWindow(word, w.directory);
  // Started again as administrator, the write refused is asked for with the same word.
  StartRequest again{w.directory.wstring(), {}, {}};
  for (const auto& known : kWords) {
    if (known.word == word) {
      again.options.push_back({L"backlight", known.value});
    }
  }
  // A start that already carries a request passes nullptr here, so a second refusal has no request
  // to start again with. The messages are the left operand, so they are shown even when write.end
  // alone would close the window.
  if (win32::ShowActionMessages(w.window, L"NAVGLOW", w.carried.Carried() ? nullptr : &again,
                                write.messages) ||
      write.end) {
    ExitProgram(w);
  }
}

// Carries out the first option that matches a known word and then stops, since ChooseBacklight may
// already have destroyed the window. A request without a match writes nothing.
void OnWriteCarriedRequest(NavglowWindow& w) {
  for (const StartOption& option : w.carried.options) {
    for (const auto& known : kWords) {
      if (option.name == L"backlight" && option.value == known.value) {
        ChooseBacklight(w, known.word);
        return;
      }
    }
  }
}

bool OnCreate(NavglowWindow& w, HWND window) {
  w.window = window;
  const WindowLayout layout = NavglowLayout();
  w.background.reset(CreateSolidBrush(win32::ToColorRef(layout.background)));
  w.controls = win32::CreateControls(window, layout, win32::SystemDpi(), navglow_ids::kControls);
  // A layout control that was not created leaves the count short, and the window is then given up
  // rather than shown incomplete.
  if (w.controls.byName.size() != layout.controls.size()) {
    return false;
  }
  w.focus = win32::FirstFocus(w.controls, layout);
  SetFocus(w.focus);
  if (w.carried.Carried()) {
    // Posted, not called: ChooseBacklight can destroy the window, which must not happen while
    // WM_CREATE is still being handled.
    PostMessageW(window, kWriteCarriedRequest, 0, 0);
  }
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
    // The control's name leads to the word: ID 103 finds "Command3", which BacklightWordOf turns
    // into the word to write. The IDs differ, so one click makes at most one write although the
    // loop runs on.
    if (BacklightWord word; control.id == id && BacklightWordOf(control.name, word)) {
      ChooseBacklight(w, word);
    }
  }
}

LRESULT CALLBACK NavglowWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  NavglowWindow* w = win32::StateOf<NavglowWindow>(window, message, lParam);
  // Windows sends some messages, such as WM_GETMINMAXINFO, before the creation data that brings
  // the state.
  if (w == nullptr) {
    return DefWindowProcW(window, message, wParam, lParam);
  }
  switch (message) {
    case WM_CREATE:
      // -1 makes Windows destroy the window, and its creation then returns nullptr.
      return OnCreate(*w, window) ? 0 : -1;
    case WM_COMMAND:
      OnCommand(*w, LOWORD(wParam), HIWORD(wParam));
      return 0;
    case kWriteCarriedRequest:
      OnWriteCarriedRequest(*w);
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

StartShape NavglowStartShape() {
  StartShape shape{{{L"backlight", {}}}, false};
  // Taken from the same table that ChooseBacklight uses for a new start, so each word it passes on
  // is one this shape lists.
  for (const auto& known : kWords) {
    shape.options[0].values.push_back(known.value);
  }
  return shape;
}

bool RegisterNavglowClass(HINSTANCE instance, NavglowWindow& state) {
  // The class gets only the raw handles, so both icons must be in state before it is registered.
  state.icon.reset(win32::LoadProgramIcon(instance, IDI_NAVGLOW, false));
  state.smallIcon.reset(win32::LoadProgramIcon(instance, IDI_NAVGLOW, true));
  return win32::RegisterLayoutClass(instance, NavglowLayout(), NavglowWindowProc, state.icon.get(),
                                    state.smallIcon.get());
}

HWND CreateNavglowWindow(HINSTANCE instance, NavglowWindow& state) {
  // The window procedure works on this very object, so state must stay in place for as long as the
  // window exists.
  return win32::CreateLayoutWindow(instance, NavglowLayout(), nullptr, &state);
}

}  // namespace gau
