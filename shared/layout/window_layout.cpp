// Twips to pixels for the window layouts.
#include "shared/layout/window_layout.h"

#include <cmath>

namespace gau {

int TwipsToPixels(int twips, double dotsPerInch) {
  // The product is a double, so it can't overflow int, and lround takes halves away from zero.
  return static_cast<int>(std::lround(twips * dotsPerInch / kTwipsPerInch));
}

namespace {

PixelRect EdgesToPixels(int left, int top, int width, int height, double dotsPerInch) {
  const int x = TwipsToPixels(left, dotsPerInch);
  const int y = TwipsToPixels(top, dotsPerInch);
  // At 96 dpi, left 100 and width 100 give edges 7 and 13, so 6 pixels, though 100 twips alone
  // round to 7; a neighbour at 200 starts at 13.
  return {x, y, TwipsToPixels(left + width, dotsPerInch) - x,
          TwipsToPixels(top + height, dotsPerInch) - y};
}

}  // namespace

PixelRect ControlPixels(const ControlLayout& control, double dotsPerInch) {
  return EdgesToPixels(control.left, control.top, control.width, control.height, dotsPerInch);
}

PixelRect WindowPixels(const WindowLayout& window, double dotsPerInch) {
  const PixelRect client =
      EdgesToPixels(0, 0, window.clientWidth, window.clientHeight, dotsPerInch);
  // Measured from 0, the client size doesn't vary with the window's screen position, as a
  // control's can.
  return {TwipsToPixels(window.left, dotsPerInch), TwipsToPixels(window.top, dotsPerInch),
          client.width, client.height};
}

}  // namespace gau
