// What the four passes found in a file: the rules' own four outcomes, the marker, the entries,
// the anchors and the elements they patched. The run (tintgau/run) builds its report on it.
#pragma once

#include "shared/format/position.h"
#include "shared/words/word_list.h"

namespace gau {

// The facts of a scan, which a run's report carries too.
struct ScanFindings {
  Position markerPos = 0;  // 0: no marker
  int entryCount = 0;
  int anchorsFound = 0;
  // The lighting word of every matching element, old and new, in the order the passes patched
  // them; one that already held its new value is listed too (oldWord == newWord) and is
  // never written.
  WordList matchedWords;

  bool operator==(const ScanFindings&) const = default;

  int ChangedWords() const;    // words given a new value
  int UnchangedWords() const;  // matching elements whose word already read so
};

enum class ScanOutcome {
  kPatched,        // all four passes ran; no word may need to change
  kNoMarker,       // no "Linkage" text: nothing to do
  kTooFewEntries,  // fewer than two entries: nothing to do
  kTableFull,      // more entries than the table holds: refused, nothing written
};

struct ScanReport : ScanFindings {
  ScanOutcome outcome = ScanOutcome::kNoMarker;

  bool operator==(const ScanReport&) const = default;
};

}  // namespace gau
