// What a window tells the user after one of its actions (a tint run, a backlight write): the
// messages, in the order they are told, as the window actions make them and each toolkit's
// one function shows them.
#pragma once

#include <string>

namespace gau {

struct ActionMessages {
  // To tell first, or empty: an interrupted run undone, and then what this action did.
  std::string information;
  // What went wrong, or empty: the action failed (after an interrupted run was undone, that
  // too), or it went ahead short of something (a backup, a confirmation on the disk).
  std::string warning;
  // The action was refused for the user's rights: what to ask, after the warning, before
  // starting the program again as administrator (Windows), or empty.
  std::string offer;
  std::string note;  // to tell last, or empty: the file's VirtualStore copy
};

}  // namespace gau
