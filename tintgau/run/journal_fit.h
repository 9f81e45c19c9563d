// What made an undo journal, and the check that a journal fits its file before recovery
// writes anything on its word.
#pragma once

#include <filesystem>
#include <span>
#include <string>

#include "shared/file/file_system.h"
#include "shared/undo/recovery.h"
#include "shared/undo/undo_journal.h"
#include "tintgau/rules/tint_options.h"

namespace gau {

// The maker recorded in the journal of a tint run with `options`.
JournalMaker TintMaker(const TintOptions& options);

// Why `journal` does not fit the file `name` of `folder`, whose bytes `recovered` holds with
// the journal's old words put back; empty where it fits. A tint run's: the passes with its
// options over those bytes give exactly its words. A restore's: its new words are the backup's,
// where the backup is still there. One of an earlier build, which records no maker: either.
std::string JournalFit(Folder& folder, const std::filesystem::path& name,
                       const UndoJournal& journal, std::span<const std::uint8_t> recovered);

// Recovery that checks each journal so (`force`: acts on any).
RecoveryOptions CheckedRecovery(bool force = false);

}  // namespace gau
