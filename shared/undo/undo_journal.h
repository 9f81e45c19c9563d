// The undo journal kept beside a file while a write changes it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

#include "shared/file/file_system.h"
#include "shared/words/word_list.h"

namespace gau {

// What a write is about to change in a file, kept beside it until the write is on the disk:
// the file it belongs to and every word that changes, with its old and new value. Found on a
// later start, it tells that the write was cut short, and how to put the file back.
struct UndoJournal {
  FileIdentity identity;
  std::int64_t length = 0;  // of the file, which no write changes
  WordList words;           // the changing words, in file order
  bool operator==(const UndoJournal&) const = default;
};

// "<name>.undo" beside the file: neither its long name nor its 8.3 short name ("RADIOG~1.UND")
// ends in ".gau", so no listing takes it for an instrument.
std::filesystem::path JournalPathOf(const std::filesystem::path& file);

// The journal's bytes: a header, the words that change, and a checksum over all of it, so
// that a journal cut short or torn by a crash never passes for a whole one.
std::vector<std::uint8_t> EncodeJournal(const UndoJournal& journal);
// The same bytes for a file's `words` (those that do not change are left out), written into
// `out` from its start a few thousand words at a time.
FileError WriteJournal(const FileIdentity& identity, std::int64_t length, const WordList& words,
                       File& out);
// False for anything but a whole journal of this format.
bool DecodeJournal(std::span<const std::uint8_t> bytes, UndoJournal& journal);

}  // namespace gau
