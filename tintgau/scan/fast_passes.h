#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "tintgau/rules/patch_report.h"
#include "tintgau/rules/tint_options.h"
#include "tintgau/scan/scan_kernels.h"

namespace gau {

// The passes read at most this many bytes past the file's end; an image carries that many
// zero bytes after the file's bytes, so that those reads need no bounds check.
constexpr std::size_t kScanPadding = 64;

// The four passes as RunPlainPasses defines them, with the same report: `image` holds the
// file's `length` bytes followed by at least kScanPadding zero bytes, and is only read; the
// report's words laid over it in order give the bytes the plain form leaves. The tight loops
// run on 64 positions at a time through `kernels`.
PatchReport RunFastPasses(std::span<const std::uint8_t> image, std::int32_t length,
                          const TintOptions& options,
                          const ScanKernels& kernels = BestScanKernels());

}  // namespace gau
