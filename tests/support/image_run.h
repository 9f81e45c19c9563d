// The plain and the fast passes over a file's bytes in memory, side by side, for the tests.
#pragma once

#include <cstdint>
#include <vector>

#include "tintgau/rules/scan_report.h"
#include "tintgau/rules/tint_options.h"
#include "tintgau/scan/fast_passes.h"
#include "tintgau/scan/scan_kernels.h"

namespace gau::test {

struct ImageRun {
  ScanReport report;
  std::vector<std::uint8_t> bytes;  // the file's bytes after the run
  bool operator==(const ImageRun&) const = default;
};

// The passes in plain form over a copy of `bytes`: the definition.
ImageRun RunPlain(const std::vector<std::uint8_t>& bytes, const TintOptions& options);
// The fast form with one kernel variant, over a padded copy as a run makes it.
ImageRun RunFast(const std::vector<std::uint8_t>& bytes, const TintOptions& options,
                 const ScanKernels& kernels, const ScanShares& shares = {});

TintOptions Options(ColorMode color, DigitsMode digits);

}  // namespace gau::test
