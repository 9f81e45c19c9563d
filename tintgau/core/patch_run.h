#pragma once

#include <filesystem>

#include "tintgau/core/patch_report.h"
#include "tintgau/core/tint_options.h"

namespace gau {

enum class RunMode {
  kWrite,   // patch the file in place
  kDryRun,  // compute the same report; the file is only read
};

// One tint run over one existing instrument file. A missing file is never created. On any
// failure the file is left exactly as it was.
PatchReport PatchRun(const std::filesystem::path& fileName, const TintOptions& options,
                     RunMode mode = RunMode::kWrite);

}  // namespace gau
