// Recovery at every writing program's start: what an interrupted write left, put right.
#pragma once

#include <filesystem>
#include <string>

#include "shared/file/file_system.h"

namespace gau {

enum class RecoveryOutcome {
  kNothing,    // no journal: the last write on the file ended as it should
  kDiscarded,  // a journal cut short: it was flushed before the file changed, so the file
               // was never touched; the journal is gone
  kUndone,     // a whole journal: the file is back as it was before the write, flushed
  kMismatch,   // the journal belongs to another file of that name: both are left as they are
  kFailed,     // the journal or the file could not be read or written; the journal stays
};

struct Recovery {
  RecoveryOutcome outcome = RecoveryOutcome::kNothing;
  std::string reason;  // for kMismatch and kFailed
  // True where the file may be written: nothing was in the way, or it is whole again.
  bool ok() const {
    return outcome != RecoveryOutcome::kMismatch && outcome != RecoveryOutcome::kFailed;
  }
};

// The first step of every program that writes an instrument file, on the open file at `path`
// that it has just locked: finishes what a write cut short left (undoable_write.h). Cut short
// itself, it is done again on the next start with the same result.
Recovery RecoverInterruptedWrite(FileSystem& files, const std::filesystem::path& path, File& file);

// The same for a file that is not open: opened and locked for the while. Without a journal
// that is kNothing; a journal without its file is kMismatch.
Recovery RecoverInterruptedWrite(FileSystem& files, const std::filesystem::path& path);

// The text that says what recovery did, for reports and messages: "an interrupted run was
// undone" and the like; empty for kNothing.
std::string DescribeRecovery(const Recovery& recovery);

}  // namespace gau
