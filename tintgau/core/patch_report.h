#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "shared/position.h"

namespace gau {

enum class RunOutcome {
  kPatched,        // all four passes ran; the list of writes may still be empty
  kNoMarker,       // no "Linkage" text: nothing to do
  kTooFewEntries,  // fewer than two entries: nothing to do
  kTableFull,      // more entries than the table holds: refused, nothing written
  kCannotOpen,
  kNotRegularFile,
  kTooLarge,
  kWriteFailed,
};

// True for the outcomes where the run could not do its job; the file is left as it was.
bool IsFailure(RunOutcome outcome);
std::string_view Describe(RunOutcome outcome);

struct WordWrite {
  Position position = 0;  // of the low byte
  std::uint16_t oldWord = 0;
  std::uint16_t newWord = 0;
};

struct PatchReport {
  RunOutcome outcome = RunOutcome::kNoMarker;
  std::string reason;      // the operating system's words, for the file failures
  Position markerPos = 0;  // 0: no marker
  int entryCount = 0;
  int anchorsFound = 0;
  std::vector<WordWrite> writes;  // in the order the run makes them
  bool partlyWritten = false;     // a write failed and putting the old words back failed too

  int ChangedWords() const;  // writes that gave a word a new value
};

}  // namespace gau
