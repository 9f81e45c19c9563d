// Plans the write calls that carry a run's changed words.
#include "shared/undo/write_spans.h"

#include <algorithm>
#include <cstring>

namespace gau {

namespace {

// Whether [from, to) holds a whole block of kHoleBlock zeros on a kHoleBlock boundary.
bool HoldsZeroBlock(std::span<const std::uint8_t> bytes, std::int64_t from, std::int64_t to) {
  static constexpr std::uint8_t kZeros[kHoleBlock] = {};
  to = std::min<std::int64_t>(to, static_cast<std::int64_t>(bytes.size()));
  // Rounds `from` up to a boundary: from 5000, the first block tried starts at 8192 and must end
  // by `to`.
  for (std::int64_t block = (from + kHoleBlock - 1) / kHoleBlock * kHoleBlock;
       block + kHoleBlock <= to; block += kHoleBlock) {
    if (std::memcmp(bytes.data() + block, kZeros, kHoleBlock) == 0) {
      return true;
    }
  }
  return false;
}

}  // namespace

std::vector<WriteSpan> PlanWriteSpans(const WordList& writes, std::span<const std::uint8_t> bytes,
                                      std::int64_t page, std::int64_t longest) {
  std::vector<WriteSpan> spans;
  for (const WordWrite& w : writes) {
    if (!w.Changes()) {
      continue;  // the bytes on disk already read so
    }
    const std::int64_t offset = OffsetOf(w.position);
    const std::int64_t end = offset + 2;
    if (!spans.empty()) {
      WriteSpan& last = spans.back();
      const std::int64_t lastEnd = last.offset + last.length;
      if (offset / page - (lastEnd - 1) / page <= 1 && end - last.offset <= longest &&
          !HoldsZeroBlock(bytes, lastEnd, offset)) {
        last.length = std::max(last.length, end - last.offset);
        continue;
      }
    }
    spans.push_back({offset, 2});
  }
  return spans;
}

}  // namespace gau
