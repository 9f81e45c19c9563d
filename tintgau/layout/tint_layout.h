// The tintgau windows' layouts as plain data, and the version they show.
#pragma once

#include "shared/layout/window_layout.h"

namespace gau {

constexpr char kVersionText[] = "1.1";

// The main window "tintgau" and the wait window "pwtt".
WindowLayout TintMainLayout();
WindowLayout WaitWindowLayout();

}  // namespace gau
