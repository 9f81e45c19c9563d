// Generated instrument files for the samples command, the benchmarks and the tests.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace gau {

// The shape of a generated instrument file: a header, the "Linkage" marker, a list of
// entries each followed by its display elements, and optionally the version resource
// that ends the list.
struct SampleShape {
  std::uint32_t seed = 1;
  std::size_t headerBytes = 512;
  int entries = 12;
  int elementsPerEntry = 6;
  int digitEveryNth = 3;       // every nth element is a digit element (flag -1)
  int matchEveryNth = 1;       // every nth element carries the entry's anchor value; others differ
  std::size_t noiseBytes = 0;  // pointer-like values after each entry's elements
  bool terminator = true;
};

std::vector<std::uint8_t> BuildSampleInstrument(const SampleShape& shape);

// A GPS instrument file long enough for the backlight word, with white set.
std::vector<std::uint8_t> BuildSampleGps();

// Writes a few sample instrument files and "gps.gau" into dir (created when missing): small
// files of the corner shapes the tests use, and two gauge DLLs of the real shape
// (sample_gauge.h).
// Unless `overwrite` is set, any of their names already there refuses them all, before any
// is written.
// Returns the names written; on failure, `error` says which file and why.
std::vector<std::string> WriteSampleDirectory(const std::filesystem::path& dir, bool overwrite,
                                              std::string& error);

}  // namespace gau
