// tintgau.exe's entry point: the folder argument (and a request carried over), then the window
// and its message loop.
#include <windows.h>

#include <commctrl.h>
#include <cstdlib>

#include "shared/win32/message_loop.h"
#include "shared/win32/program_folder.h"
#include "tintgau/win32/tint_window.h"

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int show) {
  const gau::win32::FolderChoice choice =
      gau::win32::FolderFromArguments(__argc, __wargv, L"tintgau.exe", gau::TintStartShape());
  if (!choice.problem.empty()) {
    MessageBoxW(nullptr, choice.problem.c_str(), L"TINTGAU", MB_OK | MB_ICONWARNING);
    return gau::win32::kUsageExitStatus;
  }
  const INITCOMMONCONTROLSEX controls{sizeof(INITCOMMONCONTROLSEX), ICC_STANDARD_CLASSES};
  InitCommonControlsEx(&controls);

  gau::TintWindow state(choice.folder, choice.request);
  if (!gau::RegisterTintClasses(instance, state)) {
    return 1;
  }
  HWND window = gau::CreateTintWindow(instance, state);
  if (window == nullptr) {
    return 1;  // no desktop to show it on: end rather than wait for messages that never come
  }
  ShowWindow(window, show);
  UpdateWindow(window);
  return gau::win32::RunMessageLoop(window);
}
