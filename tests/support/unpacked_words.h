// The words of a compact word list one by one, for the tests.
#pragma once

#include <vector>

#include "shared/words/word_list.h"

namespace gau {

// The words of a list one by one, for a test that looks at the nth.
inline std::vector<WordWrite> Unpacked(const WordList& words) {
  return {words.begin(), words.end()};
}

}  // namespace gau
