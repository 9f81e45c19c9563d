// The tintgau windows' layouts: the main window and the wait window.
#include "tintgau/layout/tint_layout.h"

namespace gau {

namespace {

// Describes two fixed windows as data: names, captions, positions, sizes, fonts and colours, with
// no toolkit calls. TintWindow applies one layout to itself and creates its controls from it, then
// looks six of them up by name and widget type. A name or kind changed here must therefore change
// there too, or the lookup yields null. The other layout dresses the wait window when it is first
// shown.
constexpr std::uint32_t kPinkBackground = 0x008080FF;
// All three colour bytes are 0xC0 (192), so their order does not matter here; in the pink above,
// 255, 128, 128 comes out only with red in the lowest byte.
constexpr std::uint32_t kLightGrey = 0x00C0C0C0;

// Every control shares this face and differs only in size.
Font SansSerif(double points) {
  return {.name = "MS Sans Serif", .points = points};
}

}  // namespace

WindowLayout TintMainLayout() {
  using K = ControlKind;
  // The edges line up by sums: the list ends at 720 + 4332 = 5052, as does EXIT at 3840 + 1212.
  // The lowest control, Command3, ends at 4080 + 372 = 4452, inside the client height of 4548.
  return {
      .name = "tintgau",
      .caption = "TINTGAU - Highlight file, then Double-Click or press Enter",
      .left = 108,
      .top = 384,
      .clientWidth = 5772,
      .clientHeight = 4548,
      .border = BorderStyle::kFixedSingle,
      .background = kPinkBackground,
      .controls =
          {
              {.name = "File1",
               .kind = K::kFileList,
               .caption = "*.gau",
               .left = 720,
               .top = 240,
               .width = 4332,
               .height = 3168,
               .font = SansSerif(9.6),
               .tabIndex = 0},
              {.name = "Command1",
               .kind = K::kButton,
               .caption = "EXIT",
               .left = 3840,
               .top = 3720,
               .width = 1212,
               .height = 612,
               .font = SansSerif(13.8),
               .tabIndex = 1},
              {.name = "Command2",
               .kind = K::kButton,
               .caption = "Include Digits >",
               .left = 720,
               .top = 3600,
               .width = 1812,
               .height = 372,
               .font = SansSerif(12),
               .tabIndex = 2},
              {.name = "Command3",
               .kind = K::kButton,
               .caption = "Color >",
               .left = 720,
               .top = 4080,
               .width = 1812,
               .height = 372,
               .font = SansSerif(12),
               .tabIndex = 3},
              // Label1 and Label3 show the option state, set when the window loads.
              {.name = "Label1",
               .kind = K::kLabel,
               .left = 2760,
               .top = 3600,
               .width = 732,
               .height = 372,
               .font = SansSerif(12),
               .tabIndex = 4,
               .background = kPinkBackground},
              {.name = "Label2",
               .kind = K::kLabel,
               .caption = kVersionText,
               .left = 120,
               .top = 120,
               .width = 492,
               .height = 492,
               .font = SansSerif(18),
               .tabIndex = 5,
               .background = kPinkBackground},
              {.name = "Label3",
               .kind = K::kLabel,
               .left = 2760,
               .top = 4080,
               .width = 732,
               .height = 372,
               .font = SansSerif(12),
               .tabIndex = 6,
               .background = kPinkBackground},
          },
  };
}

WindowLayout WaitWindowLayout() {
  // With a client height of 0 and no controls, the caption carries the whole message.
  return {
      .name = "pwtt",
      // The spaces stand the text near the middle of the title bar.
      .caption = "                       PLEASE WAIT",
      .left = 900,
      .top = 2400,
      .clientWidth = 4212,
      .clientHeight = 0,
      .border = BorderStyle::kFixedSingle,
      .background = kLightGrey,
  };
}

}  // namespace gau
