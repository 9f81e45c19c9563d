// `gaulight gps`: its options and its run.
#pragma once

#include <CLI/CLI.hpp>
#include <string>

namespace gau {

struct GpsCommandOptions {
  std::string word;
  std::string dir = ".";
};

CLI::App* SetupGpsCommand(CLI::App& app, GpsCommandOptions& options);
int RunGpsCommand(const GpsCommandOptions& options);

}  // namespace gau
