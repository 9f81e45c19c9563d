// The counts a scan's findings give.
#include "tintgau/rules/scan_report.h"

namespace gau {

int ScanFindings::UnchangedWords() const {
  // Words the guard moved to leftAlone count in neither figure.
  return static_cast<int>(matchedWords.size()) - ChangedWords();
}

int ScanFindings::ChangedWords() const {
  return static_cast<int>(matchedWords.changing());
}

int ScanFindings::LeftAloneChanging() const {
  int n = 0;
  for (const LeftAloneWord& w : leftAlone) {
    // A word already holding its new value adds nothing, so such words alone leave the outcome
    // kPatched.
    n += w.oldWord != w.newWord ? 1 : 0;
  }
  return n;
}

}  // namespace gau
