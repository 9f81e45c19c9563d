// The table of entries and anchors that a tint run's passes build.
#pragma once

#include <cstdint>
#include <vector>

#include "shared/format/position.h"
#include "tintgau/rules/gau_format.h"

namespace gau {

// The entries pass 2 collects after the marker, with the anchors pass 3 finds for them. In a
// gauge DLL, entries where no lighting can lie (WriteGuard::Forbids) take no slot: the table
// is full when kEntrySlots entries take one.
struct EntryTable {
  std::vector<std::int16_t> entryKey;
  std::vector<std::int32_t> entryAnchor;  // 0: no anchor found
  std::vector<Position> entryPos;
  int count = 0;
  int slotsTaken = 0;

  bool Full() const { return slotsTaken == format::kEntrySlots; }
  // `takesSlot`: Full() was false just before.
  void Add(std::int16_t key, Position pos, bool takesSlot = true) {
    entryKey.push_back(key);
    entryAnchor.push_back(0);
    entryPos.push_back(pos);
    ++count;
    slotsTaken += takesSlot ? 1 : 0;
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
