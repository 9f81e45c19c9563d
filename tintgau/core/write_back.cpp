#include "tintgau/core/write_back.h"

#include <algorithm>

#include "shared/byte_order.h"
#include "shared/position.h"

namespace gau {

namespace {

void PutWords(std::span<std::uint8_t> image, const std::vector<WordWrite>& writes,
              const WriteSpan& span, bool newWords) {
  for (std::size_t i = span.firstWrite; i < span.endWrite; ++i) {
    const WordWrite& w = writes[i];
    StoreWord(image.data() + OffsetOf(w.position), newWords ? w.newWord : w.oldWord);
  }
}

FileError WriteSpanBytes(NativeFile& file, std::span<const std::uint8_t> image,
                         const WriteSpan& span) {
  return file.WriteAt(span.offset, image.data() + span.offset,
                      static_cast<std::size_t>(span.length));
}

// The length check made around every write call: another program may cut the file short
// at any time, and a write past its new end would grow it back full of zeros.
FileError CheckLength(const NativeFile& file, std::int64_t expected, std::int64_t& seen) {
  FileStamp now;
  if (FileError e = file.Stamp(now); !e.ok()) {
    return e;
  }
  seen = now.length;
  if (now.length != expected) {
    return {FileErrorKind::kChanged, kChangedByOther};
  }
  return {};
}

// True when the word at w's position reads as its old value once more.
bool PutWordBack(NativeFile& file, const WordWrite& w) {
  std::uint8_t bytes[2];
  StoreWord(bytes, w.oldWord);
  const std::int64_t offset = OffsetOf(w.position);
  (void)file.WriteAt(offset, bytes, sizeof bytes);
  std::uint8_t now[2] = {};
  std::size_t got = 0;
  return file.ReadAt(offset, now, sizeof now, got).ok() && got == sizeof now &&
         LoadU16(now) == w.oldWord;
}

}  // namespace

std::vector<WriteSpan> PlanWriteSpans(const std::vector<WordWrite>& writes) {
  std::vector<WriteSpan> spans;
  for (std::size_t i = 0; i < writes.size(); ++i) {
    const WordWrite& w = writes[i];
    if (w.oldWord == w.newWord) {
      continue;  // the bytes on disk already read so
    }
    const std::int64_t offset = OffsetOf(w.position);
    if (!spans.empty() && offset - (spans.back().offset + spans.back().length) <= kWriteJoinGap) {
      WriteSpan& last = spans.back();
      last.length = std::max(last.length, offset + 2 - last.offset);
      last.endWrite = i + 1;
    } else {
      spans.push_back({offset, 2, i, i + 1});
    }
  }
  return spans;
}

WriteBackResult WriteBack(NativeFile& file, std::span<std::uint8_t> image,
                          const std::vector<WordWrite>& writes, const FileStamp& stamp,
                          const std::function<void()>& betweenWrites) {
  const std::vector<WriteSpan> spans = PlanWriteSpans(writes);
  WriteBackResult result;
  // The file's length when last looked at: the undo's writes must not grow it past that.
  std::int64_t lastSeen = stamp.length;
  std::size_t attempted = 0;  // spans whose write was tried

  FileStamp before;
  result.error = file.Stamp(before);
  if (result.error.ok() && !(before == stamp)) {
    result.error = {FileErrorKind::kChanged, kChangedByOther};
  }
  for (; result.error.ok() && attempted < spans.size(); ++attempted) {
    if (attempted > 0) {
      result.error = CheckLength(file, stamp.length, lastSeen);
      if (!result.error.ok()) {
        break;
      }
    }
    const FileError written = WriteSpanBytes(file, image, spans[attempted]);
    if (!written.ok()) {
      result.error = written;
      ++attempted;
      break;
    }
    if (betweenWrites) {
      betweenWrites();
    }
  }
  if (result.error.ok()) {
    result.error = CheckLength(file, stamp.length, lastSeen);
  }
  if (result.error.ok()) {
    return result;
  }

  // Undo: the old words back into the image, and each span tried once more with them; a
  // span that fails again is put back word by word, and a word is only counted as left
  // changed when the file still reads so.
  for (std::size_t s = 0; s < attempted; ++s) {
    PutWords(image, writes, spans[s], false);
    if (WriteSpanBytes(file, image, spans[s]).ok()) {
      continue;
    }
    for (std::size_t i = spans[s].firstWrite; i < spans[s].endWrite; ++i) {
      if (writes[i].oldWord != writes[i].newWord && !PutWordBack(file, writes[i])) {
        result.partlyWritten = true;
        result.leftChanged.push_back(writes[i]);
      }
    }
  }
  for (std::size_t s = attempted; s < spans.size(); ++s) {
    PutWords(image, writes, spans[s], false);
  }
  // Writes past the end of a file that was cut short meanwhile grow it back full of zeros.
  std::int64_t now = 0;
  if (attempted > 0 && file.Length(now).ok() && now > lastSeen) {
    if (!file.Truncate(lastSeen).ok()) {
      result.partlyWritten = true;
    }
  }
  return result;
}

}  // namespace gau
