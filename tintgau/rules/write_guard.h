// Where a run may write in a gauge file that is a Windows DLL: only where lighting words live.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "shared/format/position.h"
#include "tintgau/rules/scan_report.h"

namespace gau {

// A gauge is a 32-bit Windows DLL whose display elements are structs in its data sections.
// The passes also find element-like patterns in its bitmaps, code and tables; the guard keeps
// a run's words out of those. A file that is not a well-formed PE image (MZ, e_lfanew inside
// the file, PE\0\0, a PE32 optional header, a section table inside the file, of at most the
// 96 sections Windows loads) has no guard: every word the passes give is written.
class WriteGuard {
 public:
  // The guard of a file, from its bytes as they are before a run.
  explicit WriteGuard(std::span<const std::uint8_t> file);

  bool active() const { return active_; }

  // Where the word at `position` lies: kData when a run may write it. A word may be written
  // only where both its bytes lie in the raw data of a section that is not code, outside the
  // headers, every range a data directory names, every resource's data and the 4 bytes of
  // every HIGHLOW relocation; and, where the image has base relocations, only where the long
  // 16 bytes before it (the element's value, which pass 4 matched) is itself a relocated
  // pointer to a data section, as the pointer from an element to its gauge's header is.
  WordPlace PlaceOf(Position position) const;

  // Whether an entry at `entryPos` (the word pass 2 takes its key from) lies where no lighting
  // can: outside a data section's raw data, or in the headers, a data directory's range or a
  // resource. Such entries still bound regions but do not take a slot of the entry table.
  bool Forbids(Position entryPos) const;

 private:
  struct Range {
    std::int64_t begin;  // file offsets, [begin, end)
    std::int64_t end;
    WordPlace place;
  };
  struct Slot {
    std::int64_t offset;  // of a relocated long
    bool pointsIntoData;  // its value, less the image base, lies in a section of data
    bool operator<(const Slot& o) const { return offset < o.offset; }
  };
  // The place of [begin, begin + 2) by the ranges alone.
  WordPlace RangePlace(std::int64_t begin) const;

  bool active_ = false;
  std::int64_t headers_ = 0;             // SizeOfHeaders, within the file
  std::vector<Range> dataSections_;      // raw data of sections that are not code
  std::vector<Range> codeSections_;      // raw data of code sections
  std::vector<Range> tables_;            // data directories and resources, by begin
  std::vector<std::int64_t> tablesEnd_;  // the largest end of tables_[0..i]
  std::vector<Slot> slots_;              // HIGHLOW relocations, by offset
};

// The words the passes gave that the guard leaves alone move from `report.matchedWords` to
// `report.leftAlone`, and the old values of those written are those the file holds under the
// words written before them (`original`: the file's bytes before the run). A run whose every
// word to change is left alone ends kAllLeftAlone.
void ApplyWriteGuard(const WriteGuard& guard, std::span<const std::uint8_t> original,
                     ScanReport& report);

// How a report says where a word left alone lies ("in code").
std::string_view PlaceText(WordPlace place);

}  // namespace gau
