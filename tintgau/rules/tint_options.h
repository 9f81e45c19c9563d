// The tint options: the colour a run paints and how it treats digit elements.
#pragma once

#include <cstdint>
#include <string_view>

namespace gau {

enum class ColorMode : std::int16_t { Pink = 0, White = 1 };
enum class DigitsMode : std::int16_t { No = 0, Yes = -1, Only = 1 };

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
};

}  // namespace gau
