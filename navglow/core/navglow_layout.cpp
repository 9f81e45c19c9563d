/*
 * Describes the navglow window as plain data and maps its button names to backlight words. The
 * names passed to Button are the strings that BacklightWordOf compares, so the two must change
 * together.
 */
#include "navglow/core/navglow_layout.h"

namespace gau {

namespace {

ControlLayout Button(const char* name, const char* caption, int left, int tabIndex) {
  ControlLayout c;
  c.name = name;
  c.kind = ControlKind::kButton;
  c.caption = caption;
  c.left = left;
  c.top = 360;
  c.width = 972;
  c.height = 612;
  c.font = {"MS Sans Serif", 12, false};
  c.tabIndex = tabIndex;
  return c;
}

}  // namespace

WindowLayout NavglowLayout() {
  WindowLayout w;
  w.name = "navglow";
  w.caption = "NAVGLOW - Background Lighting for GPS.GAU (FS2000)";
  w.left = 132;
  w.top = 360;
  w.clientWidth = 5916;
  w.clientHeight = 1368;
  w.border = BorderStyle::kSizable;
  w.background = 0x00C0C0C0;
  // Each left edge is 1320 after the last: 480 + 972 ends at 1452, and the next button starts at
  // 1800, a gap of 348.
  w.controls = {
      Button("Command4", "NONE", 480, 0),
      Button("Command3", "PINK", 1800, 1),
      Button("Command2", "WHITE", 3120, 2),
      Button("Command1", "EXIT", 4440, 3),
  };
  return w;
}

bool BacklightWordOf(const std::string& controlName, BacklightWord& word) {
  if (controlName == "Command4") {
    word = BacklightWord::None;
  } else if (controlName == "Command3") {
    word = BacklightWord::Pink;
  } else if (controlName == "Command2") {
    word = BacklightWord::White;
  } else {
    // Command1 and unknown names end here with word left untouched.
    return false;
  }
  return true;
}

}  // namespace gau
