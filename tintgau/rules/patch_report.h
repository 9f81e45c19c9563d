// What one tint run reports: its outcome, the words it wrote and what became of the file.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "shared/format/position.h"
#include "shared/format/word_list.h"

namespace gau {

enum class RunOutcome {
  kPatched,        // all four passes ran; the list of writes may still be empty
  kNoMarker,       // no "Linkage" text: nothing to do
  kTooFewEntries,  // fewer than two entries: nothing to do
  kTableFull,      // more entries than the table holds: refused, nothing written
  kCannotOpen,
  kNotRegularFile,
  kTooLarge,
  kInUse,            // another run holds the file, or another program keeps it open
  kChanged,          // another program changed the file during the run; it was left or put back
  kReplaced,         // another program put another file in its place during the run
  kJournalMismatch,  // an undo journal beside it belongs to another file of that name
  kInterrupted,      // stopped on request before anything was written
  kBackupFailed,     // the backup copy could not be made or does not fit, so nothing was written
  kWriteFailed,
};

// True for the outcomes where the run could not do its job; the file is left as it was.
bool IsFailure(RunOutcome outcome);
std::string_view Describe(RunOutcome outcome);

struct PatchReport {
  RunOutcome outcome = RunOutcome::kNoMarker;
  std::string reason;      // the operating system's words, for the file failures
  Position markerPos = 0;  // 0: no marker
  int entryCount = 0;
  int anchorsFound = 0;
  // Every element the run patched, in the order it patched them; an element whose word
  // already had the new value is listed too (oldWord == newWord) but never written.
  WordList writes;
  bool backupMade = false;  // the original was copied to the backup path by this run
  // The run failed and could not put every word back: the file is partly changed, and
  // leftChanged lists the words that still hold their new value.
  bool partlyWritten = false;
  WordList leftChanged;
  // The run failed only in removing its undo journal for sure: every word is on the disk,
  // but a power loss soon may bring the journal back and the next start undo the run.
  bool patchedUnconfirmed = false;
  // An earlier run on the file had been cut short; its journal put the file back as it was
  // before this run began.
  bool undoneBefore = false;
  // A dry run found an interrupted run's journal beside the file: the next writing run puts
  // the file back first, and the figures are those of the file as it is until then.
  bool undoPending = false;

  bool operator==(const PatchReport&) const = default;

  int ChangedWords() const;    // words given a new value
  int UnchangedWords() const;  // matching elements whose word already read so
};

}  // namespace gau
