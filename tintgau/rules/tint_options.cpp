// The tint options' cycles and labels.
#include "tintgau/rules/tint_options.h"

namespace gau {

void TintOptions::NextColor() {
  colorMode = colorMode == ColorMode::Pink ? ColorMode::White : ColorMode::Pink;
}

void TintOptions::NextDigits() {
  // The cycle runs 0 -> -1 -> 1 -> 0.
  switch (digitsMode) {
    case DigitsMode::No:
      digitsMode = DigitsMode::Yes;
      break;
    case DigitsMode::Yes:
      digitsMode = DigitsMode::Only;
      break;
    case DigitsMode::Only:
      digitsMode = DigitsMode::No;
      break;
  }
  minFlag = digitsMode != DigitsMode::No ? std::int16_t{-1} : std::int16_t{0};
}

std::string_view TintOptions::ColorLabel() const {
  return colorMode == ColorMode::Pink ? "Pink" : "White";
}

std::string_view TintOptions::DigitsLabel() const {
  switch (digitsMode) {
    case DigitsMode::Yes:
      return "YES";
    case DigitsMode::Only:
      return "ONLY";
    case DigitsMode::No:
      break;
  }
  return "NO";
}

}  // namespace gau
