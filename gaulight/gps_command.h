// `gaulight gps`: its options and its run.
#pragma once

#include <string>

namespace gau {

struct GpsCommandOptions {
  std::string word;
  std::string dir = ".";
};

int RunGpsCommand(const GpsCommandOptions& options);

}  // namespace gau
