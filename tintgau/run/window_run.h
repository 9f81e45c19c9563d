// What a window does around a tint run it is asked for: the run, with the file's first
// original kept as its backup, then what it tells the user and whether it beeps. Both tintgau
// windows show what this says.
#pragma once

#include <filesystem>
#include <functional>
#include <set>
#include <string>

#include "tintgau/rules/tint_options.h"
#include "tintgau/run/patch_report.h"
#include "tintgau/run/patch_run.h"

namespace gau {

struct WindowRun {
  PatchReport report;
  // To tell first, or empty: an interrupted run undone, and then what this run did.
  std::string information;
  // What went wrong, or empty: the run failed (after an interrupted run was undone, that
  // too), or it went ahead without a backup.
  std::string warning;
  bool beep = false;  // the run ran its passes (on a file without a marker too)
  // The run was refused for the user's rights: what to ask before starting the program again
  // as administrator, or empty.
  std::string administratorQuestion;
  std::string note;  // to tell after the run, or empty: the file's VirtualStore copy
};

// The files (as the directory holds their names) that a window has told that no backup of
// them could be kept, so that it tells that once for each.
using NoBackupTold = std::set<std::filesystem::path>;

// What a window shows of the run on `fileName` (as the directory holds it) with `options`
// that ended with `report`. A run that went ahead without its backup is told of, unless
// `told` holds the file; then `told` holds it.
WindowRun AfterRun(const std::filesystem::path& fileName, const TintOptions& options,
                   PatchReport report, NoBackupTold* told = nullptr);

// A writing tint run on a file with a caller's control, as PatchRun makes it.
using WindowPatch = std::function<PatchReport(
    const std::filesystem::path& file, const TintOptions& options, const RunControl& control)>;

// The run a window asks for on `fileName` of `directory`, and what it shows of it. Before its
// first change the file is kept as it was in its backup (BackupPathOf), which later runs keep;
// where none can be made the run goes ahead without it. `patch` makes the run (PatchRun when
// empty).
WindowRun RunFromWindow(const std::filesystem::path& directory,
                        const std::filesystem::path& fileName, const TintOptions& options,
                        NoBackupTold& told, const WindowPatch& patch = {});

}  // namespace gau
