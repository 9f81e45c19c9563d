// The four passes of a tint run as they are defined, for the fast form to be tested against.
#pragma once

#include <cstdint>
#include <span>

#include "tintgau/rules/scan_report.h"
#include "tintgau/rules/tint_options.h"

namespace gau {

// The four passes of a tint run over a file's bytes, position by position and read by read,
// exactly as they are defined: the definition that the fast form (tintgau/scan) is tested
// against. Reads past the end yield zeros. The bytes are patched in place, each write seen
// by every later read; then the write guard (write_guard.h) keeps out of the file the words
// of a gauge DLL that lie where no lighting lives, and the bytes are left as the words it
// allows make them. The report lists every word written in the order written, and those left
// alone; its outcome is kPatched, kNoMarker, kTooFewEntries, kTableFull (nothing written) or
// kAllLeftAlone (nothing written).
ScanReport RunPlainPasses(std::span<std::uint8_t> file, const TintOptions& options);

}  // namespace gau
