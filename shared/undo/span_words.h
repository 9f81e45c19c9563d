// The words of each write call, and a call's bytes with its words laid over them: what the
// write-back writes and what putting words back writes.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "shared/undo/write_spans.h"
#include "shared/words/word_list.h"

namespace gau {

// The words of each span in turn, the spans taken in file order.
class SpanWords {
 public:
  struct Range {
    WordList::const_iterator first;
    WordList::const_iterator end;
  };

  explicit SpanWords(const WordList& words) : next_(words.begin()), end_(words.end()) {}
  // The words of `span`, which lies past the spans asked for before it.
  Range In(const WriteSpan& span);

 private:
  WordList::const_iterator next_;
  WordList::const_iterator end_;
};

// The span's bytes as `bytes` hold them, with each of its words laid over them, new or old.
// A mapped image shows the file as it is, own writes included, so the words are always laid.
void LaySpan(std::span<const std::uint8_t> bytes, SpanWords::Range words, const WriteSpan& span,
             bool newWords, std::vector<std::uint8_t>& out);

}  // namespace gau
