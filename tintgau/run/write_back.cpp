#include "tintgau/run/write_back.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <optional>

#include "shared/format/byte_order.h"
#include "shared/format/position.h"
#include "tintgau/run/write_back_mapped.h"

namespace gau {

namespace {

// Room for the longest span (kWriteChunk bytes), not filled in first: each call's bytes are
// copied in whole, and zeroing a fresh buffer only doubled the cost of its first call.
using SpanBuffer = std::unique_ptr<std::uint8_t[]>;

SpanBuffer NewSpanBuffer() {
  return std::make_unique_for_overwrite<std::uint8_t[]>(static_cast<std::size_t>(kWriteChunk));
}

// Fills `out` with the span's bytes: the file's, read now, with each changed word of the
// span laid over them with its new or its old value.
FileError FillSpan(const NativeFile& file, const std::vector<WordWrite>& writes,
                   const WriteSpan& span, bool newWords, std::uint8_t* const out) {
  const auto length = static_cast<std::size_t>(span.length);
  std::size_t got = 0;
  if (FileError e = file.ReadAt(span.offset, out, length, got); !e.ok()) {
    return e;
  }
  if (got != length) {
    return {FileErrorKind::kChanged, kChangedByOther};  // cut short meanwhile
  }
  for (std::size_t i = span.firstWrite; i < span.endWrite; ++i) {
    const WordWrite& w = writes[i];
    std::uint8_t word[2];
    StoreWord(word, newWords ? w.newWord : w.oldWord);
    for (int b = 0; b < 2; ++b) {
      const std::int64_t at = OffsetOf(w.position) + b - span.offset;
      if (at >= 0 && at < span.length) {
        out[at] = word[b];
      }
    }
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

// Spans from this many on are written by two members of the crew: each reads the bytes of
// its next call while the other's call goes out. The system takes write calls on one file
// one at a time all the same, so each call lands whole.
constexpr std::size_t kTwoWritersFrom = 8;

// What the writers of one write-back share.
struct SpanWriting {
  SpanWriting(NativeFile& f, const std::vector<WordWrite>& w, const std::vector<WriteSpan>& s,
              const FileStamp& st, const std::function<void()>& between)
      : file(f), writes(w), spans(s), stamp(st), betweenWrites(between), tried(s.size(), 0) {}

  NativeFile& file;
  const std::vector<WordWrite>& writes;
  const std::vector<WriteSpan>& spans;
  const FileStamp& stamp;
  const std::function<void()>& betweenWrites;
  std::atomic<std::size_t> next{0};  // the next span to take
  std::atomic<bool> failed{false};
  std::mutex lock;  // for the fields below and betweenWrites
  FileError error;  // the first failure
  // The first length seen that was not the file's: the undo must not grow the file past
  // it. Lengths seen later may be this run's own writes past a new end.
  std::int64_t changedLength = -1;
  std::vector<char> tried;  // per span: its write was tried (it may have landed in part)
};

FileError CheckLengthShared(SpanWriting& w) {
  std::int64_t seen = 0;
  FileError e = CheckFileLength(w.file, w.stamp.length, seen);
  if (e.kind == FileErrorKind::kChanged) {
    const std::lock_guard<std::mutex> hold(w.lock);
    if (w.changedLength < 0) {
      w.changedLength = seen;
    }
  }
  return e;
}

void Fail(SpanWriting& w, FileError e) {
  const std::lock_guard<std::mutex> hold(w.lock);
  if (w.error.ok()) {
    w.error = std::move(e);
  }
  w.failed = true;
}

// Takes spans in turn and writes them, until none is left or a writer has failed.
void TakeAndWriteSpans(SpanWriting& w, std::uint8_t* const buffer) {
  while (!w.failed) {
    const std::size_t s = w.next.fetch_add(1);
    if (s >= w.spans.size()) {
      return;
    }
    // The first call follows the check of the whole stamp.
    FileError e = s > 0 ? CheckLengthShared(w) : FileError{};
    if (e.ok()) {
      e = FillSpan(w.file, w.writes, w.spans[s], true, buffer);
    }
    if (e.ok()) {
      w.tried[s] = 1;
      e = w.file.WriteAt(w.spans[s].offset, buffer, static_cast<std::size_t>(w.spans[s].length));
    }
    if (!e.ok()) {
      Fail(w, std::move(e));
      return;
    }
    if (w.betweenWrites) {
      const std::lock_guard<std::mutex> hold(w.lock);
      w.betweenWrites();
    }
  }
}

// The same, with a buffer of its own; running out of memory fails the write-back.
void WriteSpans(SpanWriting& w) {
  try {
    const SpanBuffer buffer = NewSpanBuffer();
    TakeAndWriteSpans(w, buffer.get());
  } catch (const std::bad_alloc&) {
    Fail(w, {FileErrorKind::kIoError, "not enough memory to write the file"});
  }
}

// The write-back by calls, once the stamp was found as it was.
WriteBackResult WriteBackByCalls(NativeFile& file, const std::vector<WordWrite>& writes,
                                 const FileStamp& stamp, const std::function<void()>& betweenWrites,
                                 WorkCrew& crew) {
  const std::vector<WriteSpan> spans = PlanWriteSpans(writes);
  WriteBackResult result;
  SpanWriting w(file, writes, spans, stamp, betweenWrites);
  crew.RunOnEach(spans.size() >= kTwoWritersFrom ? 2 : 1, [&w](unsigned) { WriteSpans(w); });
  result.error = w.error;
  if (result.error.ok()) {
    result.error = CheckLengthShared(w);
  }
  if (result.error.ok()) {
    return result;
  }

  SpanBuffer buffer;
  try {
    buffer = NewSpanBuffer();
  } catch (const std::bad_alloc&) {
    // every word is put back on its own
  }
  const std::int64_t lastSeen = w.changedLength >= 0 ? w.changedLength : stamp.length;
  const bool anyTried = std::find(w.tried.begin(), w.tried.end(), 1) != w.tried.end();
  // Undo: each span written again with its old words over the file's bytes as they now are;
  // a span that fails again is put back word by word, and a word only counts as left
  // changed when the file still reads so.
  for (std::size_t s = 0; s < spans.size(); ++s) {
    if (w.tried[s] == 0) {
      continue;
    }
    if (buffer && FillSpan(file, writes, spans[s], false, buffer.get()).ok() &&
        file.WriteAt(spans[s].offset, buffer.get(), static_cast<std::size_t>(spans[s].length))
            .ok()) {
      continue;
    }
    for (std::size_t i = spans[s].firstWrite; i < spans[s].endWrite; ++i) {
      if (writes[i].Changes() && !PutWordBack(file, writes[i])) {
        result.partlyWritten = true;
        result.leftChanged.push_back(writes[i]);
      }
    }
  }
  // Writes past the end of a file that was cut short meanwhile grow it back full of zeros.
  std::int64_t now = 0;
  if (anyTried && file.Length(now).ok() && now > lastSeen) {
    if (!file.Truncate(lastSeen).ok()) {
      result.partlyWritten = true;
    }
  }
  return result;
}

}  // namespace

FileError CheckFileLength(const NativeFile& file, std::int64_t expected, std::int64_t& seen) {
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

std::vector<WriteSpan> PlanWriteSpans(const std::vector<WordWrite>& writes, std::int64_t joinGap,
                                      std::int64_t longest) {
  std::vector<WriteSpan> spans;
  for (std::size_t i = 0; i < writes.size(); ++i) {
    if (!writes[i].Changes()) {
      continue;  // the bytes on disk already read so
    }
    const std::int64_t offset = OffsetOf(writes[i].position);
    if (!spans.empty()) {
      WriteSpan& last = spans.back();
      const std::int64_t end = offset + 2;
      if (offset - (last.offset + last.length) <= joinGap && end - last.offset <= longest) {
        last.length = std::max(last.length, end - last.offset);
        last.endWrite = i + 1;
        continue;
      }
    }
    spans.push_back({offset, 2, i, i + 1});
  }
  return spans;
}

WriteBackResult WriteBack(NativeFile& file, const std::vector<WordWrite>& writes,
                          const FileStamp& stamp, const std::function<void()>& betweenWrites,
                          WorkCrew& crew, WriteWay way) {
  WriteBackResult result;
  FileStamp before;
  result.error = file.Stamp(before);
  if (result.error.ok() && !(before == stamp)) {
    result.error = {FileErrorKind::kChanged, kChangedByOther};
  }
  if (!result.error.ok()) {
    return result;
  }
  if (way != WriteWay::kCalls) {
    if (std::optional<WriteBackResult> stored =
            WriteBackThroughMapping(file, writes, stamp, betweenWrites)) {
      return std::move(*stored);
    }
  }
  return WriteBackByCalls(file, writes, stamp, betweenWrites, crew);
}

}  // namespace gau
