// The scan kernels' plain variant, and the choice of the fastest variant this processor runs.
#include "tintgau/scan/scan_kernels.h"

#include "tintgau/scan/scan_kernels_x86.h"
#include "tintgau/scan/scan_masks.h"

#ifdef GAU_SCAN_X86
#include <cpuid.h>
#endif

namespace gau {

namespace {

// The plain variant: one byte at a time, for any processor.
scan::ByteClasses Classify(const std::uint8_t* b) {
  scan::ByteClasses c;
  for (int i = 0; i < 64; ++i) {
    const std::uint64_t bit = std::uint64_t{1} << i;
    const std::uint8_t v = b[i];
    c.high |= v >= 1 && v <= 127 ? bit : 0;
    c.zero |= v == 0 ? bit : 0;
    c.vee |= v == 'V' ? bit : 0;
  }
  return c;
}

void PlainEntryMasks(const std::uint8_t* at, std::size_t groups, std::uint64_t* entry,
                     std::uint64_t* terminator) {
  scan::ByteClasses cur = Classify(at);
  for (std::size_t g = 0; g < groups; ++g) {
    const scan::ByteClasses next = Classify(at + 64 * (g + 1));
    scan::CombineEntry(cur, next, entry[g], terminator[g]);
    cur = next;
  }
}

void PlainWordMasks(const std::uint8_t* at, std::size_t groups, std::uint16_t value,
                    std::uint64_t* out) {
  const auto lo = static_cast<std::uint8_t>(value);
  const auto hi = static_cast<std::uint8_t>(value >> 8);
  for (std::size_t g = 0; g < groups; ++g) {
    const std::uint8_t* b = at + 64 * g;
    std::uint64_t m = 0;
    for (int i = 0; i < 64; ++i) {
      m |= b[i] == lo && b[i + 1] == hi ? std::uint64_t{1} << i : 0;
    }
    out[g] = m;
  }
}

void PlainLongMasks(const std::uint8_t* at, std::size_t groups, std::uint32_t value,
                    std::uint64_t* out) {
  for (std::size_t g = 0; g < groups; ++g) {
    const std::uint8_t* b = at + 64 * g;
    std::uint64_t m = 0;
    for (int i = 0; i < 64; ++i) {
      const std::uint32_t v = static_cast<std::uint32_t>(b[i]) |
                              (static_cast<std::uint32_t>(b[i + 1]) << 8) |
                              (static_cast<std::uint32_t>(b[i + 2]) << 16) |
                              (static_cast<std::uint32_t>(b[i + 3]) << 24);
      m |= v == value ? std::uint64_t{1} << i : 0;
    }
    out[g] = m;
  }
}

}  // namespace

// Fastest last; on x86 the ones a processor runs are always the first few.
constexpr ScanKernels kVariants[] = {
    {"plain", PlainEntryMasks, PlainWordMasks, PlainLongMasks},
#ifdef GAU_SCAN_X86
    {"sse2", scan::Sse2EntryMasks, scan::Sse2WordMasks, scan::Sse2LongMasks},
    {"avx2", scan::Avx2EntryMasks, scan::Avx2WordMasks, scan::Avx2LongMasks},
#endif
};

#ifdef GAU_SCAN_X86
// How many of the x86 variants this processor runs: SSE2, then AVX2 with the system saving
// the AVX registers.
std::size_t X86VariantsRun() {
  // CPUID 1, EDX bit 26; CPUID 7, EBX bit 5, with OSXSAVE and XCR0 bits 1 and 2.
  unsigned a = 0, b = 0, c = 0, d = 0;
  if (__get_cpuid(1, &a, &b, &c, &d) == 0 || (d & (1u << 26)) == 0) {
    return 0;
  }
  const bool osSavesAvx = (c & (1u << 27)) != 0 && (c & (1u << 28)) != 0;
  unsigned xcr0 = 0;
  if (osSavesAvx) {
    unsigned high = 0;
    __asm__("xgetbv" : "=a"(xcr0), "=d"(high) : "c"(0));
  }
  if (!osSavesAvx || (xcr0 & 6u) != 6u || __get_cpuid_count(7, 0, &a, &b, &c, &d) == 0 ||
      (b & (1u << 5)) == 0) {
    return 1;
  }
  return 2;
}
#endif

std::span<const ScanKernels> AvailableScanKernels() {
#ifdef GAU_SCAN_X86
  // Asked once per program: every file of a batch has its scan.
  static const std::size_t count = 1 + X86VariantsRun();
#else
  constexpr std::size_t count = 1;
#endif
  return {kVariants, count};
}

const ScanKernels& BestScanKernels() {
  return AvailableScanKernels().back();
}

}  // namespace gau
