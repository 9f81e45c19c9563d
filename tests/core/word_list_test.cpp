// The compact word list gives back every word as added, and compares by its words.
#include "shared/words/word_list.h"

#include <gtest/gtest.h>

#include <vector>

#include "support/unpacked_words.h"

namespace gau {
namespace {

TEST(WordListTest, GivesBackEveryWordAsItWasAdded) {
  // More pairs of values than the list keeps at hand, coming back in another order.
  std::vector<WordWrite> manyPairs;
  for (int i = 0; i < 3000; ++i) {
    // Both remainders start over at different lengths, 211 and 97, which share no factor, so a
    // pair of values would recur only after 211 * 97 = 20467 entries: all 3000 pairs here differ,
    // though each single value returns many times.
    manyPairs.push_back({48 * i, static_cast<std::uint16_t>(i * 7 % 211),
                         static_cast<std::uint16_t>(0x4000 + i * 13 % 97)});
  }
  // Positions may repeat, fall or be negative; the list must neither sort, merge nor drop such
  // entries.
  const struct {
    const char* name;
    std::vector<WordWrite> words;
  } cases[] = {
      {"none", {}},
      {"one word as a default", {{0, 0, 0}}},
      {"the same values, close together", {{100, 0x000A, 0x4006}, {148, 0x000A, 0x4006}}},
      {"other values every time", {{7, 0x0001, 0x4001}, {8, 0x4001, 0x0001}, {9, 0xFFFF, 0}}},
      {"one position twice", {{50, 1, 2}, {50, 3, 4}}},
      {"far apart, to the largest position",
       {{1, 1, 2}, {200, 1, 2}, {70000, 1, 2}, {INT32_MAX, 0xABCD, 0x1234}}},
      {"backwards", {{INT32_MAX, 1, 2}, {1, 1, 2}, {-5, 9, 9}, {300, 9, 9}}},
      {"many pairs of values", manyPairs},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WordList list;
    for (const WordWrite& w : c.words) {
      list.push_back(w);
    }
    EXPECT_EQ(Unpacked(list), c.words);
    EXPECT_EQ(list.size(), c.words.size());
    // `back()` on an empty vector is undefined, so the case "none" stops at the size check.
    if (!c.words.empty()) {
      EXPECT_EQ(list.back(), c.words.back());
    }
  }
}

TEST(WordListTest, ListsAreEqualExactlyWhenTheirWordsAre) {
  const WordList a{{100, 0x000A, 0x4006}, {148, 0x000A, 0x4006}};
  EXPECT_EQ(a, (WordList{{100, 0x000A, 0x4006}, {148, 0x000A, 0x4006}}));
  // Each unequal list departs from `a` in one respect: here the last value, then a position one
  // higher (149 for 148), then a missing second entry, so a mere prefix is not equal.
  EXPECT_NE(a, (WordList{{100, 0x000A, 0x4006}, {148, 0x000A, 0x4007}}));
  EXPECT_NE(a, (WordList{{100, 0x000A, 0x4006}, {149, 0x000A, 0x4006}}));
  EXPECT_NE(a, (WordList{{100, 0x000A, 0x4006}}));
}

}  // namespace
}  // namespace gau
