// The scan kernels, the tight loops of the passes, and their variants.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace gau {

// The tight loops of the passes, as masks of 64 positions: bit i of a mask stands for the
// position i bytes on from where the mask starts. Each processor family gets its own
// variant (a plain one for any processor, SSE2 and AVX2 on x86); all give the same masks.
struct ScanKernels {
  const char* name;
  // For each of `groups` groups of 64 positions from `at`: in entry[g] the positions whose
  // eight longs at +0, +4, ..., +28 have a high byte of 1..127 and whose long at +32 is 0;
  // in terminator[g] the positions that may start "VS_V" in UTF-16LE, that is the bytes
  // 'V', 0, any, 0, any, 0, 'V', 0 (the two middle letters are checked by the caller).
  // Reads at[0] to at[64 * groups + 63].
  void (*entryMasks)(const std::uint8_t* at, std::size_t groups, std::uint64_t* entry,
                     std::uint64_t* terminator);
  // The positions where the little-endian 16-bit word equals `value`. Reads at[0] to
  // at[64 * groups].
  void (*wordMasks)(const std::uint8_t* at, std::size_t groups, std::uint16_t value,
                    std::uint64_t* out);
  // The same for a 32-bit long. Reads at[0] to at[64 * groups + 2].
  void (*longMasks)(const std::uint8_t* at, std::size_t groups, std::uint32_t value,
                    std::uint64_t* out);
};

// How many bytes past its last group of positions each kernel reads.
constexpr std::size_t kEntryReadAhead = 64;
constexpr std::size_t kWordReadAhead = 1;
constexpr std::size_t kLongReadAhead = 3;

// Every variant this processor can run, the plain one first.
std::span<const ScanKernels> AvailableScanKernels();
// The fastest of them, chosen once.
const ScanKernels& BestScanKernels();

}  // namespace gau
