#pragma once

#include <cstdint>
#include <random>
#include <vector>

namespace gau::test {

// A file that mixes real structure with near misses: entries that share keys, elements
// with every kind of flag and colour byte, half terminators, stray marker texts, noise.
std::vector<std::uint8_t> GeneratedFile(std::mt19937& rng);

}  // namespace gau::test
