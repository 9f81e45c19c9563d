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
inline void CombineEntry(const ByteClasses& cur, const ByteClasses& next, std::uint64_t& entry,
                         std::uint64_t& terminator) {
  std::uint64_t e = Shifted(cur.high, next.high, 3);
  for (int s = 7; s <= 31; s += 4) {
    e &= Shifted(cur.high, next.high, s);
  }
  for (int s = 32; s <= 35; ++s) {
    e &= Shifted(cur.zero, next.zero, s);
  }
  entry = e;
  std::uint64_t t = cur.vee & Shifted(cur.vee, next.vee, 6);
  for (int s = 1; s <= 7; s += 2) {
    t &= Shifted(cur.zero, next.zero, s);
  }
  terminator = t;
}

}  // namespace gau::scan
