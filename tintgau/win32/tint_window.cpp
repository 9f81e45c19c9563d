// The Win32 tintgau windows: the main window, the wait window, and a run behind it.
#include "tintgau/win32/tint_window.h"

#include "shared/file/directory.h"
#include "shared/win32/action_messages.h"
#include "shared/win32/message_loop.h"
#include "shared/win32/wide_text.h"
#include "shared/win32/window_state.h"
#include "tintgau/layout/tint_layout.h"
#include "tintgau/run/window_run.h"
#include "tintgau/win32/control_ids.h"
#include "tintgau/win32/resource.h"

namespace gau {

namespace {

using win32::Widen;

constexpr wchar_t kMessageCaption[] = L"TINTGAU";
// Posted by OnCreate, so that a listing problem is told once the window is on the screen.
constexpr UINT kShowListingProblem = WM_APP + 1;
// Posted by OnCreate: the run that the start carries, once the window is on the screen.
constexpr UINT kRunCarriedRequest = WM_APP + 2;

// An option's value in the start's arguments: its label in lower case ("white").
std::wstring ValueOf(std::string_view label) {
  std::wstring value;
  for (const char c : label) {
    value += static_cast<wchar_t>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  }
  return value;
}

HWND Control(const TintWindow& w, int id) {
  return GetDlgItem(w.window, id);
}

void Warn(const TintWindow& w, const std::wstring& message) {
  MessageBoxW(w.window, message.c_str(), kMessageCaption, MB_OK | MB_ICONWARNING);
}

// ---- the wait window "pwtt"

LRESULT CALLBACK WaitWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  WaitWindow* w = win32::StateOf<WaitWindow>(window, message, lParam);
  if (w != nullptr && message == WM_ERASEBKGND) {
    win32::PaintBackground(window, reinterpret_cast<HDC>(wParam), w->background.get());
    return 1;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

void ShowWaitWindow(TintWindow& w) {
  if (w.wait.window == nullptr) {
    const WindowLayout layout = WaitWindowLayout();
    w.wait.background.reset(CreateSolidBrush(win32::ToColorRef(layout.background)));
    // Owned by the main window, so that it stays in front of it.
    w.wait.window = win32::CreateLayoutWindow(w.instance, layout, w.window, &w.wait);
    if (w.wait.window == nullptr) {
      return;  // the run goes on without it
    }
  }
  // Shown and activated as any new window: under Wine with openbox a window shown without
  // activation was not mapped until after the run, so it never appeared.
  ShowWindow(w.wait.window, SW_SHOW);
  UpdateWindow(w.wait.window);
  win32::PaintPendingWindows();
}

void HideWaitWindow(TintWindow& w) {
  if (w.wait.window != nullptr) {
    ShowWindow(w.wait.window, SW_HIDE);
  }
}

// ---- the main window's actions

void ShowOptions(TintWindow& w) {
  win32::SetText(Control(w, tint_ids::kColorLabel), w.options.ColorLabel());
  win32::SetText(Control(w, tint_ids::kDigitsLabel), w.options.DigitsLabel());
}

void ExitProgram(TintWindow& w) {
  DestroyWindow(w.window);
}

void NextDigits(TintWindow& w) {
  w.options.NextDigits();
  ShowOptions(w);
}

void NextColor(TintWindow& w) {
  w.options.NextColor();
  ShowOptions(w);
}

void RunOnSelectedFile(TintWindow& w) {
  HWND list = Control(w, tint_ids::kFileList);
  const LRESULT row = SendMessageW(list, LB_GETCURSEL, 0, 0);
  if (row == LB_ERR) {
    return;
  }
  const auto index = static_cast<std::size_t>(SendMessageW(list, LB_GETITEMDATA, row, 0));
  if (index >= w.fileNames.size()) {
    return;
  }
  // The name as the directory holds it, never a converted copy of it.
  const std::filesystem::path& fileName = w.fileNames[index];
  ShowWaitWindow(w);
  const WindowRun run = RunFromWindow(w.directory, fileName, w.options, w.toldNoBackup);
  // Clicks and keys made while the run blocked the window would otherwise start a second
  // run on the same file once they are handled. They are dropped before the wait window
  // goes, so that whatever comes once it has gone is taken.
  win32::DiscardPendingInput();
  HideWaitWindow(w);
  if (run.beep) {
    MessageBeep(MB_OK);
  }
  // Started again as administrator, the run refused is asked for with what the labels show.
  const StartRequest again{
      w.directory.wstring(),
      {{L"color", ValueOf(w.options.ColorLabel())}, {L"digits", ValueOf(w.options.DigitsLabel())}},
      fileName.wstring()};
  if (win32::ShowActionMessages(w.window, kMessageCaption, w.carried.Carried() ? nullptr : &again,
                                run.messages)) {
    ExitProgram(w);
  }
}

// A double-click below the last name reaches the list too; only one on the selected name
// runs.
bool DoubleClickedOnSelection(const TintWindow& w) {
  HWND list = Control(w, tint_ids::kFileList);
  const LRESULT row = SendMessageW(list, LB_GETCURSEL, 0, 0);
  RECT item{};
  if (row == LB_ERR ||
      SendMessageW(list, LB_GETITEMRECT, row, reinterpret_cast<LPARAM>(&item)) == LB_ERR) {
    return false;
  }
  const DWORD at = GetMessagePos();
  POINT point{static_cast<short>(LOWORD(at)), static_cast<short>(HIWORD(at))};
  ScreenToClient(list, &point);
  return PtInRect(&item, point) != 0;
}

void FillFileList(TintWindow& w) {
  // Read once: the list is not refreshed after a run.
  InstrumentListing listing = ListInstrumentFiles(w.directory);
  w.fileNames = std::move(listing.names);
  w.listingError = std::move(listing.error);
  HWND list = Control(w, tint_ids::kFileList);
  for (std::size_t i = 0; i < w.fileNames.size(); ++i) {
    const LRESULT row =
        SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(w.fileNames[i].c_str()));
    if (row >= 0) {
      SendMessageW(list, LB_SETITEMDATA, static_cast<WPARAM>(row), static_cast<LPARAM>(i));
    }
  }
}

// The options and the file of the request the start carries: the options those its labels
// name, the file selected where the list holds it, and the run asked for once the window is
// up.
void TakeCarriedRequest(TintWindow& w) {
  for (const StartOption& option : w.carried.options) {
    for (int step = 0; step < 3; ++step) {
      if (option.name == L"color" && ValueOf(w.options.ColorLabel()) != option.value) {
        w.options.NextColor();
      } else if (option.name == L"digits" && ValueOf(w.options.DigitsLabel()) != option.value) {
        w.options.NextDigits();
      }
    }
  }
  HWND list = Control(w, tint_ids::kFileList);
  const LRESULT rows = SendMessageW(list, LB_GETCOUNT, 0, 0);
  for (LRESULT row = 0; row < rows; ++row) {
    const auto index = static_cast<std::size_t>(SendMessageW(list, LB_GETITEMDATA, row, 0));
    if (index < w.fileNames.size() && w.fileNames[index].native() == w.carried.fileName) {
      SendMessageW(list, LB_SETCURSEL, static_cast<WPARAM>(row), 0);
    }
  }
  PostMessageW(w.window, kRunCarriedRequest, 0, 0);
}

void OnRunCarriedRequest(TintWindow& w) {
  if (SendMessageW(Control(w, tint_ids::kFileList), LB_GETCURSEL, 0, 0) == LB_ERR) {
    Warn(w, L"\"" + w.carried.fileName + L"\" is not an instrument file of the folder \"" +
                w.directory.wstring() + L"\": nothing was run.");
    return;
  }
  RunOnSelectedFile(w);
}

// ---- message handlers

bool OnCreate(TintWindow& w, HWND window) {
  w.window = window;
  const WindowLayout layout = TintMainLayout();
  w.background.reset(CreateSolidBrush(win32::ToColorRef(layout.background)));
  w.controls = win32::CreateControls(window, layout, win32::SystemDpi(), tint_ids::kControls);
  if (w.controls.byName.size() != layout.controls.size()) {
    return false;
  }
  FillFileList(w);
  // Load: the defaults, shown in the two labels; a start that carries a request goes on
  // with its options and its file instead.
  w.options = TintOptions{};
  if (w.carried.Carried()) {
    TakeCarriedRequest(w);
  }
  ShowOptions(w);
  w.focus = win32::FirstFocus(w.controls, layout);
  SetFocus(w.focus);
  if (!w.listingError.empty()) {
    PostMessageW(window, kShowListingProblem, 0, 0);
  }
  return true;
}

void OnCommand(TintWindow& w, int id, int code) {
  switch (id) {
    case tint_ids::kExit:
      ExitProgram(w);
      break;
    case tint_ids::kDigits:
      NextDigits(w);
      break;
    case tint_ids::kColor:
      NextColor(w);
      break;
    case tint_ids::kFileList:
      if (code == LBN_DBLCLK && DoubleClickedOnSelection(w)) {
        RunOnSelectedFile(w);
      }
      break;
    case IDOK:
      // Enter: the dialog manager sends IDOK for the key that the list leaves to it.
      if (GetFocus() == Control(w, tint_ids::kFileList)) {
        RunOnSelectedFile(w);
      }
      break;
    default:
      break;
  }
}

// Labels on the window's colour.
HBRUSH OnCtlColorStatic(const TintWindow& w, HDC dc, HWND label) {
  return w.controls.PaintLabel(label, dc);
}

void OnShowListingProblem(TintWindow& w) {
  Warn(w, Widen(ListingWarning(w.directory, w.listingError)));
}

LRESULT CALLBACK TintWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  TintWindow* w = win32::StateOf<TintWindow>(window, message, lParam);
  if (w == nullptr) {
    return DefWindowProcW(window, message, wParam, lParam);
  }
  switch (message) {
    case WM_CREATE:
      return OnCreate(*w, window) ? 0 : -1;
    case WM_COMMAND:
      OnCommand(*w, LOWORD(wParam), HIWORD(wParam));
      return 0;
    case WM_CTLCOLORSTATIC:
      if (HBRUSH brush =
              OnCtlColorStatic(*w, reinterpret_cast<HDC>(wParam), reinterpret_cast<HWND>(lParam))) {
        return reinterpret_cast<LRESULT>(brush);
      }
      return DefWindowProcW(window, message, wParam, lParam);
    case kShowListingProblem:
      OnShowListingProblem(*w);
      return 0;
    case kRunCarriedRequest:
      OnRunCarriedRequest(*w);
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

StartShape TintStartShape() {
  // The values are the labels of each option's cycle, so that they name what the labels show.
  StartShape shape{{{L"color", {}}, {L"digits", {}}}, true};
  TintOptions options;
  for (int step = 0; step < 2; ++step, options.NextColor()) {
    shape.options[0].values.push_back(ValueOf(options.ColorLabel()));
  }
  for (int step = 0; step < 3; ++step, options.NextDigits()) {
    shape.options[1].values.push_back(ValueOf(options.DigitsLabel()));
  }
  return shape;
}

bool RegisterTintClasses(HINSTANCE instance, TintWindow& state) {
  state.instance = instance;
  state.icon.reset(win32::LoadProgramIcon(instance, IDI_TINTGAU, false));
  state.smallIcon.reset(win32::LoadProgramIcon(instance, IDI_TINTGAU, true));
  state.waitIcon.reset(win32::LoadProgramIcon(instance, IDI_PWTT, false));
  state.waitSmallIcon.reset(win32::LoadProgramIcon(instance, IDI_PWTT, true));
  return win32::RegisterLayoutClass(instance, TintMainLayout(), TintWindowProc, state.icon.get(),
                                    state.smallIcon.get()) &&
         win32::RegisterLayoutClass(instance, WaitWindowLayout(), WaitWindowProc,
                                    state.waitIcon.get(), state.waitSmallIcon.get());
}

HWND CreateTintWindow(HINSTANCE instance, TintWindow& state) {
  return win32::CreateLayoutWindow(instance, TintMainLayout(), nullptr, &state);
}

}  // namespace gau
