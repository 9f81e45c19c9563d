// Random instrument files of several kinds, for comparing the fast passes with the plain ones.
#pragma once

#include <cstdint>
#include <random>
#include <vector>

namespace gau::test {

// A file that mixes real structure with near misses: entries that share keys, elements
// with every kind of flag and colour byte, half terminators, stray marker texts, noise.
std::vector<std::uint8_t> GeneratedFile(std::mt19937& rng);

// Entries, elements and the file's end at every distance from a 64-position group boundary.
std::vector<std::uint8_t> BoundaryFile(std::mt19937& rng);

// Bytes drawn mostly from the few values the tests look for, so that every test holds often
// and fails in every way, with whole entries and terminators across group boundaries.
std::vector<std::uint8_t> TrickyFile(std::mt19937& rng);

// One region crowded with a few thousand elements, most of them patched: more words than a
// region's pass keeps at hand, some of whose new values make the anchor's bytes.
std::vector<std::uint8_t> CrowdedFile(std::mt19937& rng);

// After the marker, a background of one byte value with one odd byte at `place`, where the
// carry from one 64-bit mask to the next decides what the entry test sees.
std::vector<std::uint8_t> OddByteFile(std::uint8_t background, std::uint8_t odd, std::size_t place);

}  // namespace gau::test
