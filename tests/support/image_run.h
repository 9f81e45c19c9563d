#pragma once

#include <cstdint>
#include <vector>

#include "tintgau/rules/patch_report.h"
#include "tintgau/rules/tint_options.h"

namespace gau::test {

struct ImageRun {
  PatchReport report;
  std::vector<std::uint8_t> bytes;  // the file's bytes after the run
};

// The real run's passes over an in-memory copy of `bytes`.
ImageRun RunOnImage(const std::vector<std::uint8_t>& bytes, const TintOptions& options);

TintOptions Options(ColorMode color, DigitsMode digits);

}  // namespace gau::test
