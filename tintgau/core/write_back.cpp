#include "tintgau/core/write_back.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <system_error>
#include <thread>

#include "shared/byte_order.h"
#include "shared/position.h"

namespace gau {

namespace {

// Fills `buffer` with the span's bytes: the image's (the file's), with each changed word of
// the span laid over them with its new or its old value.
FileError FillSpan(const FileImage& image, const std::vector<WordWrite>& writes,
                   const WriteSpan& span, bool newWords, std::vector<std::uint8_t>& buffer) {
  buffer.resize(static_cast<std::size_t>(span.length));
  std::uint8_t* const out = buffer.data();
  const std::uint8_t* const in = image.Bytes().data() + span.offset;
  const auto length = static_cast<std::size_t>(span.length);
  // Only a plain copy runs guarded: a mapped file cut short faults here.
  auto copy = [out, in, length] { std::memcpy(out, in, length); };
  if (FileError e = image.Guarded(copy); !e.ok()) {
    return e;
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

// Fills the spans' bytes one span ahead of the writes, on a thread of its own, so that
// copying the next span overlaps writing this one (the copy was a third of a large
// write-back). Spans are taken in order, each once. It only reads the image: the file is
// written by the caller alone, in the same order as without it. Where no thread can be
// started, or for a few spans, Take fills the span itself.
class SpanFiller {
 public:
  // Spans from this many on are worth a thread.
  static constexpr std::size_t kAheadFrom = 8;

  SpanFiller(const FileImage& image, const std::vector<WordWrite>& writes,
             const std::vector<WriteSpan>& spans)
      : image_(image), writes_(writes), spans_(spans) {
    for (Slot& slot : slots_) {
      slot.bytes.reserve(static_cast<std::size_t>(kWriteChunk));
    }
    slots_[1].free.store(2, std::memory_order_relaxed);
    if (spans.size() >= kAheadFrom && std::thread::hardware_concurrency() > 1) {
      try {
        thread_ = std::thread([this] { FillAhead(); });
      } catch (const std::system_error&) {
        // filled on demand instead
      }
    }
  }
  ~SpanFiller() {
    stop_.store(true, std::memory_order_release);
    if (thread_.joinable()) {
      thread_.join();
    }
  }
  SpanFiller(const SpanFiller&) = delete;
  SpanFiller& operator=(const SpanFiller&) = delete;

  // The bytes of span s with its new words, or the error met filling them.
  FileError Take(std::size_t s, const std::vector<std::uint8_t>*& bytes) {
    Slot& slot = slots_[s % 2];
    if (!thread_.joinable()) {
      bytes = &slot.bytes;
      return FillSpan(image_, writes_, spans_[s], true, slot.bytes);
    }
    while (slot.filled.load(std::memory_order_acquire) != s + 1) {
      std::this_thread::yield();
    }
    bytes = &slot.bytes;
    return slot.error;
  }
  // Span s is written: its buffer may take the span after the next.
  void Done(std::size_t s) { slots_[s % 2].free.store(s + 3, std::memory_order_release); }

 private:
  struct Slot {
    std::vector<std::uint8_t> bytes;
    FileError error;
    std::atomic<std::size_t> filled{0};  // 1 + the span it holds
    std::atomic<std::size_t> free{1};    // 1 + the last span it may take
  };

  void FillAhead() {
    for (std::size_t s = 0; s < spans_.size(); ++s) {
      Slot& slot = slots_[s % 2];
      while (slot.free.load(std::memory_order_acquire) < s + 1) {
        if (stop_.load(std::memory_order_acquire)) {
          return;
        }
        std::this_thread::yield();
      }
      slot.error = FillSpan(image_, writes_, spans_[s], true, slot.bytes);
      slot.filled.store(s + 1, std::memory_order_release);
    }
  }

  const FileImage& image_;
  const std::vector<WordWrite>& writes_;
  const std::vector<WriteSpan>& spans_;
  Slot slots_[2];
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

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

bool Changes(const WordWrite& w) {
  return w.oldWord != w.newWord;
}

}  // namespace

std::vector<WriteSpan> PlanWriteSpans(const std::vector<WordWrite>& writes) {
  std::vector<WriteSpan> spans;
  for (std::size_t i = 0; i < writes.size(); ++i) {
    if (!Changes(writes[i])) {
      continue;  // the bytes on disk already read so
    }
    const std::int64_t offset = OffsetOf(writes[i].position);
    if (!spans.empty()) {
      WriteSpan& last = spans.back();
      const std::int64_t end = offset + 2;
      if (offset - (last.offset + last.length) <= kWriteJoinGap &&
          end - last.offset <= kWriteChunk) {
        last.length = std::max(last.length, end - last.offset);
        last.endWrite = i + 1;
        continue;
      }
    }
    spans.push_back({offset, 2, i, i + 1});
  }
  return spans;
}

WriteBackResult WriteBack(NativeFile& file, const FileImage& image,
                          const std::vector<WordWrite>& writes, const FileStamp& stamp,
                          const std::function<void()>& betweenWrites) {
  const std::vector<WriteSpan> spans = PlanWriteSpans(writes);
  WriteBackResult result;
  // The file's length when last looked at: the undo's writes must not grow it past that.
  std::int64_t lastSeen = stamp.length;
  std::size_t attempted = 0;  // spans whose write was tried
  std::vector<std::uint8_t> buffer;
  auto filler = std::make_unique<SpanFiller>(image, writes, spans);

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
    const WriteSpan& span = spans[attempted];
    const std::vector<std::uint8_t>* bytes = nullptr;
    result.error = filler->Take(attempted, bytes);
    if (!result.error.ok()) {
      break;
    }
    result.error = file.WriteAt(span.offset, bytes->data(), bytes->size());
    filler->Done(attempted);
    if (!result.error.ok()) {
      ++attempted;
      break;
    }
    if (betweenWrites) {
      betweenWrites();
    }
  }
  filler.reset();  // stopped before the undo, which fills its own buffer
  if (result.error.ok()) {
    result.error = CheckLength(file, stamp.length, lastSeen);
  }
  if (result.error.ok()) {
    return result;
  }

  // Undo: each span written again with its old words (the bytes between them read from the
  // image, which shows the file as it now is where mapped and as it was where read: the
  // same bytes); a span that fails again is put back word by word, and a word only counts
  // as left changed when the file still reads so.
  for (std::size_t s = 0; s < attempted; ++s) {
    if (FillSpan(image, writes, spans[s], false, buffer).ok() &&
        file.WriteAt(spans[s].offset, buffer.data(), buffer.size()).ok()) {
      continue;
    }
    for (std::size_t i = spans[s].firstWrite; i < spans[s].endWrite; ++i) {
      if (Changes(writes[i]) && !PutWordBack(file, writes[i])) {
        result.partlyWritten = true;
        result.leftChanged.push_back(writes[i]);
      }
    }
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
