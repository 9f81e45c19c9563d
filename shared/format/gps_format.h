// Where the GPS instrument file keeps its backlight word, and the values it takes.
#pragma once

#include <cstdint>

#include "shared/format/position.h"

// The GPS instrument file's backlight: one lighting word at a fixed position.
namespace gau {

enum class BacklightWord : std::uint16_t { None = 0x0000, Pink = 0x4000, White = 0x0004 };

constexpr char kBacklightFileName[] = "gps.gau";
constexpr Position kBacklightPosition = 34465;

}  // namespace gau
