// What navglow's window does when a colour button is clicked: the backlight write, then what
// it tells the user and whether the program ends. Both navglow windows show what this says.
#pragma once

#include <filesystem>
#include <string>

#include "navglow/backlight/backlight.h"
#include "shared/file/action_messages.h"

namespace gau {

struct WindowWrite {
  BacklightResult result;
  // The warning, where the word was not written, says why.
  ActionMessages messages;
  bool end = false;  // the word is on the disk: the program ends
};

// The write of `word` into the GPS file of `directory` that a colour button asks for.
WindowWrite WriteFromWindow(BacklightWord word, const std::filesystem::path& directory);

}  // namespace gau
