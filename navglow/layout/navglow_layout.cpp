// The navglow window's layout: its frame and the four buttons in one row.
#include "navglow/layout/navglow_layout.h"

namespace gau {

namespace {

// The four buttons share one row, one size and one font.
ControlLayout Button(const char* name, const char* caption, int left, int tabIndex) {
  return {.name = name,
          .kind = ControlKind::kButton,
          .caption = caption,
          .left = left,
          .top = 360,
          .width = 972,
          .height = 612,
          .font = {.name = "MS Sans Serif", .points = 12},
          .tabIndex = tabIndex};
}

}  // namespace

WindowLayout NavglowLayout() {
  return {
      .name = "navglow",
      .caption = "NAVGLOW - Background Lighting for GPS.GAU (FS2000)",
      .left = 132,
      .top = 360,
      .clientWidth = 5916,
      .clientHeight = 1368,
      .border = BorderStyle::kSizable,
      .background = 0x00C0C0C0,
      .controls =
          {
              Button("Command4", "NONE", 480, 0),
              Button("Command3", "PINK", 1800, 1),
              Button("Command2", "WHITE", 3120, 2),
              Button("Command1", "EXIT", 4440, 3),
          },
  };
}

bool BacklightWordOf(const std::string& controlName, BacklightWord& word) {
  if (controlName == "Command4") {
    word = BacklightWord::None;
  } else if (controlName == "Command3") {
    word = BacklightWord::Pink;
  } else if (controlName == "Command2") {
    word = BacklightWord::White;
  } else {
    return false;
  }
  return true;
}

}  // namespace gau
