// The control IDs of the navglow window. The window switches on them, and the window tests
// read them from this file (tests/gui_win32/window_test.py): one constant a line.
#pragma once

#include "shared/win32/layout_window.h"

namespace gau::navglow_ids {

constexpr int kExit = 101;   // Command1: EXIT
constexpr int kWhite = 102;  // Command2: WHITE
constexpr int kPink = 103;   // Command3: PINK
constexpr int kNone = 104;   // Command4: NONE

// The layout's controls (navglow/layout) with their IDs.
inline constexpr win32::ControlId kControls[] = {
    {"Command1", kExit},
    {"Command2", kWhite},
    {"Command3", kPink},
    {"Command4", kNone},
};

}  // namespace gau::navglow_ids
