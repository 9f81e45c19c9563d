// The frame of a Qt window as an X11 window manager is told it.
#pragma once

#include <QWidget>

#include "shared/layout/window_layout.h"

// The decorations and functions of a window, stated to an X11 window manager in full.
namespace gau::qt {

// Sets _MOTIF_WM_HINTS from the layout: a title and a border (a resize frame only when
// sizable), the menu and buttons only where the layout asks; and the functions to match.
// Qt states only the functions of a window with a bare title bar, which window managers
// that draw their buttons from the decorations do not read. Nothing on other platforms.
void StateDecorations(QWidget& window, const WindowLayout& layout);

}  // namespace gau::qt
