// Twips to pixels for the window layouts.
#include "shared/layout/window_layout.h"

#include <cmath>

namespace gau {

int TwipsToPixels(int twips, double dotsPerInch) {
  return static_cast<int>(std::lround(twips * dotsPerInch / kTwipsPerInch));
}

}  // namespace gau
