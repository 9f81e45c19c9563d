// One word a run writes: its position, old value and new value.
#pragma once

#include <cstdint>

#include "shared/format/position.h"

namespace gau {

// One word a run writes: where, what it held, what it gets.
struct WordWrite {
  Position position = 0;  // of the low byte
  std::uint16_t oldWord = 0;
  std::uint16_t newWord = 0;
  // False for a word that already holds its new value: nothing is written for it.
  bool Changes() const { return oldWord != newWord; }
  bool operator==(const WordWrite&) const = default;
};

}  // namespace gau
