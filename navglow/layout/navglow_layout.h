// The navglow window's layout as plain data, and the word each of its buttons writes.
#pragma once

#include <string_view>

#include "shared/format/gps_format.h"
#include "shared/layout/window_layout.h"

namespace gau {

WindowLayout NavglowLayout();

// The word a colour button writes; false for EXIT, which writes nothing.
bool BacklightWordOf(std::string_view controlName, BacklightWord& word);

}  // namespace gau
