// What a window does around a tint run it is asked for: the run, then what it tells the user
// and whether it beeps. Both tintgau windows show what this says.
#pragma once

#include <filesystem>
#include <string>

#include "tintgau/rules/tint_options.h"
#include "tintgau/run/patch_report.h"

namespace gau {

struct WindowRun {
  PatchReport report;
  std::string information;  // to tell first, or empty: an interrupted run undone
  std::string warning;      // the run failed: what went wrong, or empty
  bool beep = false;        // the run ran its passes (on a file without a marker too)
  // The run was refused for the user's rights: what to ask before starting the program again
  // as administrator, or empty.
  std::string administratorQuestion;
  std::string note;  // to tell after the run, or empty: the file's VirtualStore copy
};

// What a window shows of the run on `fileName` (as the directory holds it) that ended with
// `report`.
WindowRun AfterRun(const std::filesystem::path& fileName, PatchReport report);

// The run a window asks for on `fileName` of `directory`, and what it shows of it.
WindowRun RunFromWindow(const std::filesystem::path& directory,
                        const std::filesystem::path& fileName, const TintOptions& options);

}  // namespace gau
