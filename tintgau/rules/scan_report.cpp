// The counts a scan's findings give.
#include "tintgau/rules/scan_report.h"

namespace gau {

int ScanFindings::UnchangedWords() const {
  return static_cast<int>(matchedWords.size()) - ChangedWords();
}

int ScanFindings::ChangedWords() const {
  return static_cast<int>(matchedWords.changing());
}

}  // namespace gau
