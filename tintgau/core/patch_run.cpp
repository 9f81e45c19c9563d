#include "tintgau/core/patch_run.h"

#include <vector>

#include "shared/byte_order.h"
#include "shared/instrument_file.h"
#include "tintgau/core/patch_load.h"

namespace gau {

namespace {

PatchReport Refused(RunOutcome outcome, std::string reason) {
  PatchReport report;
  report.outcome = outcome;
  report.reason = std::move(reason);
  return report;
}

RunOutcome OutcomeOfOpenError(const FileError& e) {
  switch (e.kind) {
    case FileErrorKind::kNotRegularFile:
      return RunOutcome::kNotRegularFile;
    case FileErrorKind::kTooLarge:
      return RunOutcome::kTooLarge;
    default:
      return RunOutcome::kCannotOpen;
  }
}

// Writes the run's words to disk in the order the run made them. When one fails, the
// words already written get their old values back, newest first, so the file is as before;
// the failed word itself is among them, as a failed write may have landed in part.
FileError WriteBack(InstrumentFile& file, const std::vector<WordWrite>& writes, bool& partly) {
  for (std::size_t i = 0; i < writes.size(); ++i) {
    if (writes[i].newWord == writes[i].oldWord) {
      continue;  // the bytes on disk already read so
    }
    if (FileError e = file.WriteWord(writes[i].position, writes[i].newWord); !e.ok()) {
      for (std::size_t k = i + 1; k-- > 0;) {
        // The failed word may fail again where it was never changed; only earlier ones count.
        if (!file.WriteWord(writes[k].position, writes[k].oldWord).ok() && k != i) {
          partly = true;
          break;
        }
      }
      return e;
    }
  }
  return {};
}

}  // namespace

PatchReport PatchRun(const std::filesystem::path& fileName, const TintOptions& options,
                     RunMode mode, const RunControl& control) {
  InstrumentFile file;
  const Access access = mode == RunMode::kWrite ? Access::kReadWrite : Access::kReadOnly;
  if (FileError e = InstrumentFile::Open(fileName, access, Creation::kMustExist, file); !e.ok()) {
    return Refused(OutcomeOfOpenError(e), e.reason);
  }
  if (file.Length() > kMaxFileLength) {
    return Refused(RunOutcome::kTooLarge, "larger than 2 GiB, more than the tools can address");
  }

  // The file's bytes stay in `image` until the run ends; CopyPatched (patch_scan.h) lays the
  // listed words over them, for writing runs of nearby words in one call.
  FileImage image;
  PatchReport report;
  if (FileError e = LoadAndPatch(file, options, ImageWrites::kList, image, report); !e.ok()) {
    const bool changed = e.kind == FileErrorKind::kChanged;
    return Refused(changed ? RunOutcome::kChanged : RunOutcome::kCannotOpen, e.reason);
  }
  if (mode == RunMode::kDryRun || report.writes.empty()) {
    return report;
  }
  if (control.onPhase) {
    control.onPhase(RunPhase::kBeforeWriteBack);
  }
  FileError written = WriteBack(file, report.writes, report.partlyWritten);
  FileError closed = file.Close();
  if (!written.ok() || !closed.ok()) {
    report.outcome = RunOutcome::kWriteFailed;
    report.reason = !written.ok() ? written.reason : closed.reason;
  }
  return report;
}

}  // namespace gau
