// `gaulight gps`: its options and its run.
#pragma once

#include <string>

#include "shared/format/gps_format.h"

namespace gau {

struct GpsCommandOptions {
  BacklightWord word = BacklightWord::None;
  std::string dir = ".";
  bool quiet = false;

  bool operator==(const GpsCommandOptions&) const = default;
};

int RunGpsCommand(const GpsCommandOptions& options);

}  // namespace gau
