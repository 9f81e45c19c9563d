// The Win32 navglow window's state and how to make it.
#pragma once

#include <windows.h>

#include <filesystem>

#include "shared/file/start_request.h"
#include "shared/win32/gdi_objects.h"
#include "shared/win32/layout_window.h"

namespace gau {

// The window "navglow": one click sets the GPS backlight and ends the program.
struct NavglowWindow {
  NavglowWindow(std::filesystem::path folder, StartRequest request)
      : directory(std::move(folder)), carried(std::move(request)) {}

  std::filesystem::path directory;
  // What this start goes on with (the button pressed in a start refused for the user's
  // rights), done at once; empty for a start of its own.
  StartRequest carried;
  HWND window = nullptr;
  HWND focus = nullptr;  // given back when the window is activated again
  win32::LayoutControls controls;
  win32::BrushHandle background;
  // The class's icons, kept for as long as the window may use them.
  win32::IconHandle icon, smallIcon;
};

// What navglow's start may carry after its folder: the backlight word of the button pressed.
StartShape NavglowStartShape();

bool RegisterNavglowClass(HINSTANCE instance, NavglowWindow& state);

// The window, not yet shown; nullptr when it cannot be made.
HWND CreateNavglowWindow(HINSTANCE instance, NavglowWindow& state);

}  // namespace gau
