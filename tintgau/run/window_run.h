// What a window does around a tint run it is asked for: the run, with the file's first
// original kept as its backup, then what it tells the user and whether it beeps. Both tintgau
// windows show what this says.
#pragma once

#include <filesystem>
#include <functional>
#include <set>
#include <string>

#include "shared/file/action_messages.h"
#include "tintgau/rules/tint_options.h"
#include "tintgau/run/patch_report.h"
#include "tintgau/run/patch_run.h"

namespace gau {

struct WindowRun {
  PatchReport report;
  ActionMessages messages;
  bool beep = false;  // the run ran its passes (on a file without a marker too)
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

// The warning of a window whose folder cannot be listed, for `error` (as the listing gives it).
std::string ListingWarning(const std::filesystem::path& directory, const std::string& error);

}  // namespace gau
