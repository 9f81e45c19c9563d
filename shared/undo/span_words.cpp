// The words of each write call, and a call's bytes with its words laid over them.
#include "shared/undo/span_words.h"

#include "shared/format/byte_order.h"

namespace gau {

SpanWords::Range SpanWords::In(const WriteSpan& span) {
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

void LaySpan(std::span<const std::uint8_t> bytes, SpanWords::Range words, const WriteSpan& span,
             bool newWords, std::vector<std::uint8_t>& out) {
  out.assign(bytes.begin() + span.offset, bytes.begin() + span.offset + span.length);
  for (auto w = words.first; w != words.end; ++w) {
    StoreWord(out.data() + (OffsetOf(w->position) - span.offset),
              newWords ? w->newWord : w->oldWord);
  }
}

}  // namespace gau
