// Recovery of a write cut short: the journal read and checked, matched to the file by its
// bytes, and the old words put back.
#include "shared/undo/recovery.h"

#include <new>
#include <vector>

#include "shared/file/directory.h"
#include "shared/format/byte_order.h"
#include "shared/undo/open_for_writing.h"
#include "shared/undo/put_back.h"
#include "shared/undo/undo_journal.h"
#include "shared/undo/write_spans.h"

namespace gau {

namespace {

Recovery Failed(std::string reason) {
  return {RecoveryOutcome::kFailed, std::move(reason)};
}

// The whole of an open file, or an error.
FileError ReadWhole(const File& file, std::int64_t length, std::vector<std::uint8_t>& out) {
  if (length > kMaxFileLength) {
    return {FileErrorKind::kTooLarge, std::to_string(length) + " bytes"};
  }
  out.resize(static_cast<std::size_t>(length));
  std::size_t got = 0;
  if (FileError e = file.ReadAt(0, out.data(), out.size(), got); !e.ok()) {
    return e;
  }
  return got == out.size() ? FileError{} : FileError{FileErrorKind::kChanged, kChangedByOther};
}

// Whether each byte of the word at w is the old or the new one's: what a write cut short
// (even inside a word, at a sector's edge) can leave, and nothing else can.
bool OldNewOrBetween(std::span<const std::uint8_t> bytes, const WordWrite& w) {
  const std::int64_t at = OffsetOf(w.position);
  if (at < 0 || at + 2 > static_cast<std::int64_t>(bytes.size())) {
    return false;
  }
  for (int k = 0; k < 2; ++k) {
    const std::uint8_t now = bytes[static_cast<std::size_t>(at + k)];
    const auto old = static_cast<std::uint8_t>(w.oldWord >> (8 * k));
    const auto next = static_cast<std::uint8_t>(w.newWord >> (8 * k));
    if (now != old && now != next) {
      return false;
    }
  }
  return true;
}

// Whether the word at w holds `value`, for a word inside the file.
bool Holds(std::span<const std::uint8_t> bytes, const WordWrite& w, std::uint16_t value) {
  const std::int64_t at = OffsetOf(w.position);
  return at + 2 <= static_cast<std::int64_t>(bytes.size()) &&
         bytes[static_cast<std::size_t>(at)] == static_cast<std::uint8_t>(value) &&
         bytes[static_cast<std::size_t>(at + 1)] == static_cast<std::uint8_t>(value >> 8);
}

// Neither the journal nor the file is to be lost: the journal may be the one way back for
// the file its run changed, and this file is not that one as the run left it.
Recovery NotThisFile(const std::string& journal, const std::string& file, const std::string& how) {
  return {RecoveryOutcome::kMismatch,
          journal + " does not fit " + file + " (" + how +
              "): it is the undo journal of an interrupted run on a file of this name, and "
              "this file is not that one as the run left it. If that file is elsewhere, put it "
              "back here under this name and run again to undo the run; if not, move " +
              journal + " away, and keep it, to use this file"};
}

// The journal cannot undo what it records, and the file may hold part of it.
Recovery Damaged(const std::string& journal, const std::string& file, const std::string& how) {
  return {RecoveryOutcome::kDamaged,
          journal + " is damaged (" + how + ") and cannot undo the interrupted run it records: " +
              file + " may hold part of that run. Move " + journal +
              " away, and keep it, only to put back a copy of the file from before that run "
              "(its backup, if there is one)"};
}

// A journal that its maker could not have used on the file directly: kept, and nothing is
// written on its word.
// `place`: the file as a command names it.
Recovery Untrusted(const std::string& journal, const std::string& file, const std::string& place,
                   const std::string& how) {
  return {RecoveryOutcome::kMismatch,
          journal + " is not to be trusted (" + how + "): it is kept and " + file +
              " is not written. If it is the undo journal of your own interrupted run, "
              "\"gaulight recover --force " +
              place + "\" acts on it anyway; otherwise restore the file from a backup, or move " +
              journal + " away"};
}

Recovery Recover(FileSystem& files, Folder& folder, const std::filesystem::path& name, File& file,
                 const RecoveryOptions& options) {
  const std::filesystem::path journalPath = JournalPathOf(name);
  const std::string journalName = DisplayName(journalPath.filename());
  const std::string fileName = DisplayName(name.filename());
  const std::string place = DisplayName(folder.PathOf(name));
  std::int64_t length = 0;
  if (FileError e = file.Length(length); !e.ok()) {
    return Failed(e.reason);
  }
  std::unique_ptr<File> in;
  if (FileError e = folder.Open(journalPath, Access::kReadOnly, Creation::kMustExist, in);
      !e.ok()) {
    return e.kind == FileErrorKind::kNotRegularFile && !options.force
               ? Untrusted(journalName, fileName, place, e.reason)
               : Failed("cannot read the undo journal " + journalName + ": " + e.reason);
  }
  // Whose it is, for a message that refuses it.
  FileOwner journalOwner;
  const std::string whose =
      in->Owner(journalOwner).ok() && journalOwner.known && journalOwner.user != files.User()
          ? "; it belongs to " + OwnerText(journalOwner)
          : std::string();
  FileOwner fileOwner;
  const std::string why = options.force                 ? std::string()
                          : !file.Owner(fileOwner).ok() ? "its owner cannot be read"
                                                        : Distrust(files, *in, fileOwner);
  if (!why.empty()) {
    return Untrusted(journalName, fileName, place, why);
  }
  std::int64_t journalLength = 0;
  JournalRead read;
  FileError e = in->Length(journalLength);
  if (e.ok()) {
    e = ReadJournal(*in, journalLength, length, read);
  }
  (void)in->Close();
  if (!e.ok()) {
    return Failed("cannot read the undo journal " + journalName + ": " + e.reason);
  }
  if (read.state == JournalState::kDamaged) {
    return Damaged(journalName, fileName, read.damage);
  }
  const UndoJournal& journal = read.journal;
  std::vector<std::uint8_t> bytes;
  if (read.state == JournalState::kUnsealed) {
    // Cut short before its seal, so before any word was written under it: the file holds the
    // old words (a run's first journal) or the new ones (one put again to undo a whole write),
    // as far as its words are there to tell.
    std::size_t old = 0;
    std::size_t now = 0;
    if (!journal.words.empty()) {
      if (e = ReadWhole(file, length, bytes); !e.ok()) {
        return Failed(e.reason);
      }
      for (const WordWrite& w : journal.words) {
        old += Holds(bytes, w, w.oldWord) ? 1 : 0;
        now += Holds(bytes, w, w.newWord) ? 1 : 0;
      }
      if (old != journal.words.size() && now != journal.words.size()) {
        return Damaged(journalName, fileName,
                       "it was cut short before any word was written under it, yet the file "
                       "holds " +
                           std::to_string(journal.words.size() - old) + " of its " +
                           std::to_string(journal.words.size()) + " words otherwise than before");
      }
    }
    if (options.lookOnly) {
      return {RecoveryOutcome::kDiscarded, {}};
    }
    if (FileError removed = folder.Remove(journalPath); !removed.ok()) {
      return Failed("cannot remove the unfinished undo journal " + journalName + ": " +
                    removed.reason);
    }
    if (journal.words.empty()) {
      return {RecoveryOutcome::kDiscarded,
              "an interrupted run had left an unfinished undo journal, now removed"};
    }
    if (old != journal.words.size()) {
      return {RecoveryOutcome::kDiscarded,
              "an interrupted run had patched it fully; its unfinished undo journal was removed"};
    }
    return {RecoveryOutcome::kDiscarded, {}};
  }

  // The file's identity is not compared: FAT and exFAT under FUSE number files anew at each
  // mount, and a copy of a disk numbers them as it likes. Its length and each word reading
  // old, new or between tell the file.
  if (length != journal.length) {
    return NotThisFile(journalName, fileName,
                       "it was written for a file of " + std::to_string(journal.length) +
                           " bytes, and this one has " + std::to_string(length));
  }
  if (e = ReadWhole(file, length, bytes); !e.ok()) {
    return Failed(e.reason);
  }
  std::size_t neither = 0;
  for (const WordWrite& w : journal.words) {
    neither += OldNewOrBetween(bytes, w) ? 0 : 1;
  }
  if (neither > 0) {
    return NotThisFile(journalName, fileName,
                       CountOf(neither, "word", "words") + " of the " +
                           std::to_string(journal.words.size()) +
                           " it would put back hold neither their old nor their new value");
  }
  if (!options.force && options.fits) {
    std::vector<std::uint8_t> recovered = bytes;
    for (const WordWrite& w : journal.words) {
      StoreWord(&recovered[static_cast<std::size_t>(OffsetOf(w.position))], w.oldWord);
    }
    if (const std::string why = options.fits(folder, name, journal, recovered); !why.empty()) {
      return Untrusted(journalName, fileName, place, "it does not fit the file: " + why + whose);
    }
  }
  if (options.lookOnly) {
    return {RecoveryOutcome::kUndone, {}};
  }
  WordList leftChanged;
  e = PutWordsBack(file, bytes, journal.words, PlanWriteSpans(journal.words, bytes), leftChanged);
  if (e.ok()) {
    e = file.Flush();
  }
  if (e.ok()) {
    e = folder.Remove(journalPath);
  }
  if (e.ok()) {
    e = folder.Flush();
  }
  if (!e.ok()) {
    return Failed("cannot undo the interrupted run: " + e.reason);
  }
  return {RecoveryOutcome::kUndone, {}};
}

}  // namespace

Recovery RecoverInterruptedWrite(FileSystem& files, Folder& folder,
                                 const std::filesystem::path& name, File& file,
                                 const RecoveryOptions& options) {
  if (!folder.Exists(JournalPathOf(name))) {
    return {};
  }
  try {
    return Recover(files, folder, name, file, options);
  } catch (const std::bad_alloc&) {
    return Failed("not enough memory to read the undo journal " +
                  DisplayName(JournalPathOf(name).filename()) + " and the file; it is kept");
  }
}

Recovery RecoverInterruptedWrite(FileSystem& files, const std::filesystem::path& path,
                                 const RecoveryOptions& options) {
  std::unique_ptr<Folder> folder;
  std::filesystem::path name;
  if (FileError e =
          ResolveForWriting(files, path, options.folder ? &*options.folder : nullptr, folder, name);
      !e.ok()) {
    return Failed(e.reason);
  }
  if (!folder->Exists(JournalPathOf(name))) {
    return {};
  }
  std::unique_ptr<File> file;
  const FileError e = OpenLocked(*folder, name, Creation::kMustExist, file);
  if (e.kind == FileErrorKind::kNotFound) {
    return {RecoveryOutcome::kMismatch,
            DisplayName(JournalPathOf(name).filename()) +
                " is the undo journal of a file that is no longer there"};
  }
  if (!e.ok()) {
    return Failed(e.reason);
  }
  return RecoverInterruptedWrite(files, *folder, name, *file, options);
}

std::string DescribeRecovery(const Recovery& recovery) {
  switch (recovery.outcome) {
    case RecoveryOutcome::kNothing:
      return {};
    case RecoveryOutcome::kDiscarded:
      return recovery.reason.empty() ? "an interrupted run had not changed it" : recovery.reason;
    case RecoveryOutcome::kUndone:
      return "an interrupted run was undone";
    case RecoveryOutcome::kMismatch:
    case RecoveryOutcome::kDamaged:
    case RecoveryOutcome::kFailed:
      break;
  }
  return recovery.reason;
}

}  // namespace gau
