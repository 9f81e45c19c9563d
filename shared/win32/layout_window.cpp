// Win32 windows and controls from the plain-data layouts.
#include "shared/win32/layout_window.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "shared/win32/wide_text.h"

namespace gau::win32 {

namespace {

struct ControlClass {
  const wchar_t* className;
  DWORD style;
  DWORD exStyle;
};

ControlClass ClassOf(ControlKind kind) {
  switch (kind) {
    case ControlKind::kButton:
      return {L"BUTTON", BS_PUSHBUTTON | WS_TABSTOP, 0};
    case ControlKind::kLabel:
      // Labels take no focus, so the dialog manager's Tab passes them by.
      return {L"STATIC", SS_LEFT | SS_NOPREFIX, 0};
    case ControlKind::kFileList:
      // LBS_NOTIFY for the double-click; no LBS_SORT: the names keep the listing's order.
      return {L"LISTBOX",
              LBS_NOTIFY | LBS_NOINTEGRALHEIGHT | LBS_HASSTRINGS | WS_VSCROLL | WS_TABSTOP,
              WS_EX_CLIENTEDGE};
  }
  // Reached only by a value that no case names; it gets a bare static control.
  return {L"STATIC", 0, 0};
}

FontHandle CreateFace(const std::wstring& face, int charHeight, bool bold) {
  // The minus sign asks for the height of the characters; a positive number would mean the whole
  // cell, internal leading included.
  return FontHandle(CreateFontW(-charHeight, 0, 0, 0, bold ? FW_BOLD : FW_NORMAL, FALSE, FALSE,
                                FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                                DEFAULT_QUALITY, DEFAULT_PITCH | FF_SWISS, face.c_str()));
}

// Whether the font as realised has the character height asked for, to a pixel.
bool HasCharHeight(HFONT font, int charHeight) {
  HDC screen = GetDC(nullptr);
  if (screen == nullptr) {
    // With nothing to measure on, the font counts as fitting, so no other face is tried.
    return true;
  }
  const HGDIOBJ old = SelectObject(screen, font);
  TEXTMETRICW metrics{};
  const bool measured = GetTextMetricsW(screen, &metrics) != 0;
  // The font must be out of the DC before its owner can delete it.
  SelectObject(screen, old);
  ReleaseDC(nullptr, screen);
  // Cell height less internal leading is what the negative height asked for: a cell of 16 with a
  // leading of 3 gives 13.
  const int realised = static_cast<int>(metrics.tmHeight - metrics.tmInternalLeading);
  return !measured || std::abs(realised - charHeight) <= 1;
}

}  // namespace

int SystemDpi() {
  HDC screen = GetDC(nullptr);
  const int dpi = screen != nullptr ? GetDeviceCaps(screen, LOGPIXELSX) : 0;
  if (screen != nullptr) {
    ReleaseDC(nullptr, screen);
  }
  return dpi > 0 ? dpi : 96;  // the default of every Windows
}

COLORREF ToColorRef(std::uint32_t bbggrr) {
  // RGB leaves the top byte zero, so equal colours are equal keys in the brush map.
  return RGB(RedOf(bbggrr), GreenOf(bbggrr), BlueOf(bbggrr));
}

DWORD WindowStyleOf(const WindowLayout& layout) {
  // WS_CLIPCHILDREN keeps the window's background fill from painting over its controls.
  DWORD style = WS_OVERLAPPED | WS_CAPTION | WS_CLIPCHILDREN;
  if (layout.border == BorderStyle::kSizable) {
    style |= WS_THICKFRAME;
  }
  if (layout.controlBox) {
    style |= WS_SYSMENU;
    // Windows shows these boxes only together with the system menu, hence the nesting.
    if (layout.minButton) {
      style |= WS_MINIMIZEBOX;
    }
    if (layout.maxButton) {
      style |= WS_MAXIMIZEBOX;
    }
  }
  return style;
}

RECT WindowRectOf(const WindowLayout& layout, int dpi) {
  const PixelRect pixels = WindowPixels(layout, dpi);
  RECT rect{0, 0, pixels.width, pixels.height};
  AdjustWindowRectEx(&rect, WindowStyleOf(layout), FALSE, 0);
  return {pixels.left, pixels.top, pixels.left + (rect.right - rect.left),
          pixels.top + (rect.bottom - rect.top)};
}

FontHandle CreateLayoutFont(const Font& font, int dpi) {
  // A point is 1/72 inch: 8 points at 96 dpi are 10.67, so 11 pixels.
  const int height = static_cast<int>(std::lround(font.points * dpi / 72.0));
  FontHandle made = CreateFace(Widen(font.name), height, font.bold);
  // The bitmap "MS Sans Serif" comes in a few sizes only (Wine's in none above 12 pt) and
  // gives the nearest smaller one; its TrueType successor keeps the size asked for.
  if (made && !HasCharHeight(made.get(), height)) {
    FontHandle scalable = CreateFace(L"Microsoft Sans Serif", height, font.bold);
    if (scalable) {
      return scalable;
    }
  }
  return made;
}

// Returns false also when the class name is already registered for this instance. Windows copies
// the name, so the local string may go afterwards.
bool RegisterLayoutClass(HINSTANCE instance, const WindowLayout& layout, WNDPROC procedure,
                         HICON icon, HICON smallIcon) {
  const std::wstring name = Widen(layout.name);
  WNDCLASSEXW windowClass{};
  windowClass.cbSize = sizeof windowClass;
  windowClass.lpfnWndProc = procedure;
  windowClass.hInstance = instance;
  windowClass.hIcon = icon;
  windowClass.hIconSm = smallIcon;
  windowClass.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // IDC_ARROW
  windowClass.lpszClassName = name.c_str();
  return RegisterClassExW(&windowClass) != 0;
}

HWND CreateLayoutWindow(HINSTANCE instance, const WindowLayout& layout, HWND owner, void* state) {
  // CreateControls must be given this same resolution, or the controls will not fit the client
  // area.
  const RECT rect = WindowRectOf(layout, SystemDpi());
  const std::wstring className = Widen(layout.name);
  const std::wstring caption = Widen(layout.caption);
  return CreateWindowExW(0, className.c_str(), caption.c_str(), WindowStyleOf(layout), rect.left,
                         rect.top, rect.right - rect.left, rect.bottom - rect.top, owner, nullptr,
                         instance, state);
}

HWND LayoutControls::operator[](const std::string& name) const {
  // A find instead of the map's own [], which would insert an empty entry for an unknown name.
  const auto found = byName.find(name);
  return found != byName.end() ? found->second : nullptr;
}

HBRUSH LayoutControls::PaintLabel(HWND label, HDC dc) const {
  const auto found = labelColor.find(label);
  if (found == labelColor.end()) {
    return nullptr;
  }
  SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
  SetBkColor(dc, found->second);
  // The brush stays owned by `brushes`. The lookup cannot fail, as CreateControls enters a brush
  // for each label colour.
  return brushes.at(found->second).get();
}

LayoutControls CreateControls(HWND window, const WindowLayout& layout, int dpi,
                              std::span<const ControlId> ids) {
  std::vector<const ControlLayout*> byTab;
  for (const ControlLayout& c : layout.controls) {
    byTab.push_back(&c);
  }
  std::stable_sort(byTab.begin(), byTab.end(), [](const ControlLayout* a, const ControlLayout* b) {
    return a->tabIndex < b->tabIndex;
  });
  const auto instance = reinterpret_cast<HINSTANCE>(GetWindowLongPtrW(window, GWLP_HINSTANCE));
  LayoutControls controls;
  for (const ControlLayout* c : byTab) {
    const auto given =
        std::find_if(ids.begin(), ids.end(), [c](const ControlId& i) { return i.name == c->name; });
    if (given == ids.end()) {
      continue;
    }
    const int id = given->id;
    const ControlClass kind = ClassOf(c->kind);
    const std::wstring caption = c->kind == ControlKind::kFileList ? L"" : Widen(c->caption);
    const PixelRect r = ControlPixels(*c, dpi);
    HWND control = CreateWindowExW(
        kind.exStyle, kind.className, caption.c_str(), WS_CHILD | WS_VISIBLE | kind.style, r.left,
        r.top, r.width, r.height, window, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
        instance, nullptr);
    if (control == nullptr) {
      continue;
    }
    controls.fonts.push_back(CreateLayoutFont(c->font, dpi));
    SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(controls.fonts.back().get()), FALSE);
    if (c->kind == ControlKind::kLabel) {
      const COLORREF color = ToColorRef(c->background);
      controls.labelColor[control] = color;
      if (controls.brushes.count(color) == 0) {
        controls.brushes.emplace(color, BrushHandle(CreateSolidBrush(color)));
      }
    }
    controls.byName[c->name] = control;
  }
  return controls;
}

HWND FirstFocus(const LayoutControls& controls, const WindowLayout& layout) {
  const ControlLayout* first = nullptr;
  for (const ControlLayout& c : layout.controls) {
    // The strict comparison lets the earlier control win a tie, as the stable sort in
    // CreateControls does. If the winner was not made, the result is nullptr.
    if (c.kind != ControlKind::kLabel && (first == nullptr || c.tabIndex < first->tabIndex)) {
      first = &c;
    }
  }
  return first != nullptr ? controls[first->name] : nullptr;
}

void SetText(HWND control, std::string_view utf8) {
  SetWindowTextW(control, Widen(utf8).c_str());
}

void PaintBackground(HWND window, HDC dc, HBRUSH brush) {
  RECT client{};
  GetClientRect(window, &client);
  FillRect(dc, &client, brush);
}

bool HandleMainWindowMessage(HWND window, UINT message, WPARAM wParam, HBRUSH background,
                             HWND& focus, const std::function<void()>& exit, LRESULT& result) {
  switch (message) {
    case WM_CTLCOLORBTN:
      result = reinterpret_cast<LRESULT>(background);
      return true;
    case WM_ERASEBKGND:
      PaintBackground(window, reinterpret_cast<HDC>(wParam), background);
      result = 1;
      return true;
    case WM_ACTIVATE:
      if (LOWORD(wParam) == WA_INACTIVE) {
        HWND now = GetFocus();
        if (now != nullptr && IsChild(window, now)) {
          focus = now;
        }
      } else if (focus != nullptr) {
        SetFocus(focus);
      }
      result = 0;
      return true;
    case WM_CLOSE:
      exit();
      result = 0;
      return true;
    case WM_DESTROY:
      PostQuitMessage(0);
      result = 0;
      return true;
    default:
      return false;
  }
}

HICON LoadProgramIcon(HINSTANCE instance, int id, bool small) {
  const int size = GetSystemMetrics(small ? SM_CXSMICON : SM_CXICON);
  // Without LR_SHARED the icon belongs to the caller, who frees it with DestroyIcon, as IconHandle
  // does.
  return static_cast<HICON>(
      LoadImageW(instance, MAKEINTRESOURCEW(id), IMAGE_ICON, size, size, LR_DEFAULTCOLOR));
}

}  // namespace gau::win32
