// The Win32 navglow window's state and how to make it.
#pragma once

#include <windows.h>

#include <filesystem>

#include "shared/win32/gdi_objects.h"
#include "shared/win32/layout_window.h"

namespace gau {

// The window "navglow": one click sets the GPS backlight and ends the program.
struct NavglowWindow {
  explicit NavglowWindow(std::filesystem::path folder) : directory(std::move(folder)) {}

  std::filesystem::path directory;
  HWND window = nullptr;
  HWND focus = nullptr;  // given back when the window is activated again
  win32::LayoutControls controls;
  win32::BrushHandle background;
  // The class's icons, kept for as long as the window may use them.
  win32::IconHandle icon, smallIcon;
};

bool RegisterNavglowClass(HINSTANCE instance, NavglowWindow& state);

// The window, not yet shown; nullptr when it cannot be made.
HWND CreateNavglowWindow(HINSTANCE instance, NavglowWindow& state);

}  // namespace gau
