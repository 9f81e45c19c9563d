#pragma once

#include <filesystem>
#include <functional>

#include "tintgau/rules/patch_report.h"
#include "tintgau/rules/tint_options.h"
#include "tintgau/run/write_back.h"

namespace gau {

enum class RunMode {
  kWrite,   // patch the file in place
  kDryRun,  // compute the same report; the file is only read
};

// The points of a writing run at which RunControl::onPhase is called.
enum class RunPhase {
  kBeforeWriteBack,  // the passes are done, nothing is written yet
  kBetweenWrites,    // after each write call (or stretch of stores) of the write-back
};

// What the caller of a run may add to it. Everything is optional.
struct RunControl {
  // Asked once, just before the write-back: true ends the run with the file unchanged
  // (kInterrupted). The write-back itself always runs to its end or is undone.
  std::function<bool()> stopRequested;
  // When set, the file's original bytes are copied there before its first change, unless
  // something of that name exists already (the first original is kept). A copy that
  // cannot be made stops the run with the file unchanged (kBackupFailed).
  std::filesystem::path backupPath;
  // Called at the points above; tests pause or act there as another program would.
  std::function<void(RunPhase)> onPhase;
  // How the words reach the file; tests take each way in turn.
  WriteWay writeWay = WriteWay::kBest;
};

// One tint run over one existing instrument file. A missing file is never created. A
// writing run holds the file's run lock throughout and ends with the file either exactly as
// it was or fully patched; the report says which.
PatchReport PatchRun(const std::filesystem::path& fileName, const TintOptions& options,
                     RunMode mode = RunMode::kWrite, const RunControl& control = {});

}  // namespace gau
