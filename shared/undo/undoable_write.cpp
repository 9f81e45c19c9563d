// The undoable write: journals first, then the words, the flushes, and the journals' removal.
#include "shared/undo/undoable_write.h"

#include <algorithm>
#include <map>
#include <memory>

#include "shared/format/byte_order.h"
#include "shared/parts/in_parts.h"
#include "shared/undo/interruptions.h"
#include "shared/undo/undo_journal.h"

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

FileError JournalError(FileError e) {
  e.reason = "cannot write the undo journal: " + e.reason;
  return e;
}

// A write in progress: its place in the caller's list, and what this side keeps of it.
struct Writing {
  UndoableWrite* write;
  FileIdentity identity;
  std::unique_ptr<File> journalFile;
  std::size_t tried = 0;     // spans whose call was made, in part or whole
  std::int64_t seen = 0;     // the length last seen
  bool journalMade = false;  // its journal file was made, and goes again if it fails
  bool toUndo = false;       // failed after its journal was on the disk: the words go back
  bool Live() const { return write->outcome.error.ok() && !toUndo; }
  void Fail(FileError e) {
    if (write->outcome.error.ok()) {
      write->outcome.error = std::move(e);
    }
  }
};

// Flushes each folder that holds one of `group`'s files once; `fail` for each file of a
// folder that could not be flushed.
template <class Fail>
void FlushFolders(FileSystem& files, std::span<Writing* const> group, Fail fail) {
  std::map<std::filesystem::path, FileError> flushed;
  for (Writing* w : group) {
    const std::filesystem::path folder = FolderOf(w->write->path);
    auto [it, added] = flushed.try_emplace(folder);
    if (added) {
      it->second = files.FlushDirectory(folder);
    }
    if (!it->second.ok()) {
      fail(*w, it->second);
    }
  }
}

// The journal of one file, written and flushed on its own.
FileError PutJournalBeside(FileSystem& files, const Writing& w) {
  const std::filesystem::path journalPath = JournalPathOf(w.write->path);
  std::unique_ptr<File> out;
  FileError e = files.Open(journalPath, Access::kReadWrite, Creation::kCreateNew, out);
  if (e.ok()) {
    e = WriteJournal(w.identity, w.write->stamp.length, *w.write->words, *out);
    if (e.ok()) {
      e = out->Flush();
    }
    const FileError closed = out->Close();
    if (e.ok()) {
      e = closed;
    }
    if (e.ok()) {
      e = files.FlushDirectory(FolderOf(w.write->path));
    }
    if (!e.ok()) {
      (void)files.Remove(journalPath);
    }
  }
  return e.ok() ? e : JournalError(e);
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

// The words of each span in turn, the spans taken in file order.
class SpanWords {
 public:
  struct Range {
    WordList::const_iterator first;
    WordList::const_iterator end;
  };

  explicit SpanWords(const WordList& words) : next_(words.begin()), end_(words.end()) {}
  // The words of `span`, which lies past the spans asked for before it.
  Range In(const WriteSpan& span) {
    while (next_ != end_ && OffsetOf(next_->position) < span.offset) {
      ++next_;
    }
    Range r{next_, next_};
    while (r.end != end_ && OffsetOf(r.end->position) < span.offset + span.length) {
      ++r.end;
    }
    next_ = r.end;
    return r;
  }

 private:
  WordList::const_iterator next_;
  WordList::const_iterator end_;
};

// The span's bytes as `bytes` hold them, with each of its words laid over them, new or old.
// A mapped image shows the file as it is, own writes included, so the words are always laid.
void LayWords(std::span<const std::uint8_t> bytes, SpanWords::Range words, const WriteSpan& span,
              bool newWords, std::vector<std::uint8_t>& out) {
  out.assign(bytes.begin() + span.offset, bytes.begin() + span.offset + span.length);
  for (auto w = words.first; w != words.end; ++w) {
    StoreWord(out.data() + (OffsetOf(w->position) - span.offset),
              newWords ? w->newWord : w->oldWord);
  }
}

// Writes the calls of one file, the length checked before each but the first.
FileError WriteSpans(Writing& w, std::vector<std::uint8_t>& call,
                     const std::function<void()>& betweenCalls) {
  UndoableWrite& u = *w.write;
  SpanWords words(*u.words);
  for (const WriteSpan& span : u.spans) {
    if (w.tried > 0) {
      if (FileError e = CheckLength(*u.file, u.stamp.length, w.seen); !e.ok()) {
        return e;
      }
    }
    LayWords(u.bytes, words.In(span), span, true, call);
    ++w.tried;
    if (FileError e = u.file->WriteAt(span.offset, call.data(), call.size()); !e.ok()) {
      return e;
    }
    betweenCalls();
  }
  return CheckLength(*u.file, u.stamp.length, w.seen);
}

// Puts back the spans tried, each written again with its old words, and a span that fails
// again word by word. A file grown past the length another program cut it to is cut back.
void Undo(Writing& w) {
  UndoableWrite& u = *w.write;
  std::vector<std::uint8_t> old;
  SpanWords words(*u.words);
  for (const WriteSpan& span : std::span(u.spans).first(w.tried)) {
    const SpanWords::Range inSpan = words.In(span);
    LayWords(u.bytes, inSpan, span, false, old);
    if (u.file->WriteAt(span.offset, old.data(), old.size()).ok()) {
      continue;
    }
    for (auto word = inSpan.first; word != inSpan.end; ++word) {
      if (word->Changes() && !PutWordBack(*u.file, *word)) {
        u.outcome.partlyWritten = true;
        u.outcome.leftChanged.push_back(*word);
      }
    }
  }
  std::int64_t now = 0;
  if (w.seen != u.stamp.length && u.file->Length(now).ok() && now > w.seen &&
      !u.file->Truncate(w.seen).ok()) {
    u.outcome.partlyWritten = true;
  }
  if (!u.file->Flush().ok()) {
    u.outcome.partlyWritten = true;
  }
}

std::vector<File*> FilesOf(std::span<Writing* const> group) {
  std::vector<File*> out;
  for (Writing* w : group) {
    out.push_back(w->write->file);
  }
  return out;
}

std::vector<Writing*> LiveOnes(std::vector<Writing>& all) {
  std::vector<Writing*> live;
  for (Writing& w : all) {
    if (w.Live()) {
      live.push_back(&w);
    }
  }
  return live;
}

}  // namespace

UndoableWrite PlanUndoableWrite(const std::filesystem::path& path, File& file,
                                const FileStamp& stamp, std::span<const std::uint8_t> bytes,
                                const WordList& writes) {
  UndoableWrite u;
  u.path = path;
  u.file = &file;
  u.stamp = stamp;
  u.bytes = bytes;
  u.words = &writes;
  u.spans = PlanWriteSpans(writes, bytes);
  return u;
}

void WriteUndoably(FileSystem& files, std::span<UndoableWrite> writes, const WriteHooks& hooks) {
  const auto notify = [&hooks](WritePoint point) {
    if (hooks.at) {
      hooks.at(point);
    }
  };
  std::vector<Writing> all;
  for (UndoableWrite& u : writes) {
    u.outcome = {};
    if (u.spans.empty()) {
      continue;  // no word changes
    }
    Writing& w = all.emplace_back();
    w.write = &u;
    w.seen = u.stamp.length;
    FileStamp now;
    if (FileError e = u.file->Stamp(now); !e.ok()) {
      w.Fail(e);
    } else if (!(now == u.stamp)) {
      w.Fail(Changed());
    } else if (!StillNamed(files, u.path, *u.file)) {
      u.outcome.replaced = true;
      w.Fail(Changed());
    } else if (FileError id = u.file->Identity(w.identity); !id.ok()) {
      w.Fail(id);
    }
  }

  const UninterruptedWrite uninterrupted;
  // What concerns one file alone (its journal's writing, its words' write calls) is done for
  // several files at once where the file system serves several threads.
  const std::size_t crew = files.ServesThreadsAtOnce() ? PartsAtMost(all.size()) : 1;
  // The journals, on the disk before any file changes.
  std::vector<Writing*> journalled = LiveOnes(all);
  EachAtOnce(crew, journalled.size(), [&files, &journalled](std::size_t i) {
    Writing& w = *journalled[i];
    const std::filesystem::path journalPath = JournalPathOf(w.write->path);
    FileError e = files.Open(journalPath, Access::kReadWrite, Creation::kCreateNew, w.journalFile);
    w.journalMade = e.ok();
    if (e.ok()) {
      e = WriteJournal(w.identity, w.write->stamp.length, *w.write->words, *w.journalFile);
    }
    if (!e.ok()) {
      w.journalFile.reset();
      w.Fail(JournalError(e));
    }
  });
  std::erase_if(journalled, [](Writing* w) { return !w->journalFile; });
  std::vector<File*> journalFiles;
  for (Writing* w : journalled) {
    journalFiles.push_back(w->journalFile.get());
  }
  const FileError journalsFlushed = files.FlushTogether(journalFiles);
  for (Writing* w : journalled) {
    FileError closed = w->journalFile->Close();
    w->journalFile.reset();
    if (!journalsFlushed.ok()) {
      w->Fail(JournalError(journalsFlushed));
    } else if (!closed.ok()) {
      w->Fail(JournalError(closed));
    }
  }
  std::erase_if(journalled, [](Writing* w) { return !w->Live(); });
  FlushFolders(files, journalled, [](Writing& w, const FileError& e) { w.Fail(JournalError(e)); });
  for (Writing& w : all) {
    if (w.journalMade && !w.Live()) {
      (void)files.Remove(JournalPathOf(w.write->path));  // its file was never touched
    }
  }
  std::vector<Writing*> live = LiveOnes(all);
  if (live.empty()) {
    return;
  }
  notify(WritePoint::kJournalOnDisk);

  // The words, then the files flushed together.
  const std::function<void()> betweenCalls = [&notify] { notify(WritePoint::kBetweenCalls); };
  EachAtOnce(crew, live.size(), [&betweenCalls, &live](std::size_t i) {
    std::vector<std::uint8_t> call;
    if (FileError e = WriteSpans(*live[i], call, betweenCalls); !e.ok()) {
      live[i]->Fail(e);
      live[i]->toUndo = true;
    }
  });
  live = LiveOnes(all);
  if (const FileError e = files.FlushTogether(FilesOf(live)); !e.ok()) {
    for (Writing* w : live) {
      w->Fail(e);
      w->toUndo = true;
    }
  }
  live = LiveOnes(all);
  for (Writing* w : live) {
    if (!StillNamed(files, w->write->path, *w->write->file)) {
      // The words went to a file that no longer has this name; the one that has it now was
      // never touched. Its journal would only stand in the new file's way.
      w->write->outcome.replaced = true;
      w->Fail(Changed());
      (void)files.Remove(JournalPathOf(w->write->path));
    }
  }
  live = LiveOnes(all);
  if (!live.empty()) {
    notify(WritePoint::kFileOnDisk);
  }

  // The journals go; until that is on the disk, a crash still undoes the writes.
  for (Writing* w : live) {
    const FileError removed = files.Remove(JournalPathOf(w->write->path));
    if (!removed.ok()) {
      w->Fail({removed.kind, "cannot remove the undo journal: " + removed.reason});
      w->toUndo = true;
    }
  }
  live = LiveOnes(all);
  FlushFolders(files, live, [&](Writing& w, const FileError& e) {
    w.Fail({e.kind, "cannot remove the undo journal: " + e.reason});
    // Removed, but perhaps not on the disk: the words may be put back only under a journal
    // that surely is, or a crash meanwhile would leave them mixed with nothing to tell.
    if (PutJournalBeside(files, w).ok()) {
      w.toUndo = true;
    } else {
      // Neither the removal nor a new journal reaches the disk: the file stays patched and
      // flushed, and the report says how far that holds.
      w.write->outcome.patchedUnconfirmed = true;
    }
  });

  // A journal that outlives a write would undo it on the next start: what failed after its
  // journal was on the disk is undone now, so that the file and the journal agree.
  for (Writing& w : all) {
    if (!w.toUndo) {
      continue;
    }
    Undo(w);
    if (!w.write->outcome.partlyWritten) {
      if (files.Remove(JournalPathOf(w.write->path)).ok()) {
        (void)files.FlushDirectory(FolderOf(w.write->path));
      }
    }
  }
}

}  // namespace gau
