// Where the GPS instrument file keeps its backlight word, and the values it takes.
#pragma once

#include <cstdint>

#include "shared/format/option_values.h"
#include "shared/format/position.h"

// The GPS instrument file's backlight: one lighting word at a fixed position.
namespace gau {

enum class BacklightWord : std::uint16_t { None = 0x0000, Pink = 0x4000, White = 0x0004 };

// The words as `gaulight gps` takes them and status names them, and navglow's buttons,
// left to right.
inline constexpr OptionValues<BacklightWord, 3> kBacklightWords{{
    {"none", BacklightWord::None, "NONE", ""},
    {"pink", BacklightWord::Pink, "PINK", ""},
    {"white", BacklightWord::White, "WHITE", ""},
}};

constexpr char kBacklightFileName[] = "gps.gau";
constexpr Position kBacklightPosition = 34465;

}  // namespace gau
