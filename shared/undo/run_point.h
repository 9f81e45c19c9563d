// The points of a writing run at which a caller's hook is called, for tests that act there as
// another program or a crash would.
#pragma once

namespace gau {

enum class RunPoint {
  kScannedReadOnly,  // a file to change is scanned read-only, and not yet open to write
  kRead,           // the file's bytes are in memory; a writing run's, read through its writing open
  kScanned,        // the passes are done, nothing is written yet
  kJournalOnDisk,  // the undo journals are flushed; no file is touched yet
  kBetweenCalls,   // after each write call of the write-back
  kFileOnDisk,     // every word is written and flushed; the journals are still there
};

}  // namespace gau
