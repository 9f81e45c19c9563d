// Puts a write's old words back into its file, a call per span, word by word where one fails.
#include "shared/undo/put_back.h"

#include <vector>

#include "shared/format/byte_order.h"
#include "shared/undo/span_words.h"

namespace gau {

namespace {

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

}  // namespace

FileError PutWordsBack(File& file, std::span<const std::uint8_t> bytes, const WordList& words,
                       std::span<const WriteSpan> spans, WordList& leftChanged) {
  FileError first;
  bool allBack = true;
  std::vector<std::uint8_t> old;
  SpanWords inSpans(words);
  for (const WriteSpan& span : spans) {
    const SpanWords::Range inSpan = inSpans.In(span);
    LaySpan(bytes, inSpan, span, false, old);
    const FileError e = file.WriteAt(span.offset, old.data(), old.size());
    if (e.ok()) {
      continue;
    }
    if (first.ok()) {
      first = e;
    }
    for (auto word = inSpan.first; word != inSpan.end; ++word) {
      if (word->Changes() && !PutWordBack(file, *word)) {
        allBack = false;
        leftChanged.push_back(*word);
      }
    }
  }
  return allBack ? FileError{} : first;
}

}  // namespace gau
