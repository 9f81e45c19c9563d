// The undoable write in its steps: the journals put beside the files, the words written, the
// files flushed, their names confirmed, the journals removed, and what failed undone. The
// protocol, its ordering invariants and the test behind each: docs/journal.md.
#include "shared/undo/undoable_write.h"

#include <algorithm>
#include <map>
#include <memory>

#include "shared/parts/in_parts.h"
#include "shared/undo/interruptions.h"
#include "shared/undo/put_back.h"
#include "shared/undo/span_words.h"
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

// Whether the write's name still leads to its open file.
bool StillNamed(const UndoableWrite& u) {
  FileIdentity named;
  FileIdentity open;
  return u.folder->IdentityOf(u.name, named).ok() && u.file->Identity(open).ok() && named == open;
}

FileError JournalError(FileError e) {
  e.reason = "cannot write the undo journal: " + e.reason;
  return e;
}

FileError RemovalError(FileError e) {
  e.reason = "cannot remove the undo journal: " + e.reason;
  return e;
}

// A write in progress: its place in the caller's list, and what this side keeps of it.
struct Writing {
  UndoableWrite* write;
  FileIdentity identity;
  std::size_t tried = 0;       // spans whose call was made, in part or whole
  std::int64_t seen = 0;       // the length last seen
  bool journalOnDisk = false;  // its journal is written, flushed and named on the disk
  bool toUndo = false;         // failed after its journal was on the disk: the words go back
  bool Live() const { return write->outcome.error.ok() && !toUndo; }
  void Fail(FileError e) {
    if (write->outcome.error.ok()) {
      write->outcome.error = std::move(e);
    }
  }
};

using Group = std::vector<Writing*>;

Group LiveOnes(std::vector<Writing>& all) {
  Group live;
  for (Writing& w : all) {
    if (w.Live()) {
      live.push_back(&w);
    }
  }
  return live;
}

// Flushes each folder that holds one of `group`'s files once, the folders on up to `crew`
// threads; `fail` for each file of a folder that could not be flushed.
template <class Fail>
void FlushFolders(const Group& group, std::size_t crew, Fail fail) {
  using Key = std::pair<FileIdentity, std::filesystem::path>;
  std::map<Key, std::pair<Folder*, FileError>> flushed;
  for (Writing* w : group) {
    Folder& folder = *w->write->folder;
    flushed.try_emplace({folder.Identity(), folder.Path()}, &folder, FileError{});
  }
  std::vector<std::pair<Folder*, FileError>*> folders;
  for (auto& entry : flushed) {
    folders.push_back(&entry.second);
  }
  RunWorkQueue(std::min(crew, folders.size()), folders.size(),
               [&folders](std::size_t i) { folders[i]->second = folders[i]->first->Flush(); });
  for (Writing* w : group) {
    const Folder& folder = *w->write->folder;
    if (const FileError& e = flushed.at({folder.Identity(), folder.Path()}).second; !e.ok()) {
      fail(*w, e);
    }
  }
}

// The writes that have words to write, each still the file its caller read, under its name,
// checked on up to `crew` threads.
std::vector<Writing> Begin(std::span<UndoableWrite> writes, std::size_t crew) {
  std::vector<Writing> all;
  for (UndoableWrite& u : writes) {
    u.outcome = {};
    if (u.spans.empty()) {
      continue;  // no word changes
    }
    Writing& w = all.emplace_back();
    w.write = &u;
    w.seen = u.stamp.length;
  }
  RunWorkQueue(crew, all.size(), [&all](std::size_t i) {
    Writing& w = all[i];
    UndoableWrite& u = *w.write;
    FileStamp now;
    if (FileError e = u.file->Stamp(now); !e.ok()) {
      w.Fail(e);
    } else if (!(now == u.stamp)) {
      w.Fail(Changed());
    } else if (!StillNamed(u)) {
      u.outcome.replaced = true;
      w.Fail(Changed());
    } else if (FileError id = u.file->Identity(w.identity); !id.ok()) {
      w.Fail(id);
    }
  });
  return all;
}

// Step 1, and the one way a journal is written: each of `group`'s journals made anew beside
// its file and written (on up to `crew` threads), all flushed together, sealed, flushed
// together again, closed, and their folders flushed. Those that made it are journalOnDisk; a
// journal that did not is removed, as its file was never touched under it, and its write fails.
void PutJournals(FileSystem& files, const Group& group, std::size_t crew) {
  if (group.empty()) {
    return;
  }
  struct Journal {
    std::unique_ptr<File> file;
    bool made = false;
    FileError error;
  };
  std::vector<Journal> journals(group.size());
  RunWorkQueue(crew, group.size(), [&group, &journals](std::size_t i) {
    const UndoableWrite& u = *group[i]->write;
    Journal& j = journals[i];
    j.error =
        u.folder->Open(JournalPathOf(u.name), Access::kReadWrite, Creation::kCreateNew, j.file);
    j.made = j.error.ok();
    if (j.error.ok()) {
      j.error = WriteJournal(group[i]->identity, u.stamp.length, *u.words, *j.file, u.maker);
    }
    if (!j.error.ok()) {
      j.file.reset();
    }
  });
  std::vector<File*> written;
  for (const Journal& j : journals) {
    if (j.file) {
      written.push_back(j.file.get());
    }
  }
  // The seal goes on only once the rest is on the disk, and is on the disk itself before any
  // file changes: a journal found unsealed was cut short before its file was touched.
  FileError flushed = files.FlushTogether(written);
  for (std::size_t i = 0; i < journals.size() && flushed.ok(); ++i) {
    if (journals[i].file) {
      flushed = SealJournal(*journals[i].file);
    }
  }
  if (flushed.ok()) {
    flushed = files.FlushTogether(written);
  }
  Group closed;
  for (std::size_t i = 0; i < group.size(); ++i) {
    Journal& j = journals[i];
    group[i]->journalOnDisk = false;
    if (j.file) {
      const FileError e = j.file->Close();
      j.file.reset();
      j.error = flushed.ok() ? e : flushed;
    }
    if (j.error.ok()) {
      group[i]->journalOnDisk = true;
      closed.push_back(group[i]);
    } else {
      group[i]->Fail(JournalError(j.error));
    }
  }
  FlushFolders(closed, crew, [](Writing& w, const FileError& e) {
    w.journalOnDisk = false;
    w.Fail(JournalError(e));
  });
  for (std::size_t i = 0; i < group.size(); ++i) {
    if (journals[i].made && !group[i]->journalOnDisk) {
      (void)group[i]->write->folder->Remove(JournalPathOf(group[i]->write->name));
    }
  }
}

// Writes the calls of one file, the length checked before each but the first.
FileError WriteSpans(Writing& w, const std::function<void()>& betweenCalls) {
  UndoableWrite& u = *w.write;
  std::vector<std::uint8_t> call;
  SpanWords words(*u.words);
  for (const WriteSpan& span : u.spans) {
    if (w.tried > 0) {
      if (FileError e = CheckLength(*u.file, u.stamp.length, w.seen); !e.ok()) {
        return e;
      }
    }
    LaySpan(u.bytes, words.In(span), span, true, call);
    ++w.tried;
    if (FileError e = u.file->WriteAt(span.offset, call.data(), call.size()); !e.ok()) {
      return e;
    }
    betweenCalls();
  }
  return CheckLength(*u.file, u.stamp.length, w.seen);
}

// Step 2: the words of each file, the files on up to `crew` threads.
void WriteWords(const Group& group, std::size_t crew, const std::function<void()>& betweenCalls) {
  RunWorkQueue(crew, group.size(), [&betweenCalls, &group](std::size_t i) {
    if (FileError e = WriteSpans(*group[i], betweenCalls); !e.ok()) {
      group[i]->Fail(e);
      group[i]->toUndo = true;
    }
  });
}

// Before the first word: a file that a program has asked to open since the check of who holds
// it keeps its bytes, and the program its wait short. Its journal goes as for any failure.
void LeaveOpenedOnes(const Group& group) {
  for (Writing* w : group) {
    if (w->write->file->OpenedSinceCheck() != File::LateOpen::kNone) {
      w->Fail({FileErrorKind::kInUse, kOpenedMeanwhile});
      w->toUndo = true;
    }
  }
}

// Step 3: the files flushed together.
void FlushFiles(FileSystem& files, const Group& group) {
  std::vector<File*> open;
  for (Writing* w : group) {
    open.push_back(w->write->file);
  }
  if (const FileError e = files.FlushTogether(open); !e.ok()) {
    for (Writing* w : group) {
      w->Fail(e);
      w->toUndo = true;
    }
  }
}

// The name in the write's folder that now leads to its open file, if any.
std::filesystem::path NameNowOf(const UndoableWrite& u) {
  FileIdentity open;
  if (!u.file->Identity(open).ok()) {
    return {};
  }
  std::error_code e;
  for (std::filesystem::directory_iterator it(u.folder->Path(), e), end; !e && it != end;
       it.increment(e)) {
    FileIdentity named;
    if (u.folder->IdentityOf(it->path().filename(), named).ok() && named == open) {
      return u.folder->PathOf(it->path().filename());
    }
  }
  return {};
}

// Step 4: each name still leads to the file written (the names on up to `crew` threads).
// Where it does not, the words went to a file that has lost the name (moved away, or
// replaced by another); the one that has it now was never touched. The words are put back
// into the file written, as it is still open.
void ConfirmNames(const Group& group, std::size_t crew) {
  RunWorkQueue(crew, group.size(), [&group](std::size_t i) {
    Writing* w = group[i];
    if (!StillNamed(*w->write)) {
      w->write->outcome.replaced = true;
      w->write->outcome.movedTo = NameNowOf(*w->write);
      w->Fail(Changed());
      w->toUndo = true;
    }
  });
}

// Step 5: the journals removed and their folders flushed; until that is on the disk, a crash
// still undoes the writes. A removal that fails undoes its write. A folder that cannot be
// flushed leaves the removal perhaps not on the disk: the words may be put back only under a
// journal that surely is, or a crash meanwhile would leave them mixed with nothing to tell,
// so the journal is put again first; where that fails too, the file stays patched and
// flushed, and the outcome says how far that holds (patchedUnconfirmed, with the error that
// says why).
void RemoveJournals(FileSystem& files, const Group& group, std::size_t crew) {
  Group removed;
  for (Writing* w : group) {
    if (const FileError e = w->write->folder->Remove(JournalPathOf(w->write->name)); !e.ok()) {
      w->Fail(RemovalError(e));
      w->toUndo = true;
    } else {
      removed.push_back(w);
    }
  }
  Group unsure;
  FlushFolders(removed, crew, [&unsure](Writing& w, const FileError& e) {
    w.Fail(RemovalError(e));
    unsure.push_back(&w);
  });
  PutJournals(files, unsure, 1);
  for (Writing* w : unsure) {
    if (w->journalOnDisk) {
      w->toUndo = true;
    } else {
      w->write->outcome.patchedUnconfirmed = true;
    }
  }
}

// Puts back the spans tried. A file grown past the length another program cut it to is cut
// back.
void Undo(Writing& w) {
  UndoableWrite& u = *w.write;
  if (!PutWordsBack(*u.file, u.bytes, *u.words, std::span(u.spans).first(w.tried),
                    u.outcome.leftChanged)
           .ok()) {
    u.outcome.partlyWritten = true;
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

// Step 6: a journal that outlives a write would undo it on the next start: what failed after
// its journal was on the disk is undone now, so that the file and the journal agree, and the
// journal goes once every word is back.
void UndoWhatFailed(std::vector<Writing>& all) {
  for (Writing& w : all) {
    if (!w.toUndo) {
      continue;
    }
    Undo(w);
    if (!w.write->outcome.partlyWritten) {
      if (w.write->folder->Remove(JournalPathOf(w.write->name)).ok()) {
        (void)w.write->folder->Flush();
      }
    }
  }
}

}  // namespace

UndoableWrite PlanUndoableWrite(Folder& folder, const std::filesystem::path& name, File& file,
                                const FileStamp& stamp, std::span<const std::uint8_t> bytes,
                                const WordList& writes) {
  UndoableWrite u;
  u.folder = &folder;
  u.name = name;
  u.file = &file;
  u.stamp = stamp;
  u.bytes = bytes;
  u.words = &writes;
  u.spans = PlanWriteSpans(writes, bytes);
  return u;
}

void WriteUndoably(FileSystem& files, std::span<UndoableWrite> writes, const WriteHooks& hooks) {
  const auto notify = [&hooks](RunPoint point) {
    if (hooks.at) {
      hooks.at(point);
    }
  };
  // What concerns one file alone (its journal's writing, its words' write calls) is done for
  // several files at once where the file system serves several threads, and so are the
  // flushes of several folders, and the checks of the files' names where those are slow.
  const std::size_t crew = files.ServesThreadsAtOnce() ? PartsAtMost(writes.size()) : 1;
  const std::size_t checkers = files.LooksUpNamesSlowly() ? crew : 1;
  std::vector<Writing> all = Begin(writes, checkers);
  const UninterruptedWrite uninterrupted;
  PutJournals(files, LiveOnes(all), crew);
  if (LiveOnes(all).empty()) {
    return;
  }
  notify(RunPoint::kJournalOnDisk);
  LeaveOpenedOnes(LiveOnes(all));
  WriteWords(LiveOnes(all), crew, [&notify] { notify(RunPoint::kBetweenCalls); });
  FlushFiles(files, LiveOnes(all));
  ConfirmNames(LiveOnes(all), checkers);
  const Group written = LiveOnes(all);
  if (!written.empty()) {
    notify(RunPoint::kFileOnDisk);
  }
  for (Writing* w : written) {
    const File::LateOpen late = w->write->file->OpenedSinceCheck();
    w->write->outcome.openedWhileWritten = late != File::LateOpen::kNone;
    w->write->outcome.letInWhileWritten = late == File::LateOpen::kLetIn;
  }
  RemoveJournals(files, written, crew);
  UndoWhatFailed(all);
}

}  // namespace gau
