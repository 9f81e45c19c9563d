// The entry scan's mask arithmetic that every kernel variant shares.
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
  // The high bytes of the eight longs at +0 to +28 are the bits at +3, +7, ..., +31 of
  // `high`, ANDed in a tree of three steps. Each step's upper word lacks the word after
  // `next`, which only its top bits would need; the bits used (up to +94) are all exact.
  const std::uint64_t a0 = cur.high & Shifted(cur.high, next.high, 4);
  const std::uint64_t a1 = next.high & (next.high >> 4);
  const std::uint64_t b0 = a0 & Shifted(a0, a1, 8);
  const std::uint64_t b1 = a1 & (a1 >> 8);
  const std::uint64_t c0 = b0 & Shifted(b0, b1, 16);
  const std::uint64_t c1 = b1 & (b1 >> 16);
  std::uint64_t e = Shifted(c0, c1, 3);
  const std::uint64_t z0 = cur.zero;
  const std::uint64_t z1 = next.zero;
  // Most groups fail already on the high bytes; the zero long at +32 is tested only when
  // some position is left.
  if (e != 0) {
    e &= Shifted(z0, z1, 32) & Shifted(z0, z1, 33) & Shifted(z0, z1, 34) & Shifted(z0, z1, 35);
  }
  entry = e;
  std::uint64_t t = cur.vee & Shifted(cur.vee, next.vee, 6);
  if (t != 0) {
    t &= Shifted(z0, z1, 1) & Shifted(z0, z1, 3) & Shifted(z0, z1, 5) & Shifted(z0, z1, 7);
  }
  terminator = t;
}

}  // namespace gau::scan
