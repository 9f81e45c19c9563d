#pragma once

#include <cstdint>
#include <vector>

#include "tintgau/rules/patch_report.h"
#include "tintgau/rules/tint_options.h"

namespace gau::test {

// A plain position-by-position run of the four passes, read by read, kept as the oracle that
// the real run must match. Slow on purpose: no search, no blocks, no padding tricks.
PatchReport ReferenceRun(std::vector<std::uint8_t>& file, const TintOptions& options);

}  // namespace gau::test
