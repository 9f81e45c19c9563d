// The SSE2 and AVX2 variants of the scan kernels.
#include "tintgau/scan/scan_kernels_x86.h"

#ifdef GAU_SCAN_X86

#include <immintrin.h>

#include "tintgau/scan/scan_masks.h"

// Each function carries the instruction set it needs, so this file builds for any x86
// processor (the 32-bit Windows target assumes no SSE2); the dispatcher calls a variant only
// after the processor has reported its set.
#define GAU_SSE2 __attribute__((target("sse2")))
#define GAU_AVX2 __attribute__((target("avx2")))

namespace gau::scan {

// Bit i of the result stands for byte i of the vector, moved up by `at`. The widening to 64 bits
// comes before the shift, since `at` goes up to 48.
GAU_SSE2 inline std::uint64_t Bits16(__m128i m, int at) {
  return static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm_movemask_epi8(m))) << at;
}

GAU_SSE2 inline __m128i Load16(const std::uint8_t* b) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(b));
}

// ORs into c, so the four calls for a block each fill their own 16 bits of the same masks.
GAU_SSE2 inline void Classify16(const std::uint8_t* b, int at, ByteClasses& c) {
  const __m128i v = Load16(b + at);
  const __m128i zero = _mm_setzero_si128();
  c.high |= Bits16(_mm_cmpgt_epi8(v, zero), at);  // signed: 1..127 are the positive bytes
  c.zero |= Bits16(_mm_cmpeq_epi8(v, zero), at);
  c.vee |= Bits16(_mm_cmpeq_epi8(v, _mm_set1_epi8('V')), at);
}

GAU_SSE2 inline ByteClasses ClassifySse2(const std::uint8_t* b) {
  ByteClasses c;
  Classify16(b, 0, c);
  Classify16(b, 16, c);
  Classify16(b, 32, c);
  Classify16(b, 48, c);
  return c;
}

GAU_SSE2 void Sse2EntryMasks(const std::uint8_t* at, std::size_t groups, std::uint64_t* entry,
                             std::uint64_t* terminator) {
  // Each block is classified once and carried over as `cur`, since an entry test reaches 35 bytes
  // on and so into the next block. That makes groups + 1 blocks read, the last one wholly
  // read-ahead.
  ByteClasses cur = ClassifySse2(at);
  for (std::size_t g = 0; g < groups; ++g) {
    const ByteClasses next = ClassifySse2(at + 64 * (g + 1));
    CombineEntry(cur, next, entry[g], terminator[g]);
    cur = next;
  }
}

// Bit i is set when byte i is the low byte and byte i + 1 the high one. For 0x1234, the bytes 00
// 34 12 set bit 1. The second load at offset 48 ends at b[64], the one byte of read-ahead.
GAU_SSE2 inline std::uint64_t WordBits16(const std::uint8_t* b, int at, __m128i lo, __m128i hi) {
  return Bits16(
      _mm_and_si128(_mm_cmpeq_epi8(Load16(b + at), lo), _mm_cmpeq_epi8(Load16(b + at + 1), hi)),
      at);
}

GAU_SSE2 void Sse2WordMasks(const std::uint8_t* at, std::size_t groups, std::uint16_t value,
                            std::uint64_t* out) {
  const __m128i lo = _mm_set1_epi8(static_cast<char>(value & 0xFF));
  const __m128i hi = _mm_set1_epi8(static_cast<char>(value >> 8));
  for (std::size_t g = 0; g < groups; ++g) {
    const std::uint8_t* b = at + 64 * g;
    out[g] = WordBits16(b, 0, lo, hi) | WordBits16(b, 16, lo, hi) | WordBits16(b, 32, lo, hi) |
             WordBits16(b, 48, lo, hi);
  }
}

// Byte k of the value, lowest first, repeated across all of b[k].
struct LongBytes128 {
  __m128i b[4];
};

// Four loads, each one byte further on, line up the four bytes of the long starting at every
// position. At offset 48 the last load ends at b[66], three bytes past the group.
GAU_SSE2 inline std::uint64_t LongBits16(const std::uint8_t* b, int at, const LongBytes128& v) {
  const __m128i m01 = _mm_and_si128(_mm_cmpeq_epi8(Load16(b + at), v.b[0]),
                                    _mm_cmpeq_epi8(Load16(b + at + 1), v.b[1]));
  const __m128i m23 = _mm_and_si128(_mm_cmpeq_epi8(Load16(b + at + 2), v.b[2]),
                                    _mm_cmpeq_epi8(Load16(b + at + 3), v.b[3]));
  return Bits16(_mm_and_si128(m01, m23), at);
}

GAU_SSE2 void Sse2LongMasks(const std::uint8_t* at, std::size_t groups, std::uint32_t value,
                            std::uint64_t* out) {
  LongBytes128 v;
  for (int i = 0; i < 4; ++i) {
    v.b[i] = _mm_set1_epi8(static_cast<char>((value >> (8 * i)) & 0xFF));
  }
  for (std::size_t g = 0; g < groups; ++g) {
    const std::uint8_t* b = at + 64 * g;
    out[g] =
        LongBits16(b, 0, v) | LongBits16(b, 16, v) | LongBits16(b, 32, v) | LongBits16(b, 48, v);
  }
}

// The step through uint32_t matters here: with byte 31 matched the int from movemask is negative,
// and widening it directly would set bits 32 to 63 as well.
GAU_AVX2 inline std::uint64_t Bits32(__m256i m, int at) {
  return static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm256_movemask_epi8(m))) << at;
}

GAU_AVX2 inline __m256i Load32(const std::uint8_t* b) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b));
}

GAU_AVX2 inline void Classify32(const std::uint8_t* b, int at, ByteClasses& c) {
  const __m256i v = Load32(b + at);
  const __m256i zero = _mm256_setzero_si256();
  // The compare is signed, so bytes 128 to 255 count as negative and stay out of `high`.
  c.high |= Bits32(_mm256_cmpgt_epi8(v, zero), at);
  c.zero |= Bits32(_mm256_cmpeq_epi8(v, zero), at);
  c.vee |= Bits32(_mm256_cmpeq_epi8(v, _mm256_set1_epi8('V')), at);
}

GAU_AVX2 inline ByteClasses ClassifyAvx2(const std::uint8_t* b) {
  ByteClasses c;
  Classify32(b, 0, c);
  Classify32(b, 32, c);
  return c;
}

GAU_AVX2 void Avx2EntryMasks(const std::uint8_t* at, std::size_t groups, std::uint64_t* entry,
                             std::uint64_t* terminator) {
  ByteClasses cur = ClassifyAvx2(at);
  for (std::size_t g = 0; g < groups; ++g) {
    const ByteClasses next = ClassifyAvx2(at + 64 * (g + 1));
    CombineEntry(cur, next, entry[g], terminator[g]);
    cur = next;
  }
}

// The load at offset 32 plus 1 ends at b[64], so the wider vectors need no more read-ahead than
// the SSE2 ones.
GAU_AVX2 inline std::uint64_t WordBits32(const std::uint8_t* b, int at, __m256i lo, __m256i hi) {
  return Bits32(_mm256_and_si256(_mm256_cmpeq_epi8(Load32(b + at), lo),
                                 _mm256_cmpeq_epi8(Load32(b + at + 1), hi)),
                at);
}

GAU_AVX2 void Avx2WordMasks(const std::uint8_t* at, std::size_t groups, std::uint16_t value,
                            std::uint64_t* out) {
  const __m256i lo = _mm256_set1_epi8(static_cast<char>(value & 0xFF));
  const __m256i hi = _mm256_set1_epi8(static_cast<char>(value >> 8));
  for (std::size_t g = 0; g < groups; ++g) {
    const std::uint8_t* b = at + 64 * g;
    out[g] = WordBits32(b, 0, lo, hi) | WordBits32(b, 32, lo, hi);
  }
}

struct LongBytes256 {
  __m256i b[4];
};

GAU_AVX2 inline std::uint64_t LongBits32(const std::uint8_t* b, int at, const LongBytes256& v) {
  const __m256i m01 = _mm256_and_si256(_mm256_cmpeq_epi8(Load32(b + at), v.b[0]),
                                       _mm256_cmpeq_epi8(Load32(b + at + 1), v.b[1]));
  const __m256i m23 = _mm256_and_si256(_mm256_cmpeq_epi8(Load32(b + at + 2), v.b[2]),
                                       _mm256_cmpeq_epi8(Load32(b + at + 3), v.b[3]));
  return Bits32(_mm256_and_si256(m01, m23), at);
}

GAU_AVX2 void Avx2LongMasks(const std::uint8_t* at, std::size_t groups, std::uint32_t value,
                            std::uint64_t* out) {
  LongBytes256 v;
  // For 0x00401000 the vectors hold 0x00, 0x10, 0x40 and 0x00, matching the little-endian order in
  // the image.
  for (int i = 0; i < 4; ++i) {
    v.b[i] = _mm256_set1_epi8(static_cast<char>((value >> (8 * i)) & 0xFF));
  }
  for (std::size_t g = 0; g < groups; ++g) {
    const std::uint8_t* b = at + 64 * g;
    out[g] = LongBits32(b, 0, v) | LongBits32(b, 32, v);
  }
}

}  // namespace gau::scan

#endif
