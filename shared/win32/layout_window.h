// Win32 windows from the plain-data window layouts: styles, fonts, classes and controls.
#pragma once

#include <windows.h>

#include <functional>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "shared/layout/window_layout.h"
#include "shared/win32/gdi_objects.h"

// Realises the plain-data window layouts with the Win32 API.
namespace gau::win32 {

// The resolution the layouts are scaled to: the system's, as the manifest declares the
// programs aware of it.
int SystemDpi();

COLORREF ToColorRef(std::uint32_t bbggrr);

// Window styles for the layout's frame: a caption always; a thick frame only when sizable;
// the system menu, and with it the minimize and maximize boxes, only where the layout asks.
DWORD WindowStyleOf(const WindowLayout& layout);

// The whole window's rectangle on the screen: placed at the layout's position, sized so that
// the client area is the layout's.
RECT WindowRectOf(const WindowLayout& layout, int dpi);

// A control of a layout, by its name there, and the ID its window gives it. Each program's
// IDs are constants of one header (tintgau/win32/control_ids.h, navglow/win32/control_ids.h),
// which the windows switch on and the window tests read. None may be 1 or 2, which the
// dialog manager sends for Enter and Escape (IDOK, IDCANCEL).
struct ControlId {
  std::string_view name;
  int id;
};

// "MS Sans Serif" (or the layout's face) at the layout's points for this resolution.
FontHandle CreateLayoutFont(const Font& font, int dpi);

// One window class per window, named after the layout's window. The background is painted
// by the window itself, so the class carries no brush.
bool RegisterLayoutClass(HINSTANCE instance, const WindowLayout& layout, WNDPROC procedure,
                         HICON icon, HICON smallIcon);

// The top-level window of the layout, hidden; `state` reaches the window procedure's
// WM_NCCREATE (see window_state.h). nullptr when no window could be made.
HWND CreateLayoutWindow(HINSTANCE instance, const WindowLayout& layout, HWND owner, void* state);

// The controls of a layout, made in tab order so that the dialog manager's Tab and
// Shift+Tab follow it, with their fonts and label brushes kept alive beside them.
struct LayoutControls {
  std::map<std::string, HWND> byName;
  std::map<HWND, COLORREF> labelColor;
  std::vector<FontHandle> fonts;
  std::map<COLORREF, BrushHandle> brushes;

  HWND operator[](const std::string& name) const;
  // The text colour and brush for a label, for WM_CTLCOLORSTATIC; nullptr for others.
  HBRUSH PaintLabel(HWND label, HDC dc) const;
};

// A control whose name `ids` does not give is not made.
LayoutControls CreateControls(HWND window, const WindowLayout& layout, int dpi,
                              std::span<const ControlId> ids);

// The control with the lowest tab index that takes the focus.
HWND FirstFocus(const LayoutControls& controls, const WindowLayout& layout);

void SetText(HWND control, std::string_view utf8);

// Fills the window's client area for WM_ERASEBKGND.
void PaintBackground(HWND window, HDC dc, HBRUSH brush);

// The messages that every main window of a layout handles alike, for its window procedure:
// the background and the corners around themed buttons in the window's colour; the focused
// control remembered when the window is left and given back when it is active again (a
// top-level window does not do so on its own); a close request doing as EXIT, `exit` (a
// window manager may draw a close button whatever the style); and the message loop ended
// with the window. False, and `result` untouched, for any other message.
bool HandleMainWindowMessage(HWND window, UINT message, WPARAM wParam, HBRUSH background,
                             HWND& focus, const std::function<void()>& exit, LRESULT& result);

// The program's icon resource `id` at the system's large (SM_CXICON) or small size.
HICON LoadProgramIcon(HINSTANCE instance, int id, bool small);

}  // namespace gau::win32
