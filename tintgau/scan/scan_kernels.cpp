#include "tintgau/scan/scan_kernels.h"

#include <vector>

#include "tintgau/scan/scan_kernels_x86.h"
#include "tintgau/scan/scan_masks.h"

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

void PlainEntryMasks(const std::uint8_t* at, std::size_t words, std::uint64_t* entry,
                     std::uint64_t* terminator) {
  scan::ByteClasses cur = Classify(at);
  for (std::size_t w = 0; w < words; ++w) {
    const scan::ByteClasses next = Classify(at + 64 * (w + 1));
    scan::CombineEntry(cur, next, entry[w], terminator[w]);
    cur = next;
  }
}

void PlainWordMasks(const std::uint8_t* at, std::size_t words, std::uint16_t value,
                    std::uint64_t* out) {
  const auto lo = static_cast<std::uint8_t>(value);
  const auto hi = static_cast<std::uint8_t>(value >> 8);
  for (std::size_t w = 0; w < words; ++w) {
    const std::uint8_t* b = at + 64 * w;
    std::uint64_t m = 0;
    for (int i = 0; i < 64; ++i) {
      m |= b[i] == lo && b[i + 1] == hi ? std::uint64_t{1} << i : 0;
    }
    out[w] = m;
  }
}

void PlainLongMasks(const std::uint8_t* at, std::size_t words, std::uint32_t value,
                    std::uint64_t* out) {
  for (std::size_t w = 0; w < words; ++w) {
    const std::uint8_t* b = at + 64 * w;
    std::uint64_t m = 0;
    for (int i = 0; i < 64; ++i) {
      const std::uint32_t v = static_cast<std::uint32_t>(b[i]) |
                              (static_cast<std::uint32_t>(b[i + 1]) << 8) |
                              (static_cast<std::uint32_t>(b[i + 2]) << 16) |
                              (static_cast<std::uint32_t>(b[i + 3]) << 24);
      m |= v == value ? std::uint64_t{1} << i : 0;
    }
    out[w] = m;
  }
}

constexpr ScanKernels kPlainKernels{"plain", PlainEntryMasks, PlainWordMasks, PlainLongMasks};

std::vector<ScanKernels> FindAvailable() {
  std::vector<ScanKernels> found{kPlainKernels};
#ifdef GAU_SCAN_X86
  __builtin_cpu_init();
  if (__builtin_cpu_supports("sse2")) {
    found.push_back(scan::kSse2Kernels);
  }
  if (__builtin_cpu_supports("avx2")) {
    found.push_back(scan::kAvx2Kernels);
  }
#endif
  return found;
}

}  // namespace

std::span<const ScanKernels> AvailableScanKernels() {
  static const std::vector<ScanKernels> available = FindAvailable();
  return available;
}

const ScanKernels& BestScanKernels() {
  return AvailableScanKernels().back();
}

}  // namespace gau
