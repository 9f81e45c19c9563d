// The control IDs of the tintgau window. The window switches on them, and the window tests
// read them from this file (tests/gui_win32/window_test.py): one constant a line.
#pragma once

#include "shared/win32/layout_window.h"

namespace gau::tint_ids {

constexpr int kExit = 101;          // Command1: EXIT
constexpr int kDigits = 102;        // Command2: "Include Digits >"
constexpr int kColor = 103;         // Command3: "Color >"
constexpr int kFileList = 201;      // File1: the .gau files of the folder
constexpr int kDigitsLabel = 301;   // Label1: NO, YES or ONLY
constexpr int kVersionLabel = 302;  // Label2: the version
constexpr int kColorLabel = 303;    // Label3: Pink or White

// The main layout's controls (tintgau/layout) with their IDs.
inline constexpr win32::ControlId kControls[] = {
    {"Command1", kExit},     {"Command2", kDigits},    {"Command3", kColor},
    {"File1", kFileList},    {"Label1", kDigitsLabel}, {"Label2", kVersionLabel},
    {"Label3", kColorLabel},
};

}  // namespace gau::tint_ids
