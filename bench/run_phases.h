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

// A run's words written back in runs, for the choice of a write-back: a word at most `gap`
// bytes after the previous one joins its run (of at most 1 MiB), and each run is one write of
// the patched bytes (CopyPatched). Medians of `rounds`, for a few gaps.
std::vector<Phase> TimeWriteBackInRuns(const std::filesystem::path& file, int rounds);

// The write-back of a real run through a mapping and by calls, medians of `rounds`.
std::vector<Phase> TimeWriteBackWays(const std::filesystem::path& file, int rounds);

}  // namespace bench
