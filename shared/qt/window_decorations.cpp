// _MOTIF_WM_HINTS for the windows on X11.
#include "shared/qt/window_decorations.h"

#include <xcb/xcb.h>

#include <QGuiApplication>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace gau::qt {

namespace {

// The Motif window manager hints, as window managers read them.
constexpr std::uint32_t kHintsFunctions = 1 << 0;
constexpr std::uint32_t kHintsDecorations = 1 << 1;
constexpr std::uint32_t kFunctionResize = 1 << 1;
constexpr std::uint32_t kFunctionMove = 1 << 2;
constexpr std::uint32_t kFunctionMinimize = 1 << 3;
constexpr std::uint32_t kFunctionMaximize = 1 << 4;
constexpr std::uint32_t kFunctionClose = 1 << 5;
constexpr std::uint32_t kDecorBorder = 1 << 1;
constexpr std::uint32_t kDecorResizeHandle = 1 << 2;
constexpr std::uint32_t kDecorTitle = 1 << 3;
constexpr std::uint32_t kDecorMenu = 1 << 4;
constexpr std::uint32_t kDecorMinimize = 1 << 5;
constexpr std::uint32_t kDecorMaximize = 1 << 6;

}  // namespace

void StateDecorations(QWidget& window, const WindowLayout& layout) {
  const auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  if (x11 == nullptr || x11->connection() == nullptr) {
    return;
  }
  std::uint32_t functions = kFunctionMove;
  std::uint32_t decorations = kDecorBorder | kDecorTitle;
  if (layout.border == BorderStyle::kSizable) {
    functions |= kFunctionResize;
    decorations |= kDecorResizeHandle;
  }
  if (layout.controlBox) {
    functions |= kFunctionClose;
    decorations |= kDecorMenu;
    if (layout.minButton) {
      functions |= kFunctionMinimize;
      decorations |= kDecorMinimize;
    }
    if (layout.maxButton) {
      functions |= kFunctionMaximize;
      decorations |= kDecorMaximize;
    }
  }
  // flags, functions, decorations, input mode, status
  const std::array<std::uint32_t, 5> hints{kHintsFunctions | kHintsDecorations, functions,
                                           decorations, 0, 0};
  xcb_connection_t* connection = x11->connection();
  static const char kName[] = "_MOTIF_WM_HINTS";
  xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(
      connection,
      xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(std::strlen(kName)), kName),
      nullptr);
  if (atom == nullptr) {
    return;
  }
  // The native window made now, so that the hints replace what Qt set at its making; Qt
  // keeps them when it maps the window.
  const auto id = static_cast<xcb_window_t>(window.winId());
  xcb_change_property(connection, XCB_PROP_MODE_REPLACE, id, atom->atom, atom->atom, 32,
                      static_cast<std::uint32_t>(hints.size()), hints.data());
  xcb_flush(connection);
  std::free(atom);
}

}  // namespace gau::qt
