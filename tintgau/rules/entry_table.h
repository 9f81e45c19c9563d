#pragma once

#include <array>
#include <cstdint>

#include "shared/format/position.h"

namespace gau {

// The entries collected after the marker. 1001 slots (indices 0 to 1000); a file with
// more entries than that is refused as a whole rather than patched in part.
struct EntryTable {
  static constexpr int kSlots = 1001;

  std::array<std::int16_t, kSlots> entryKey{};
  std::array<std::int32_t, kSlots> entryAnchor{};  // 0: no anchor found
  std::array<Position, kSlots> entryPos{};
  int count = 0;
};

}  // namespace gau
