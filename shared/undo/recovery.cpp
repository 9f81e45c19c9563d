// Recovery of a write cut short: the journal checked against the file and the old words put back.
#include "shared/undo/recovery.h"

#include <algorithm>
#include <vector>

#include "shared/file/directory.h"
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

}  // namespace

Recovery RecoverInterruptedWrite(FileSystem& files, const std::filesystem::path& path, File& file) {
  const std::filesystem::path journalPath = JournalPathOf(path);
  if (!files.Exists(journalPath)) {
    return {};
  }
  const std::string journalName = DisplayName(journalPath.filename());
  std::unique_ptr<File> in;
  if (FileError e = files.Open(journalPath, Access::kReadOnly, Creation::kMustExist, in); !e.ok()) {
    return Failed("cannot read the undo journal " + journalName + ": " + e.reason);
  }
  std::int64_t journalLength = 0;
  std::vector<std::uint8_t> bytes;
  FileError e = in->Length(journalLength);
  if (e.ok()) {
    e = ReadWhole(*in, journalLength, bytes);
  }
  (void)in->Close();
  if (!e.ok()) {
    return Failed("cannot read the undo journal " + journalName + ": " + e.reason);
  }
  UndoJournal journal;
  if (!DecodeJournal(bytes, journal)) {
    // Cut short before it was on the disk: the file was never touched.
    if (FileError removed = files.Remove(journalPath); !removed.ok()) {
      return Failed("cannot remove the unfinished undo journal " + journalName + ": " +
                    removed.reason);
    }
    return {RecoveryOutcome::kDiscarded, {}};
  }

  FileIdentity identity;
  std::int64_t length = 0;
  if (e = file.Identity(identity); e.ok()) {
    e = file.Length(length);
  }
  if (e.ok()) {
    e = ReadWhole(file, length, bytes);
  }
  if (!e.ok()) {
    return Failed(e.reason);
  }
  // The device number is not compared: a disk may come back under another one after a
  // restart, and FUSE, NFS and SMB mounts get a new one at every mount. The file's own number,
  // its length and each word reading old, new or between it tell the file.
  const bool matches = identity.file == journal.identity.file && length == journal.length &&
                       std::all_of(journal.words.begin(), journal.words.end(),
                                   [&](const WordWrite& w) { return OldNewOrBetween(bytes, w); });
  if (!matches) {
    return {RecoveryOutcome::kMismatch,
            journalName +
                " is the undo journal of another file of this name; move it away to use "
                "this file"};
  }
  WordList leftChanged;
  e = PutWordsBack(file, bytes, journal.words, PlanWriteSpans(journal.words, bytes), leftChanged);
  if (e.ok()) {
    e = file.Flush();
  }
  if (e.ok()) {
    e = files.Remove(journalPath);
  }
  if (e.ok()) {
    e = files.FlushDirectory(FolderOf(path));
  }
  if (!e.ok()) {
    return Failed("cannot undo the interrupted run: " + e.reason);
  }
  return {RecoveryOutcome::kUndone, {}};
}

Recovery RecoverInterruptedWrite(FileSystem& files, const std::filesystem::path& path) {
  if (!files.Exists(JournalPathOf(path))) {
    return {};
  }
  std::unique_ptr<File> file;
  FileError e = WaitingForRunLock([&] {
    FileError opened = files.Open(path, Access::kReadWrite, Creation::kMustExist, file);
    return opened.ok() ? file->LockForRun() : opened;
  });
  if (e.kind == FileErrorKind::kNotFound) {
    return {RecoveryOutcome::kMismatch,
            DisplayName(JournalPathOf(path).filename()) +
                " is the undo journal of a file that is no longer there"};
  }
  if (!e.ok()) {
    return Failed(e.reason);
  }
  return RecoverInterruptedWrite(files, path, *file);
}

std::string DescribeRecovery(const Recovery& recovery) {
  switch (recovery.outcome) {
    case RecoveryOutcome::kNothing:
      return {};
    case RecoveryOutcome::kDiscarded:
      return "an interrupted run had not changed it";
    case RecoveryOutcome::kUndone:
      return "an interrupted run was undone";
    case RecoveryOutcome::kMismatch:
    case RecoveryOutcome::kFailed:
      break;
  }
  return recovery.reason;
}

}  // namespace gau
