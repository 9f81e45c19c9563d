#pragma once

#include "navglow/core/backlight.h"
#include "shared/window_layout.h"

namespace gau {

WindowLayout NavglowLayout();

// The word a colour button writes; false for EXIT, which writes nothing.
bool BacklightWordOf(const std::string& controlName, BacklightWord& word);

}  // namespace gau
