// Writes the words of one or more files so that a crash at any point can be undone.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <vector>

#include "shared/file/file_system.h"
#include "shared/undo/run_point.h"
#include "shared/undo/undo_journal.h"
#include "shared/undo/write_spans.h"
#include "shared/words/word_list.h"

namespace gau {

struct WriteHooks {
  // Called at kJournalOnDisk, kBetweenCalls and kFileOnDisk; with several files, kBetweenCalls
  // may be called from several threads at once.
  std::function<void(RunPoint)> at;
};

struct WriteOutcome {
  FileError error;        // kNone when every word is on the disk and the journal is gone
  bool replaced = false;  // the name leads to another file than the one written (kChanged)
  // Replaced after words were written: what the file written is named now, where its folder
  // still holds it (moved away under another name); empty where that cannot be told. Its
  // words are put back as for any write that fails.
  std::filesystem::path movedTo;
  // The write failed and not every word could be put back: those words still hold their new
  // value, and the journal stays for the next start to put them back.
  bool partlyWritten = false;
  WordList leftChanged;
  // Every word is written and flushed, but the journal's removal could not be made sure of
  // on the disk (`error` says why): a power loss before the system writes the folder out may
  // bring the journal back, and the next start then puts the old words back.
  bool patchedUnconfirmed = false;
  // A program asked to open the file while its words were written (File::OpenedSinceCheck):
  // it waited, and the write was finished before it got in; or, with letInWhileWritten, the
  // system let it in before the words were all on the disk (its lease break time passed).
  bool openedWhileWritten = false;
  bool letInWhileWritten = false;
};

// One file's part of a write: the open file `name` in `folder`, locked by the caller, its
// words, and the calls that will carry them, planned from its bytes while they were in memory.
// Its journal is made, and removed, in that folder.
struct UndoableWrite {
  Folder* folder = nullptr;  // the caller's, which must last as long as the write
  std::filesystem::path name;
  File* file = nullptr;
  FileStamp stamp;  // as the caller read the file
  // Its bytes as read, or mapped (then they show the file as it is at each moment), which
  // must last as long as the write: the bytes between the words of a call are taken there.
  std::span<const std::uint8_t> bytes;
  // In file order, the caller's, which must last as long as the write; a word that does not
  // change is passed over.
  const WordList* words = nullptr;
  std::vector<WriteSpan> spans;  // the write calls
  JournalMaker maker;            // what makes the write, recorded in its journal
  WriteOutcome outcome;
};

// The write of `writes` (in file order) into the file whose content `bytes` holds, with its
// calls planned over them; both must last as long as the write.
//
// Any in-place change of a file's bytes can go through it, a restore from a backup among
// them: open the file and take its run lock, RecoverInterruptedWrite, read its bytes, and
// pass a word for each 2-byte pair that differs from what it should hold (old value: the
// file's, new value: the wanted one; in file order, none overlapping, none past the end).
// The file keeps its length, so bytes to be added or cut cannot go this way.
UndoableWrite PlanUndoableWrite(Folder& folder, const std::filesystem::path& name, File& file,
                                const FileStamp& stamp, std::span<const std::uint8_t> bytes,
                                const WordList& writes);

// Writes the words of each file, with the file's own bytes between the words of a call.
// Nothing is written into a file unless it still carries its stamp and its name still leads
// to it.
//
// All or nothing for each file, however the program ends: an undo journal (undo_journal.h)
// with the old value of every word is written beside each file and flushed before the file's
// first byte changes; then the words go out and the files are flushed; then the journals are
// removed and their folders flushed. A write that fails, and a file found cut short or
// replaced meanwhile, has its words put back at once; a program ended in between leaves the
// journals, which RecoverInterruptedWrite undoes. The files of one call share each of these
// flushes, which the system then makes once for all where it can. Interruptions wait for the
// end (UninterruptedWrite). A file that a program asked to open since the caller's check of
// who holds it is left as it was when that shows before its words go out (kInUse), and
// finished when it shows after; a program's open waits for the file's close meanwhile. Each
// write's outcome says how it ended.
void WriteUndoably(FileSystem& files, std::span<UndoableWrite> writes,
                   const WriteHooks& hooks = {});

}  // namespace gau
