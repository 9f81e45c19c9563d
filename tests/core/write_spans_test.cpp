// The write calls of a write-back: nearby words share a call unless a block of zeros (a
// possible hole) lies between them, and no call grows past its bound.
#include "shared/undo/write_spans.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace gau::test {
namespace {

WordWrite At(std::int64_t offset, std::uint16_t oldWord, std::uint16_t newWord) {
  return WordWrite{PositionOf(offset), oldWord, newWord};
}

TEST(WritePlanTest, NearbyWordsShareACallUnlessABlockOfZerosLiesBetween) {
  const std::vector<std::uint8_t> filled(8 * kWriteJoinGap, 0x5A);
  std::vector<std::uint8_t> zeroBlock = filled;  // zeros over [4096, 8192)
  std::fill(zeroBlock.begin() + kHoleBlock, zeroBlock.begin() + 2 * kHoleBlock, 0);
  std::vector<std::uint8_t> zerosAcross = filled;  // 4096 zeros, but no whole block
  std::fill(zerosAcross.begin() + kHoleBlock / 2, zerosAcross.begin() + kHoleBlock / 2 + kHoleBlock,
            0);
  const struct {
    const char* name;
    const std::vector<std::uint8_t>& bytes;
    WordList writes;
    std::vector<WriteSpan> spans;
  } cases[] = {
      {"none", filled, {}, {}},
      {"only unchanged words", filled, {At(10, 5, 5), At(20, 7, 7)}, {}},
      {"one word", filled, {At(10, 1, 2)}, {{10, 2}}},
      {"close together", filled, {At(10, 1, 2), At(100, 1, 2), At(4000, 1, 2)}, {{10, 3992}}},
      {"exactly the gap apart",
       filled,
       {At(0, 1, 2), At(2 + kWriteJoinGap, 1, 2)},
       {{0, 4 + kWriteJoinGap}}},
      {"one byte more than the gap",
       filled,
       {At(0, 1, 2), At(3 + kWriteJoinGap, 1, 2)},
       {{0, 2}, {3 + kWriteJoinGap, 2}}},
      {"an unchanged word does not bridge",
       filled,
       {At(0, 1, 2), At(kWriteJoinGap, 3, 3), At(2 * kWriteJoinGap, 1, 2)},
       {{0, 2}, {2 * kWriteJoinGap, 2}}},
      {"a block of zeros between", zeroBlock, {At(10, 1, 2), At(9000, 1, 2)}, {{10, 2}, {9000, 2}}},
      {"zeros, but no whole block", zerosAcross, {At(10, 1, 2), At(9000, 1, 2)}, {{10, 8992}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(PlanWriteSpans(c.writes, c.bytes), c.spans);
  }
}

TEST(WritePlanTest, EveryChangedWordLiesInOneCallOfBoundedSize) {
  const std::vector<std::uint8_t> bytes(3 * kWriteChunk + 2, 0x5A);
  WordList writes;
  for (std::int64_t offset = 0; offset < 3 * kWriteChunk; offset += 1000) {
    writes.push_back(At(offset, 1, 2));
  }
  const std::vector<WriteSpan> spans = PlanWriteSpans(writes, bytes);
  EXPECT_LE(spans.size(), 4u);
  std::int64_t end = 0;
  for (const WriteSpan& span : spans) {
    EXPECT_LE(span.length, kWriteChunk);
    EXPECT_GE(span.offset, end);  // in file order, apart
    end = span.offset + span.length;
  }
  for (const WordWrite& w : writes) {
    const std::int64_t at = OffsetOf(w.position);
    EXPECT_EQ(std::count_if(spans.begin(), spans.end(),
                            [at](const WriteSpan& s) {
                              return at >= s.offset && at + 2 <= s.offset + s.length;
                            }),
              1);
  }
}

}  // namespace
}  // namespace gau::test
