// What the four passes found in a file: the rules' own four outcomes, the marker, the entries,
// the anchors and the elements they patched. The run (tintgau/run) builds its report on it.
#pragma once

#include <cstdint>
#include <vector>

#include "shared/format/position.h"
#include "shared/words/word_list.h"

namespace gau {

// Where a word the passes gave lies in a gauge that is a Windows DLL (write_guard.h): in data,
// where it is written, or in a place it is left alone.
enum class WordPlace : std::uint8_t {
  kData,
  kResources,         // a resource's data or the resource tables: the bitmaps, most often
  kCode,              // a code section
  kHeaders,           // the headers before the first section
  kImportTable,       // imports, their address table, bound and delayed imports
  kOtherTables,       // exports, debug information and the other tables the headers name
  kRelocations,       // a relocated long, or the relocation table
  kNotBesidePointer,  // the element's value is no pointer to a gauge's data
  kOutsideSections,   // in no section's raw data
};

// A word the passes gave that the guard kept out of the file.
struct LeftAloneWord {
  Position position = 0;
  std::uint16_t oldWord = 0;
  std::uint16_t newWord = 0;
  WordPlace place = WordPlace::kData;

  bool operator==(const LeftAloneWord&) const = default;
};

// The facts of a scan, which a run's report carries too.
struct ScanFindings {
  Position markerPos = 0;  // 0: no marker
  int entryCount = 0;
  int anchorsFound = 0;
  // The lighting word of every matching element, old and new, in the order the passes patched
  // them; one that already held its new value is listed too (oldWord == newWord) and is
  // never written.
  WordList matchedWords;
  // The words of matching elements that lie where no lighting lives, in file order: never
  // written (write_guard.h).
  std::vector<LeftAloneWord> leftAlone;

  bool operator==(const ScanFindings&) const = default;

  int ChangedWords() const;       // words given a new value
  int UnchangedWords() const;     // matching elements whose word already read so
  int LeftAloneChanging() const;  // words left alone that a run would otherwise change
};

enum class ScanOutcome {
  kPatched,        // all four passes ran; no word may need to change
  kNoMarker,       // no "Linkage" text: nothing to do
  kTooFewEntries,  // fewer than two entries: nothing to do
  kTableFull,      // more entries than the table holds: refused, nothing written
  kAllLeftAlone,   // all four passes ran, and every word to change lies where no lighting lives
};

struct ScanReport : ScanFindings {
  ScanOutcome outcome = ScanOutcome::kNoMarker;

  bool operator==(const ScanReport&) const = default;
};

}  // namespace gau
