// The navglow window's layout: its frame and the four buttons in one row, a button for each
// backlight word and EXIT.
#include "navglow/layout/navglow_layout.h"

#include <iterator>
#include <string_view>

namespace gau {

namespace {

// The buttons of the words, left to right in the order of their table.
constexpr const char* kWordButtons[] = {"Command4", "Command3", "Command2"};
static_assert(std::size(kWordButtons) == kBacklightWords.size());

// The four buttons share one row, one size and one font.
ControlLayout Button(const char* name, std::string_view caption, int left, int tabIndex) {
  return {.name = name,
          .kind = ControlKind::kButton,
          .caption = std::string(caption),
          .left = left,
          .top = 360,
          .width = 972,
          .height = 612,
          .font = {.name = "MS Sans Serif", .points = 12},
          .tabIndex = tabIndex};
}

}  // namespace

WindowLayout NavglowLayout() {
  WindowLayout layout{
      .name = "navglow",
      .caption = "NAVGLOW - Background Lighting for GPS.GAU (FS2000)",
      .left = 132,
      .top = 360,
      .clientWidth = 5916,
      .clientHeight = 1368,
      .border = BorderStyle::kSizable,
      .background = 0x00C0C0C0,
  };
  int place = 0;
  for (std::size_t i = 0; i < kBacklightWords.size(); ++i, ++place) {
    layout.controls.push_back(
        Button(kWordButtons[i], kBacklightWords[i].label, 480 + 1320 * place, place));
  }
  layout.controls.push_back(Button("Command1", "EXIT", 480 + 1320 * place, place));
  return layout;
}

bool BacklightWordOf(std::string_view controlName, BacklightWord& word) {
  for (std::size_t i = 0; i < kBacklightWords.size(); ++i) {
    if (controlName == kWordButtons[i]) {
      word = kBacklightWords[i].value;
      return true;
    }
  }
  return false;
}

}  // namespace gau
