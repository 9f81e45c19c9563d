// The checks every kill test makes, whichever program it kills.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "support/kill_trials.h"
#include "support/temp_dir.h"

// A series of runs ended as a crash ends them, each followed by the next start of a writing
// program (gaulight recover or tint, or a recovery killed in turn and started again): the
// checks that every kill test makes, whichever program it kills.
namespace gau::test {

// Megabytes of elements, most of them patched: a write-back of a few calls of the largest
// size, each carrying thousands of words.
std::vector<std::uint8_t> DenseFile();

// Patched elements with a block of zeros between each two, which the write-back never joins
// across: one write call a word, hundreds of calls.
std::vector<std::uint8_t> ScatteredFile();

// gaulight with `args` in `dir`, its output to "<first argument>.out" there: each start its
// own file, since on Windows a program killed at its start can leave a console process
// behind that holds the one it inherited a little longer.
RunStarter GaulightIn(const TempDir& dir, std::vector<std::string> args);

std::string TextOf(const std::filesystem::path& file);

struct KillSeries {
  std::string name;
  const RunVersions* versions = nullptr;  // of "big.gau"
  // The run to kill on "big.gau" in the folder given.
  std::function<RunStarter(const TempDir&)> runIn;
  RunSpan span;  // of a whole run
  int trials = 0;
};

// Runs the series with its own seed (printed, with how to draw the same kills again) and
// prints where the kills landed and what the next starts made of them.
void RunKillSeries(const KillSeries& series);

}  // namespace gau::test
