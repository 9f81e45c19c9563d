// The write calls of a write-back: words in neighbouring pages share a call unless a block of
// zeros (a possible hole) lies between them, no page without a changed word is written, and
// no call grows past its bound.
#include "shared/undo/write_spans.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <set>

namespace gau::test {
namespace {

// Builds lists of word changes with At, hands them to PlanWriteSpans together with the bytes they
// lie in, and checks the spans that come back. The first test pins exact offsets and lengths for
// small cases; the other two use long lists and check rules that must hold however the planner
// cuts them. No file is written: the bytes are there for the planner to find zeros in.
WordWrite At(std::int64_t offset, std::uint16_t oldWord, std::uint16_t newWord) {
  return WordWrite{PositionOf(offset), oldWord, newWord};
}

TEST(WritePlanTest, WordsInNeighbouringPagesShareACallUnlessABlockOfZerosLiesBetween) {
  constexpr std::int64_t kPage = kWritePage;
  const std::vector<std::uint8_t> filled(32 * kPage, 0x5A);
  std::vector<std::uint8_t> zeroBlock = filled;  // zeros over [512, 1024)
  std::fill(zeroBlock.begin() + kHoleBlock, zeroBlock.begin() + 2 * kHoleBlock, 0);
  std::vector<std::uint8_t> zerosAcross = filled;  // 512 zeros, but no whole block
  // Zeros over [256, 768) reach into the blocks [0, 512) and [512, 1024) but fill neither, so the
  // words at 10 and 2000 still share one call of 2002 - 10 = 1992 bytes.
  std::fill(zerosAcross.begin() + kHoleBlock / 2, zerosAcross.begin() + kHoleBlock / 2 + kHoleBlock,
            0);
  const struct {
    const char* name;
    // A reference, so the three buffers above must outlive the table.
    const std::vector<std::uint8_t>& bytes;
    WordList writes;
    std::vector<WriteSpan> spans;
  } cases[] = {
      {"none", filled, {}, {}},
      {"only unchanged words", filled, {At(10, 5, 5), At(20, 7, 7)}, {}},
      {"one word", filled, {At(10, 1, 2)}, {{10, 2}}},
      {"in one page", filled, {At(10, 1, 2), At(100, 1, 2), At(4000, 1, 2)}, {{10, 3992}}},
      {"in the next page", filled, {At(10, 1, 2), At(2 * kPage - 2, 1, 2)}, {{10, 2 * kPage - 10}}},
      {"a page between without a changed word",
       filled,
       {At(kPage - 2, 1, 2), At(2 * kPage, 1, 2)},
       {{kPage - 2, 2}, {2 * kPage, 2}}},
      {"a word across a page's end joins the next page",
       filled,
       {At(kPage - 1, 1, 2), At(2 * kPage + 5, 1, 2)},
       {{kPage - 1, kPage + 8}}},
      {"a chain of pages, each with a word",
       filled,
       {At(10, 1, 2), At(kPage + 10, 1, 2), At(2 * kPage + 10, 1, 2), At(3 * kPage + 10, 1, 2)},
       {{10, 3 * kPage + 2}}},
      {"an unchanged word does not bridge",
       filled,
       {At(10, 1, 2), At(kPage + 10, 3, 3), At(2 * kPage + 10, 1, 2)},
       {{10, 2}, {2 * kPage + 10, 2}}},
      {"a block of zeros between", zeroBlock, {At(10, 1, 2), At(2000, 1, 2)}, {{10, 2}, {2000, 2}}},
      {"zeros, but no whole block", zerosAcross, {At(10, 1, 2), At(2000, 1, 2)}, {{10, 1992}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(PlanWriteSpans(c.writes, c.bytes), c.spans);
  }
}

TEST(WritePlanTest, EveryChangedWordLiesInOneCallOfBoundedSize) {
  // No zeros, so only the size bound can split a call here; the two extra bytes leave room for a
  // word starting just below 3 * kWriteChunk.
  const std::vector<std::uint8_t> bytes(3 * kWriteChunk + 2, 0x5A);
  WordList writes;
  for (std::int64_t offset = 0; offset < 3 * kWriteChunk; offset += 1000) {
    writes.push_back(At(offset, 1, 2));
  }
  const std::vector<WriteSpan> spans = PlanWriteSpans(writes, bytes);
  // Four rather than three, because a call has to end with a whole word and so may stop short of
  // the bound.
  EXPECT_LE(spans.size(), 4u);
  std::int64_t end = 0;
  for (const WriteSpan& span : spans) {
    EXPECT_LE(span.length, kWriteChunk);
    EXPECT_GE(span.offset, end);  // in file order, apart
    end = span.offset + span.length;
  }
  for (const WordWrite& w : writes) {
    const std::int64_t at = OffsetOf(w.position);
    // Both bytes must lie in the same call: a word cut in two by the bound would count 0, one
    // written twice would count 2.
    EXPECT_EQ(std::count_if(spans.begin(), spans.end(),
                            [at](const WriteSpan& s) {
                              return at >= s.offset && at + 2 <= s.offset + s.length;
                            }),
              1);
  }
}

TEST(WritePlanTest, NoPageWithoutAChangedWordIsWritten) {
  const std::vector<std::uint8_t> bytes(64 * kWritePage, 0x5A);
  WordList writes;
  std::set<std::int64_t> pagesWithWords;
  // Uneven steps move the words about within their pages; the step of 1 makes two words overlap,
  // and long steps can pass over whole pages.
  const std::int64_t steps[] = {100, 5000, 9000, 3000, 4095, 4097, 12000, 1, 8191};
  std::int64_t offset = 7;
  for (std::size_t i = 0; offset + 2 <= static_cast<std::int64_t>(bytes.size()); ++i) {
    writes.push_back(At(offset, 1, 2));
    pagesWithWords.insert(offset / kWritePage);
    // A word starting on a page's last byte changes the next page too.
    pagesWithWords.insert((offset + 1) / kWritePage);
    offset += steps[i % std::size(steps)];
  }
  for (const WriteSpan& span : PlanWriteSpans(writes, bytes)) {
    // The last page is that of the last byte, hence the - 1: a span ending exactly at a page's end
    // does not touch the next page.
    for (std::int64_t page = span.offset / kWritePage;
         page <= (span.offset + span.length - 1) / kWritePage; ++page) {
      EXPECT_TRUE(pagesWithWords.contains(page)) << "page " << page;
    }
  }
}

}  // namespace
}  // namespace gau::test
