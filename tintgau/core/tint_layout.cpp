/*
 * Describes the program's two windows as plain data; no widget is created here. Control turns one
 * row of the main window's table into a ControlLayout, adding the font name and the background
 * rule that the rows share. Each layout function builds a fresh value on each call, so no state is
 * kept.
 */
#include "tintgau/core/tint_layout.h"

namespace gau {

namespace {

// Pink only when the lowest byte is red: red 0xFF, green 0x80, blue 0x80. Read as 0xRRGGBB it
// would be a light blue.
constexpr std::uint32_t kPinkBackground = 0x008080FF;
constexpr std::uint32_t kLightGrey = 0x00C0C0C0;
constexpr char kFontName[] = "MS Sans Serif";

ControlLayout Control(const char* name, ControlKind kind, const char* caption, int left, int top,
                      int width, int height, double points, int tabIndex) {
  ControlLayout c;
  c.name = name;
  c.kind = kind;
  c.caption = caption;
  c.left = left;
  c.top = top;
  c.width = width;
  c.height = height;
  c.font = {kFontName, points, false};
  c.tabIndex = tabIndex;
  // Labels take the window's own colour so that they blend into it; the list and the buttons get
  // 0.
  c.background = kind == ControlKind::kLabel ? kPinkBackground : 0;
  return c;
}

}  // namespace

WindowLayout TintMainLayout() {
  WindowLayout w;
  w.name = "tintgau";
  w.caption = "TINTGAU - Highlight file, then Double-Click or press Enter";
  w.left = 108;
  w.top = 384;
  w.clientWidth = 5772;
  w.clientHeight = 4548;
  w.border = BorderStyle::kFixedSingle;
  w.background = kPinkBackground;
  using K = ControlKind;
  w.controls = {
      Control("File1", K::kFileList, "*.gau", 720, 240, 4332, 3168, 9.6, 0),
      Control("Command1", K::kButton, "EXIT", 3840, 3720, 1212, 612, 13.8, 1),
      Control("Command2", K::kButton, "Include Digits >", 720, 3600, 1812, 372, 12, 2),
      Control("Command3", K::kButton, "Color >", 720, 4080, 1812, 372, 12, 3),
      // Label1 and Label3 show the option state; their captions are set when the window loads.
      Control("Label1", K::kLabel, "", 2760, 3600, 732, 372, 12, 4),
      Control("Label2", K::kLabel, kVersionText, 120, 120, 492, 492, 18, 5),
      Control("Label3", K::kLabel, "", 2760, 4080, 732, 372, 12, 6),
  };
  return w;
}

WindowLayout WaitWindowLayout() {
  WindowLayout w;
  w.name = "pwtt";
  // The spaces stand the text near the middle of the title bar.
  w.caption = "                       PLEASE WAIT";
  w.left = 900;
  w.top = 2400;
  w.clientWidth = 4212;
  // No client area: the message stands in the caption alone.
  w.clientHeight = 0;
  w.border = BorderStyle::kFixedSingle;
  w.background = kLightGrey;
  return w;
}

}  // namespace gau
