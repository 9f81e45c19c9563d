// The Win32 tintgau windows' state and how to make them.
#pragma once

#include <windows.h>

#include <filesystem>
#include <string>
#include <vector>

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
  explicit TintWindow(std::filesystem::path folder) : directory(std::move(folder)) {}

  std::filesystem::path directory;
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

// Both window classes, with the icons of the program's resources.
bool RegisterTintClasses(HINSTANCE instance, TintWindow& state);

// The main window, not yet shown; nullptr when it cannot be made.
HWND CreateTintWindow(HINSTANCE instance, TintWindow& state);

}  // namespace gau
