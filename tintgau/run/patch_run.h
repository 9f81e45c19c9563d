// A tint run on one file or several, dry or writing, and what a caller may add to it.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "shared/file/file_system.h"
#include "shared/undo/held_folders.h"
#include "shared/undo/recovery.h"
#include "shared/undo/run_point.h"
#include "tintgau/rules/tint_options.h"
#include "tintgau/run/patch_report.h"

namespace gau {

enum class RunMode {
  kWrite,   // patch the file in place
  kDryRun,  // compute the same report; the file is only read
};

// What the caller of a run may add to it. Everything is optional.
struct RunControl {
  // Asked once, just before the write-back: true ends the run with the file unchanged
  // (kInterrupted). The write-back itself always runs to its end or is undone.
  std::function<bool()> stopRequested;
  // For PatchRun: when set, the file's original bytes are copied there, and flushed, before
  // its first change. An existing copy of the same length is kept (the first original); one
  // of another length is another version's, and the run refuses (kBackupFailed).
  std::filesystem::path backupPath;
  // Where a backup cannot be made (no room for it, another version's original in the way),
  // the run goes ahead without it and its report says why (noBackup) instead of refusing.
  bool backupOptional = false;
  // Called at each RunPoint (shared/undo/run_point.h); tests pause or act there as another
  // program would. In a PatchRuns over several files, kScannedReadOnly and kRead are called
  // for each file, and they and kBetweenCalls may be called from several threads at once.
  std::function<void(RunPoint)> at;
  // Where the file lives; the operating system's file system when null.
  FileSystem* files = nullptr;
  // For PatchRuns: called with each file's place among the requests and its report once the
  // file is read and scanned (or refused), before anything is written, on the threads of the
  // run, so that what a caller adds about each file is looked up on several threads. May be
  // called from several threads at once.
  std::function<void(std::size_t, const PatchReport&)> prepared;
  // For a writing command of several PatchRuns: its folders, held for the whole command, so
  // that another command started with it never tints a file this one has done (HeldFolders).
  HeldFolders* folders = nullptr;
};

// One tint run over one existing instrument file. A missing file is never created. A
// writing run reads and scans the file first and opens it for writing only when it has words
// to write (or an undo journal beside it to undo first), so that a file it leaves as it is
// needs no right to change it. From that open on it holds the file's run lock, first
// finishes what an interrupted run left (recovery.h), writes only into the file it scanned,
// as it scanned it, and ends with the file either exactly as it was or fully patched and on
// the disk, whatever ends it; the report says which.
PatchReport PatchRun(const std::filesystem::path& fileName, const TintOptions& options,
                     RunMode mode = RunMode::kWrite, const RunControl& control = {});

// One file of several runs made together, and where its backup goes (none when empty).
struct RunRequest {
  std::filesystem::path file;
  std::filesystem::path backup;
  // The folder that holds `file` as a listing found it: the run refuses it (kCannotOpen) when
  // the name leads through another since (a folder swapped for a link).
  std::optional<FileIdentity> folder;
  RecoveryOptions recovery;
};

// The runs of PatchRun over several files at once, a report for each in their order: each
// one all or nothing as PatchRun is, but sharing each flush of the write-back, so that the
// disk is waited for a few times for all of them rather than a few times for each. All the
// files are open, and those with words to write held in memory, together meanwhile; they are
// opened, read and scanned on several threads where the file system serves them. Of the
// same file named twice, one run holds it and the other is refused as in use by another run.
std::vector<PatchReport> PatchRuns(std::span<const RunRequest> requests, const TintOptions& options,
                                   RunMode mode = RunMode::kWrite, const RunControl& control = {});

}  // namespace gau
