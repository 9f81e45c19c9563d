// The tint options: the colour a run paints and how it treats digit elements.
#pragma once

#include <cstdint>
#include <string_view>

#include "shared/format/option_values.h"

namespace gau {

enum class ColorMode : std::int16_t { Pink = 0, White = 1 };
enum class DigitsMode : std::int16_t { No = 0, Yes = -1, Only = 1 };

// Each option's values: the command line's names, the window's labels (in the order its
// button steps through them) and the help's words.
inline constexpr OptionValues<ColorMode, 2> kColorValues{{
    {"pink", ColorMode::Pink, "Pink", ""},
    {"white", ColorMode::White, "White", ""},
}};
inline constexpr OptionValues<DigitsMode, 3> kDigitsValues{{
    {"no", DigitsMode::No, "NO", "leave out"},
    {"yes", DigitsMode::Yes, "YES", "include"},
    {"only", DigitsMode::Only, "ONLY", "only them"},
}};

// The flag word that marks a digit element.
constexpr std::int16_t kDigitFlag = -1;

// The tint tool's option state: the colour a run paints and how it treats digit elements.
// minFlag follows digitsMode: 0 under No, -1 under Yes and Only.
struct TintOptions {
  ColorMode colorMode = ColorMode::Pink;
  std::int16_t minFlag = 0;
  DigitsMode digitsMode = DigitsMode::No;

  void NextColor();
  void NextDigits();
  void SetDigits(DigitsMode mode);  // minFlag with it
  std::string_view ColorLabel() const;
  std::string_view DigitsLabel() const;

  // For a flag already known to be non-zero.
  bool AcceptsFlag(std::int16_t flag) const {
    return (digitsMode != DigitsMode::Only || flag == kDigitFlag) && flag >= minFlag;
  }

  // For a colour byte of 0 to 23. The +-4 is arithmetic on the whole word, so repeated
  // pink runs keep lowering a byte of 4 or more.
  std::uint16_t PatchWord(std::uint8_t colourByte) const {
    const int b = colourByte;
    const int word =
        colorMode == ColorMode::Pink ? (b <= 3 ? 0x4000 + b : 0x3FFC + b) : (b <= 3 ? b + 4 : b);
    return static_cast<std::uint16_t>(word);
  }

  bool operator==(const TintOptions&) const = default;
};

// The pink mark: 0x40 in the high byte, which a pink run puts there.
constexpr bool HasPinkMark(std::uint16_t word) {
  return word >> 8 == 0x40;
}

}  // namespace gau
