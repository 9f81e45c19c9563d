// The table of entries and anchors that a tint run's passes build.
#pragma once

#include <array>
#include <cstdint>

#include "shared/format/position.h"
#include "tintgau/rules/gau_format.h"

namespace gau {

// The entries pass 2 collects after the marker, with the anchors pass 3 finds for them.
struct EntryTable {
  std::array<std::int16_t, format::kEntrySlots> entryKey{};
  std::array<std::int32_t, format::kEntrySlots> entryAnchor{};  // 0: no anchor found
  std::array<Position, format::kEntrySlots> entryPos{};
  int count = 0;

  bool Full() const { return count == format::kEntrySlots; }
  void Add(std::int16_t key, Position pos) {
    entryKey[count] = key;
    entryPos[count] = pos;
    ++count;
  }
};

// Entry i's region, for 0 <= i < count - 1: [first, last], empty when last < first.
struct Region {
  Position first = 0;
  Position last = 0;
};

inline Region RegionOf(const EntryTable& table, int i) {
  return {table.entryPos[i] + format::kRegionStartAfterEntry,
          table.entryPos[i + 1] - format::kRegionEndBeforeNextEntry};
}

}  // namespace gau
