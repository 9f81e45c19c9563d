// The tint options' cycles and labels, taken from the options' tables.
#include "tintgau/rules/tint_options.h"

namespace gau {

void TintOptions::NextColor() {
  colorMode = NextValue(kColorValues, colorMode);
}

void TintOptions::NextDigits() {
  // The cycle runs 0 -> -1 -> 1 -> 0.
  SetDigits(NextValue(kDigitsValues, digitsMode));
}

void TintOptions::SetDigits(DigitsMode mode) {
  digitsMode = mode;
  minFlag = digitsMode != DigitsMode::No ? std::int16_t{-1} : std::int16_t{0};
}

std::string_view TintOptions::ColorLabel() const {
  return RowOfValue(kColorValues, colorMode)->label;
}

std::string_view TintOptions::DigitsLabel() const {
  return RowOfValue(kDigitsValues, digitsMode)->label;
}

}  // namespace gau
