// The benchmark cases: generated instrument files of the goal's sizes and shapes.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

// The instrument files the benchmarks time runs on.
namespace gau::bench {

struct BenchCase {
  std::string name;
  std::vector<std::uint8_t> bytes;  // of each file
  int files = 1;                    // copies named in one call
};

// A gauge of real size: the marker near the start, no version resource (so that the entry
// scan covers the whole file), `entries` entries spread evenly over it, each with two display
// elements to change and pointer-like values between them: a changed word every few KiB.
std::vector<std::uint8_t> Gauge(std::size_t bytes, int entries);

// Two entries and `elements` elements of 48 bytes between them that all share the anchor,
// so that a run changes a word every 48 bytes.
std::vector<std::uint8_t> Dense(int elements);

// 1000 entries whose regions are full of elements, a changed word every 4.6 KiB.
std::vector<std::uint8_t> WorstCase(std::size_t bytes);

// The cases of the goal, smallest first: gauges of 256 KiB, 1 MiB, 4 MiB and 16 MiB, a folder
// of 200 gauges of 256 KiB in one call, dense files of 1 MiB and 16 MiB, and the worst case of
// 128 MiB, all of the corner shape; then gauge DLLs of the real shape: a panel with 19
// bitmaps, a gauge with one 640x480 bitmap, and a 4 MiB panel with a 2048x2048 bitmap.
std::vector<BenchCase> GoalCases();

// A dry run's listing of millions of words: the dense shape over 192 MiB, 4 million words.
BenchCase ListingCase();

// Writes the case's files into `dir`; their paths.
std::vector<std::filesystem::path> WriteCase(const BenchCase& c, const std::filesystem::path& dir);

}  // namespace gau::bench
