// The 1-based byte positions instrument files are described in, and the longest file they allow.
#pragma once

#include <cstdint>

namespace gau {

// Positions are 1-based, as the tools and their users count bytes: position 1 is byte offset 0.
using Position = std::int32_t;

constexpr std::int64_t OffsetOf(Position p) {
  return static_cast<std::int64_t>(p) - 1;
}
constexpr Position PositionOf(std::int64_t offset) {
  return static_cast<Position>(offset + 1);
}

// The scans read up to 35 bytes past a position; lengths above this would make the
// position arithmetic overflow, so such files are refused before any scan.
constexpr std::int64_t kMaxFileLength = INT32_MAX - 64;

}  // namespace gau
