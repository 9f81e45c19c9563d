#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "tintgau/core/patch_report.h"
#include "tintgau/core/tint_options.h"

namespace gau {

// The scans read at most 35 bytes past a position; the copy carries this many zero bytes
// after the file's end so that those reads need no bounds check and read as zeros.
constexpr std::size_t kScanPadding = 64;

// The four passes over an in-memory copy of a file: `image` holds the file's `length`
// bytes followed by at least kScanPadding zero bytes. The copy is patched in place and
// the report lists every word written; the outcome is one of kPatched, kNoMarker,
// kTooFewEntries or kTableFull (in which case nothing is written).
PatchReport PatchImage(std::span<std::uint8_t> image, std::int32_t length,
                       const TintOptions& options);

}  // namespace gau
