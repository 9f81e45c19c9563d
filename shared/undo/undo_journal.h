// The undo journal kept beside a file while a write changes it: its bytes, written, sealed and
// read back (the layout is in docs/journal.md).
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "shared/file/file_system.h"
#include "shared/words/word_list.h"

namespace gau {

// What made a journal's write, so that recovery can check that the journal fits its file: a
// tint run and its options (as the run layer numbers them), or a restore from a backup. Unknown
// in journals of earlier builds.
struct JournalMaker {
  enum Kind : std::uint8_t { kUnknown = 0, kTint = 1, kRestore = 2 };
  std::uint8_t kind = kUnknown;
  std::uint8_t color = 0;
  std::uint8_t digits = 0;
  bool operator==(const JournalMaker&) const = default;
};

// What a write is about to change in a file, kept beside it until the write is on the disk:
// the file it was written for and every word that changes, with its old and new value. Found
// on a later start, it tells that the write was cut short, and how to put the file back.
struct UndoJournal {
  FileIdentity identity;    // a hint only: file systems renumber files at each mount
  std::int64_t length = 0;  // of the file, which no write changes
  WordList words;           // the changing words, in file order
  JournalMaker maker;
  bool operator==(const UndoJournal&) const = default;
};

// "<name>.undo" beside the file: neither its long name nor its 8.3 short name ("RADIOG~1.UND")
// ends in ".gau", so no listing takes it for an instrument.
std::filesystem::path JournalPathOf(const std::filesystem::path& file);

// The journal's bytes, sealed: a header, the words that change, and a checksum over all of it.
std::vector<std::uint8_t> EncodeJournal(const UndoJournal& journal);
// The same bytes for a file's `words` (those that do not change are left out), not yet sealed,
// written into `out` from its start a few thousand words at a time.
FileError WriteJournal(const FileIdentity& identity, std::int64_t length, const WordList& words,
                       File& out, const JournalMaker& maker = {});
// Marks the journal written into `out` as complete: to be called once its bytes are flushed,
// and flushed in turn before the file's first word changes. The seal is 8 bytes inside the
// first sector, so a crash leaves it whole or not at all.
FileError SealJournal(File& out);

// What a journal's bytes turn out to be.
enum class JournalState {
  kWhole,     // sealed and whole: its file may hold any mix of the old and new words
  kUnsealed,  // cut short before its seal: its file was not touched under it
  kDamaged,   // sealed (or not plainly unsealed) yet not whole: changed since it was written
};

struct JournalRead {
  JournalState state = JournalState::kUnsealed;
  // kWhole: all of it, the words in file order whatever order the journal held them in.
  // kUnsealed: the header and the words as far as they read whole, for a check of the file.
  UndoJournal journal;
  std::string damage;  // kDamaged: what is wrong, in a few words
};

// Reads the journal in `in` (of `journalLength` bytes) written for a file that now has
// `fileLength` bytes: the header first, then the words a piece at a time. A journal longer
// than a file of that length could need is kDamaged without being read further. The error
// is the file layer's, when the journal cannot be read.
FileError ReadJournal(const File& in, std::int64_t journalLength, std::int64_t fileLength,
                      JournalRead& read);
// The same for bytes in memory.
JournalRead ReadJournal(std::span<const std::uint8_t> bytes, std::int64_t fileLength);
// True, and `journal` set, for a whole journal alone.
bool DecodeJournal(std::span<const std::uint8_t> bytes, UndoJournal& journal);

}  // namespace gau
