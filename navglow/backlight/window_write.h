// What navglow's window does when a colour button is clicked: the backlight write, then what
// it tells the user and whether the program ends. Both navglow windows show what this says.
#pragma once

#include <filesystem>
#include <string>

#include "navglow/backlight/backlight.h"

namespace gau {

struct WindowWrite {
  BacklightResult result;
  // To tell first, or empty: an interrupted run undone, and then the word written.
  std::string information;
  // The word was not written: why (after an interrupted run was undone, that too), or empty.
  std::string warning;
  bool end = false;  // the word is on the disk: the program ends
  // The write was refused for the user's rights: what to ask before starting the program
  // again as administrator, or empty.
  std::string administratorQuestion;
  std::string note;  // to tell after the write, or empty: the file's VirtualStore copy
};

// The write of `word` into the GPS file of `directory` that a colour button asks for.
WindowWrite WriteFromWindow(BacklightWord word, const std::filesystem::path& directory);

}  // namespace gau
