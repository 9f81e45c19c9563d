#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <vector>

#include "shared/file/file_system.h"
#include "shared/format/word_write.h"

namespace gau {

// The points of a write at which WriteHooks::at is called, for tests that act there as
// another program or a crash would.
enum class WritePoint {
  kJournalOnDisk,  // the journal is flushed; the file is not touched yet
  kBetweenCalls,   // after each write call
  kFileOnDisk,     // every word is written and flushed; the journal is still there
};

struct WriteHooks {
  std::function<void(WritePoint)> at;
};

struct WriteOutcome {
  FileError error;        // kNone when every word is on the disk and the journal is gone
  bool replaced = false;  // the name leads to another file than the one written (kChanged)
  // The write failed and not every word could be put back: those words still hold their new
  // value, and the journal stays for the next start to put them back.
  bool partlyWritten = false;
  std::vector<WordWrite> leftChanged;
  // Every word is written and flushed, but the journal's removal could not be made sure of
  // on the disk: a power loss before the system writes the folder out may bring the journal
  // back, and the next start then puts the old words back.
  bool patchedUnconfirmed = false;
};

// Writes the changing words of `writes` (in file order) into `file`, the open file at `path`
// that the caller has locked and read into `bytes` (or mapped there: then `bytes` shows the
// file as it is at each moment); the file's own bytes go out between the words of a call. Nothing is written unless the file still carries `stamp` and the name
// still leads to it.
//
// All or nothing, however the program ends: the journal (undo_journal.h) is written and
// flushed beside the file before its first byte changes; then the words go out in a few
// calls (write_spans.h) and the file is flushed; then the journal is removed and the
// folder flushed. A write that fails, and a file found cut short or replaced meanwhile, has
// its words put back at once; a program ended in between leaves the journal, which
// RecoverInterruptedWrite undoes. Interruptions wait for the end (UninterruptedWrite).
WriteOutcome WriteUndoably(FileSystem& files, const std::filesystem::path& path, File& file,
                           const FileStamp& stamp, std::span<const std::uint8_t> bytes,
                           std::span<const WordWrite> writes, const WriteHooks& hooks = {});

}  // namespace gau
