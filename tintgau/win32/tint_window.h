// The Win32 tintgau windows' state and how to make them.
#pragma once

#include <windows.h>

#include <filesystem>
#include <string>
#include <vector>

#include "shared/file/start_request.h"
#include "shared/win32/gdi_objects.h"
#include "shared/win32/layout_window.h"
#include "tintgau/rules/tint_options.h"
#include "tintgau/run/window_run.h"

namespace gau {

// The wait window "pwtt": a bare title bar, made the first time a run shows it.
struct WaitWindow {
  HWND window = nullptr;
  win32::BrushHandle background;
};

// The main window "tintgau": the instrument files of its folder, the two options, and a run
// on the chosen file behind the wait window.
struct TintWindow {
  TintWindow(std::filesystem::path folder, StartRequest request)
      : directory(std::move(folder)), carried(std::move(request)) {}

  std::filesystem::path directory;
  // What this start goes on with (the options and the file of a run that was refused for
  // the user's rights), done at once; empty for a start of its own.
  StartRequest carried;
  std::vector<std::filesystem::path> fileNames;  // as the directory holds them, by list row
  std::string listingError;
  TintOptions options;
  HINSTANCE instance = nullptr;
  HWND window = nullptr;
  HWND focus = nullptr;  // given back when the window is activated again
  win32::LayoutControls controls;
  win32::BrushHandle background;
  // The classes' icons, kept for as long as the windows may use them.
  win32::IconHandle icon, smallIcon, waitIcon, waitSmallIcon;
  WaitWindow wait;
  NoBackupTold toldNoBackup;
};

// What tintgau's start may carry after its folder: the two options, then the file.
StartShape TintStartShape();

// Both window classes, with the icons of the program's resources.
bool RegisterTintClasses(HINSTANCE instance, TintWindow& state);

// The main window, not yet shown; nullptr when it cannot be made.
HWND CreateTintWindow(HINSTANCE instance, TintWindow& state);

}  // namespace gau
