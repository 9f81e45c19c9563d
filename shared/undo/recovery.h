// Recovery at every writing program's start: what an interrupted write left, put right.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include "shared/file/file_system.h"
#include "shared/undo/undo_journal.h"

namespace gau {

// What recovery found and did; docs/journal.md has the whole table.
enum class RecoveryOutcome {
  kNothing,    // no journal: the last write on the file ended as it should
  kDiscarded,  // a journal cut short before its seal, so before the file changed, and the
               // file's words that it names checked to hold their old values; it is gone
  kUndone,     // a whole journal: the file is back as it was before the write, flushed
  kMismatch,   // the file does not hold what the journal's run left in it: the journal is
               // another file's (or the file is gone); both are left as they are
  kDamaged,    // the journal is sealed but not whole, or contradicts the file: it is kept,
               // and the file is not written
  kFailed,     // the journal or the file could not be read or written; the journal stays
};

struct Recovery {
  RecoveryOutcome outcome = RecoveryOutcome::kNothing;
  std::string reason;  // for kMismatch, kDamaged and kFailed; for kDiscarded when it says more
  // True where the file may be written: nothing was in the way, or it is whole again.
  bool ok() const {
    return outcome != RecoveryOutcome::kMismatch && outcome != RecoveryOutcome::kDamaged &&
           outcome != RecoveryOutcome::kFailed;
  }
  bool operator==(const Recovery&) const = default;
};

// What recovery may take on trust. A journal is acted on only when whoever made it could
// have written the file anyway (CouldWrite) and it has one name; `force` acts on any.
struct RecoveryOptions {
  bool force = false;
  // Why a whole journal does not fit the file: what it records is not what its maker would
  // have written into the file it puts back (`recovered`, the file's bytes with the journal's
  // old words), looked at in `folder` where the file `name` lies; empty where it fits. A
  // journal that does not fit is kept and nothing written. Not checked where not set.
  std::function<std::string(Folder& folder, const std::filesystem::path& name,
                            const UndoJournal& journal, std::span<const std::uint8_t> recovered)>
      fits;
  // For a file named by its path: its folder as a listing found it, which it must still be.
  std::optional<FileIdentity> folder;
  // Tells what recovery would do, and does nothing: no word is written and no journal
  // removed, kDiscarded and kUndone saying what would be (a file open for reading will do).
  bool lookOnly = false;
};

// The first step of every program that writes an instrument file, on the open file `name` of
// `folder` that it has just locked: finishes what a write cut short left (undoable_write.h). A
// journal belongs to the file whose bytes fit it, wherever the file is and whatever its number.
// Cut short itself, it is done again on the next start with the same result. No journal,
// however long or damaged, makes it read more than its header before it is checked, or throw.
Recovery RecoverInterruptedWrite(FileSystem& files, Folder& folder,
                                 const std::filesystem::path& name, File& file,
                                 const RecoveryOptions& options = {});

// The same for the file a path leads to (ResolveForWriting), which is not open: opened and
// locked for the while. Without a journal that is kNothing; a journal without its file is
// kMismatch.
Recovery RecoverInterruptedWrite(FileSystem& files, const std::filesystem::path& path,
                                 const RecoveryOptions& options = {});

// The text that says what recovery did, for reports and messages: "an interrupted run was
// undone" and the like; empty for kNothing.
std::string DescribeRecovery(const Recovery& recovery);

}  // namespace gau
