// A window's layout as plain data, shared by the Qt and Win32 windows.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// A window's layout as plain data, in the units the layouts were drawn in: positions and
// sizes in twips (1440 to the inch), font sizes in points, colours as 0x00BBGGRR. Front ends
// realise it with their own toolkit.
namespace gau {

constexpr int kTwipsPerInch = 1440;

enum class ControlKind { kButton, kLabel, kFileList };
enum class BorderStyle { kFixedSingle, kSizable };

struct Font {
  std::string name{};
  double points = 0;
  bool bold = false;
};

struct ControlLayout {
  std::string name{};
  ControlKind kind = ControlKind::kButton;
  std::string caption{};  // for a file list: the pattern of the files it shows
  int left = 0;
  int top = 0;
  int width = 0;
  int height = 0;
  Font font{};
  int tabIndex = 0;
  std::uint32_t background = 0;  // 0x00BBGGRR; for labels
};

struct WindowLayout {
  std::string name{};
  std::string caption{};
  int left = 0, top = 0;  // of the window on the screen
  int clientWidth = 0, clientHeight = 0;
  BorderStyle border = BorderStyle::kFixedSingle;
  bool controlBox = false;  // system menu and close button
  bool minButton = false;
  bool maxButton = false;
  std::uint32_t background = 0;  // 0x00BBGGRR
  std::vector<ControlLayout> controls{};
};

// The colour's red, green and blue parts, from the 0x00BBGGRR form.
constexpr int RedOf(std::uint32_t c) {
  return static_cast<int>(c & 0xFF);
}
constexpr int GreenOf(std::uint32_t c) {
  return static_cast<int>((c >> 8) & 0xFF);
}
constexpr int BlueOf(std::uint32_t c) {
  return static_cast<int>((c >> 16) & 0xFF);
}

// A rectangle in whole pixels.
struct PixelRect {
  int left = 0, top = 0, width = 0, height = 0;
  friend bool operator==(const PixelRect&, const PixelRect&) = default;
};

// The one rounding rule from twips to pixels: every edge (a position, or a position plus its
// size) to the nearest pixel, and a size as the distance between its two rounded edges, so
// that controls meeting in twips meet in pixels and none loses its last row or column.
int TwipsToPixels(int twips, double dotsPerInch);
PixelRect ControlPixels(const ControlLayout& control, double dotsPerInch);
// The window's client area (its edges start at 0) and its position on the screen.
PixelRect WindowPixels(const WindowLayout& window, double dotsPerInch);

}  // namespace gau
