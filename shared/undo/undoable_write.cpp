#include "shared/undo/undoable_write.h"

#include <algorithm>

#include "shared/format/byte_order.h"
#include "shared/undo/interruptions.h"
#include "shared/undo/undo_journal.h"
#include "shared/undo/write_spans.h"

namespace gau {

namespace {

FileError Changed() {
  return {FileErrorKind::kChanged, kChangedByOther};
}

FileError CheckLength(const File& file, std::int64_t expected, std::int64_t& seen) {
  if (FileError e = file.Length(seen); !e.ok()) {
    return e;
  }
  return seen == expected ? FileError{} : Changed();
}

// Whether `path` still leads to the open file.
bool StillNamed(FileSystem& files, const std::filesystem::path& path, const File& file) {
  FileIdentity named;
  FileIdentity open;
  return files.IdentityOf(path, named).ok() && file.Identity(open).ok() && named == open;
}

FileError PutJournalBeside(FileSystem& files, const std::filesystem::path& path,
                           const UndoJournal& journal) {
  const std::filesystem::path journalPath = JournalPathOf(path);
  std::unique_ptr<File> out;
  if (FileError e = files.Open(journalPath, Access::kReadWrite, Creation::kCreateNew, out);
      !e.ok()) {
    e.reason = "cannot write the undo journal: " + e.reason;
    return e;
  }
  FileError e = WriteJournal(journal, *out);
  if (e.ok()) {
    e = out->Flush();
  }
  const FileError closed = out->Close();
  if (e.ok()) {
    e = closed;
  }
  if (e.ok()) {
    e = files.FlushDirectory(FolderOf(path));
  }
  if (!e.ok()) {
    (void)files.Remove(journalPath);
    e.reason = "cannot write the undo journal: " + e.reason;
  }
  return e;
}

FileError RemoveJournal(FileSystem& files, const std::filesystem::path& path) {
  FileError e = files.Remove(JournalPathOf(path));
  if (e.ok()) {
    e = files.FlushDirectory(FolderOf(path));
  }
  return e;
}

// True when the word at w reads as its old value once more.
bool PutWordBack(File& file, const WordWrite& w) {
  std::uint8_t old[2];
  StoreWord(old, w.oldWord);
  const std::int64_t offset = OffsetOf(w.position);
  (void)file.WriteAt(offset, old, sizeof old);
  std::uint8_t now[2] = {};
  std::size_t got = 0;
  return file.ReadAt(offset, now, sizeof now, got).ok() && got == sizeof now &&
         LoadU16(now) == w.oldWord;
}

// The words of `changes` that lie in the span.
std::span<const WordWrite> WordsIn(std::span<const WordWrite> changes, const WriteSpan& span) {
  const auto first = std::lower_bound(
      changes.begin(), changes.end(), span.offset,
      [](const WordWrite& w, std::int64_t offset) { return OffsetOf(w.position) < offset; });
  const auto end = std::lower_bound(
      first, changes.end(), span.offset + span.length,
      [](const WordWrite& w, std::int64_t offset) { return OffsetOf(w.position) < offset; });
  return {first, end};
}

// The span's bytes as `bytes` hold them, with each of its words laid over them, new or old.
// A mapped image shows the file as it is, own writes included, so the words are always laid.
void LayWords(std::span<const std::uint8_t> bytes, std::span<const WordWrite> changes,
              const WriteSpan& span, bool newWords, std::vector<std::uint8_t>& out) {
  out.assign(bytes.begin() + span.offset, bytes.begin() + span.offset + span.length);
  for (const WordWrite& w : WordsIn(changes, span)) {
    StoreWord(out.data() + (OffsetOf(w.position) - span.offset), newWords ? w.newWord : w.oldWord);
  }
}

// Puts back the spans tried, each written again with its old words, and a span that fails
// again word by word. A file grown past the length another program cut it to is cut back.
void Undo(File& file, std::span<const std::uint8_t> bytes, std::span<const WordWrite> changes,
          std::span<const WriteSpan> tried, std::int64_t cutTo, WriteOutcome& outcome) {
  std::vector<std::uint8_t> old;
  for (const WriteSpan& span : tried) {
    LayWords(bytes, changes, span, false, old);
    if (file.WriteAt(span.offset, old.data(), old.size()).ok()) {
      continue;
    }
    for (const WordWrite& w : WordsIn(changes, span)) {
      if (!PutWordBack(file, w)) {
        outcome.partlyWritten = true;
        outcome.leftChanged.push_back(w);
      }
    }
  }
  std::int64_t now = 0;
  if (cutTo >= 0 && file.Length(now).ok() && now > cutTo && !file.Truncate(cutTo).ok()) {
    outcome.partlyWritten = true;
  }
  if (!file.Flush().ok()) {
    outcome.partlyWritten = true;
  }
}

}  // namespace

WriteOutcome WriteUndoably(FileSystem& files, const std::filesystem::path& path, File& file,
                           const FileStamp& stamp, std::span<const std::uint8_t> bytes,
                           std::span<const WordWrite> writes, const WriteHooks& hooks) {
  const auto notify = [&hooks](WritePoint point) {
    if (hooks.at) {
      hooks.at(point);
    }
  };
  WriteOutcome outcome;
  UndoJournal journal;
  std::copy_if(writes.begin(), writes.end(), std::back_inserter(journal.words),
               [](const WordWrite& w) { return w.Changes(); });
  if (journal.words.empty()) {
    return outcome;
  }
  FileStamp before;
  if (outcome.error = file.Stamp(before); !outcome.error.ok()) {
    return outcome;
  }
  if (!(before == stamp)) {
    outcome.error = Changed();
    return outcome;
  }
  if (!StillNamed(files, path, file)) {
    outcome.replaced = true;
    outcome.error = Changed();
    return outcome;
  }
  journal.length = stamp.length;
  if (outcome.error = file.Identity(journal.identity); !outcome.error.ok()) {
    return outcome;
  }

  const UninterruptedWrite uninterrupted;
  if (outcome.error = PutJournalBeside(files, path, journal); !outcome.error.ok()) {
    return outcome;
  }
  notify(WritePoint::kJournalOnDisk);

  const std::vector<WriteSpan> spans = PlanWriteSpans(journal.words, bytes);
  std::vector<std::uint8_t> call;
  std::size_t tried = 0;
  std::int64_t seen = stamp.length;
  FileError e;
  for (; tried < spans.size() && e.ok(); ++tried) {
    if (tried > 0) {
      e = CheckLength(file, stamp.length, seen);
      if (!e.ok()) {
        break;
      }
    }
    const WriteSpan& span = spans[tried];
    LayWords(bytes, journal.words, span, true, call);
    e = file.WriteAt(span.offset, call.data(), call.size());
    if (e.ok()) {
      notify(WritePoint::kBetweenCalls);
    }
  }
  if (e.ok()) {
    e = CheckLength(file, stamp.length, seen);
  }
  if (e.ok()) {
    e = file.Flush();
  }
  if (e.ok() && !StillNamed(files, path, file)) {
    // The words went to a file that no longer has this name; the one that has it now was
    // never touched. Its journal would only stand in the new file's way.
    outcome.replaced = true;
    e = Changed();
    (void)RemoveJournal(files, path);
    outcome.error = e;
    return outcome;
  }
  if (e.ok()) {
    notify(WritePoint::kFileOnDisk);
    const FileError removed = files.Remove(JournalPathOf(path));
    e = removed.ok() ? files.FlushDirectory(FolderOf(path)) : removed;
    if (e.ok()) {
      return outcome;
    }
    // A journal that outlives the write would undo it on the next start, so the write is
    // undone now and the file and the journal agree.
    e.reason = "cannot remove the undo journal: " + e.reason;
    // Removed, but perhaps not on the disk: the words may be put back only under a journal
    // that surely is, or a crash meanwhile would leave them mixed with nothing to tell.
    if (removed.ok() && !PutJournalBeside(files, path, journal).ok()) {
      // Neither the removal nor a new journal reaches the disk: the file stays patched and
      // flushed, and the report says how far that holds.
      outcome.error = e;
      outcome.patchedUnconfirmed = true;
      return outcome;
    }
  }

  outcome.error = e;
  const std::int64_t cutTo = seen != stamp.length ? seen : -1;
  Undo(file, bytes, journal.words, std::span(spans).first(tried), cutTo, outcome);
  if (!outcome.partlyWritten) {
    (void)RemoveJournal(files, path);
  }
  return outcome;
}

}  // namespace gau
