// The fast form of a tint run's passes over a padded image, and how they are shared out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "tintgau/rules/scan_report.h"
#include "tintgau/rules/tint_options.h"
#include "tintgau/scan/scan_kernels.h"

namespace gau {

// The passes read at most this many bytes past the file's end; an image carries that many
// zero bytes after the file's bytes, so that those reads need no bounds check.
constexpr std::size_t kScanPadding = 64;

// How the passes over one file are shared out: the entry scan over `parts` stretches of the
// file, and the regions in as many groups of about the same size, each part on a thread of
// its own (`onThreads`) or one after the other on the caller's.
struct ScanShares {
  std::size_t parts = 1;
  bool onThreads = true;
};

// Files from this length on are scanned in parts, one for every kBytesPerScanPart bytes, as
// many as PartsAtMost allows: a thread's start costs more than it saves on smaller files.
// Their pages are then mapped as the parts first read them, each part its own, rather than
// all at once by the thread that maps the file.
constexpr std::int64_t kLeastSharedScanLength = std::int64_t{8} << 20;
constexpr std::int64_t kBytesPerScanPart = std::int64_t{2} << 20;

// The shares for a file of `length` bytes, by the rule above; one part where there are no
// threads.
ScanShares SharesFor(std::int64_t length);

// The four passes as RunPlainPasses defines them, with the same report: `image` holds the
// file's `length` bytes followed by at least kScanPadding zero bytes, and is only read; the
// report's words laid over it in order give the bytes the plain form leaves, whatever the
// shares, the write guard's choice included. The tight loops run on 64 positions at a time through
// `kernels`.
ScanReport RunFastPasses(std::span<const std::uint8_t> image, std::int32_t length,
                         const TintOptions& options, const ScanKernels& kernels = BestScanKernels(),
                         const ScanShares& shares = {});

}  // namespace gau
