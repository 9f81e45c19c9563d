#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace bench {

struct Phase {
  std::string name;
  double seconds = 0;
};

// The steps of one write run over `file`, timed one by one. White or pink, so that
// alternate calls have words to write.
std::vector<Phase> TimeRunPhases(const std::filesystem::path& file, bool white);

// Other ways of getting the file's bytes into memory, medians of `rounds`.
std::vector<Phase> TimeLoadAlternatives(const std::filesystem::path& file, int rounds);

}  // namespace bench
