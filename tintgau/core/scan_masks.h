#pragma once

#include <cstdint>

// The part of the entry scan that every kernel variant shares: from three classes of bytes,
// 64 bits each, to the entry and terminator masks. Only the byte classes differ between
// variants, so this is plain integer code that any of them may inline.
namespace gau::scan {

struct ByteClasses {
  std::uint64_t high = 0;  // byte in 1..127: the high byte of a long in 0x01000000..0x7FFFFFFF
  std::uint64_t zero = 0;
  std::uint64_t vee = 0;  // 'V'
};

// Bits s to s + 63 of the 128-bit value hi:lo, for s in 1..63.
inline std::uint64_t Shifted(std::uint64_t lo, std::uint64_t hi, int s) {
  return (lo >> s) | (hi << (64 - s));
}

// `cur` classifies the 64 bytes where the positions start, `next` the 64 after them.
// Written out shift by shift: the speed must not depend on the optimiser unrolling loops.
inline void CombineEntry(const ByteClasses& cur, const ByteClasses& next, std::uint64_t& entry,
                         std::uint64_t& terminator) {
  const std::uint64_t h0 = cur.high, h1 = next.high, z0 = cur.zero, z1 = next.zero;
  // The high bytes of the eight longs at +0 to +28, then the four zero bytes at +32 to +35.
  const std::uint64_t highs = Shifted(h0, h1, 3) & Shifted(h0, h1, 7) & Shifted(h0, h1, 11) &
                              Shifted(h0, h1, 15) & Shifted(h0, h1, 19) & Shifted(h0, h1, 23) &
                              Shifted(h0, h1, 27) & Shifted(h0, h1, 31);
  const std::uint64_t zeros =
      Shifted(z0, z1, 32) & Shifted(z0, z1, 33) & Shifted(z0, z1, 34) & Shifted(z0, z1, 35);
  entry = highs & zeros;
  terminator = cur.vee & Shifted(cur.vee, next.vee, 6) & Shifted(z0, z1, 1) & Shifted(z0, z1, 3) &
               Shifted(z0, z1, 5) & Shifted(z0, z1, 7);
}

}  // namespace gau::scan
