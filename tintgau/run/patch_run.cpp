#include "tintgau/run/patch_run.h"

#include <functional>
#include <vector>

#include "shared/file/directory.h"
#include "shared/file/instrument_file.h"
#include "tintgau/run/backup_copy.h"
#include "tintgau/run/patch_load.h"
#include "tintgau/run/write_back.h"

namespace gau {

namespace {

PatchReport Refused(RunOutcome outcome, std::string reason) {
  PatchReport report;
  report.outcome = outcome;
  report.reason = std::move(reason);
  return report;
}

RunOutcome OutcomeOf(const FileError& e) {
  switch (e.kind) {
    case FileErrorKind::kNotRegularFile:
      return RunOutcome::kNotRegularFile;
    case FileErrorKind::kTooLarge:
      return RunOutcome::kTooLarge;
    case FileErrorKind::kInUse:
      return RunOutcome::kInUse;
    case FileErrorKind::kChanged:
      return RunOutcome::kChanged;
    default:
      return RunOutcome::kCannotOpen;
  }
}

void Notify(const RunControl& control, RunPhase phase) {
  if (control.onPhase) {
    control.onPhase(phase);
  }
}

// Puts the words back where the write-back failed, and says so in the report.
void ReportFailedWriteBack(PatchReport& report, WriteBackResult result) {
  report.outcome = result.error.kind == FileErrorKind::kChanged ? RunOutcome::kChanged
                                                                : RunOutcome::kWriteFailed;
  report.reason = std::move(result.error.reason);
  report.partlyWritten = result.partlyWritten;
  report.leftChanged = std::move(result.leftChanged);
}

}  // namespace

PatchReport PatchRun(const std::filesystem::path& fileName, const TintOptions& options,
                     RunMode mode, const RunControl& control) {
  InstrumentFile file;
  const bool writing = mode == RunMode::kWrite;
  const Access access = writing ? Access::kReadWrite : Access::kReadOnly;
  if (FileError e = InstrumentFile::Open(fileName, access, Creation::kMustExist, file); !e.ok()) {
    return Refused(OutcomeOf(e), e.reason);
  }
  // Held until the file is closed: a second run on the file is refused, not interleaved.
  if (writing) {
    if (FileError e = file.Native().LockForRun(); !e.ok()) {
      return Refused(OutcomeOf(e), e.reason);
    }
  }
  FileStamp stamp;
  if (FileError e = file.Native().Stamp(stamp); !e.ok()) {
    return Refused(OutcomeOf(e), e.reason);
  }
  if (stamp.length > kMaxFileLength) {
    return Refused(RunOutcome::kTooLarge, std::to_string(stamp.length) +
                                              " bytes; the tools handle files of at most " +
                                              std::to_string(kMaxFileLength) + " bytes");
  }

  if (stamp.length != file.Length()) {
    return Refused(RunOutcome::kChanged, kChangedByOther);
  }

  // Started before the file is brought in, so that its members are awake when the passes
  // start; they stay for the write-back.
  WorkCrew crew(CrewHelpersFor(stamp.length));
  PatchReport report;
  WriteWay way = control.writeWay;
  {
    // The file's bytes stay in `image`, unpatched, only for the passes: the write-back works
    // from the listed words alone. A second mapping of the same pages beside it would count
    // them twice in the run's memory.
    FileImage image;
    if (FileError e = LoadAndPatch(file, options, ImageWrites::kList, image, report, crew);
        !e.ok()) {
      return Refused(OutcomeOf(e), e.reason);
    }
    if (way == WriteWay::kBest) {
      way = image.InLargePieces() ? WriteWay::kMapping : WriteWay::kCalls;
    }
  }
  crew.LetGoFrom(way == WriteWay::kCalls ? 2 : 1);  // the writers
  if (!writing || report.ChangedWords() == 0) {
    return report;
  }
  if (control.stopRequested && control.stopRequested()) {
    report.outcome = RunOutcome::kInterrupted;
    report.reason = "stopped before anything was written";
    return report;
  }
  Notify(control, RunPhase::kBeforeWriteBack);

  if (!control.backupPath.empty()) {
    const FileError e =
        CopyOriginal(file.Native(), stamp.length, control.backupPath, report.backupMade);
    if (!e.ok()) {
      report.outcome = RunOutcome::kBackupFailed;
      report.reason =
          "cannot write " + DisplayName(control.backupPath.filename()) + ": " + e.reason;
      return report;
    }
  }

  // No call between writes unless someone listens: the writers take turns for each one.
  std::function<void()> betweenWrites;
  if (control.onPhase) {
    betweenWrites = [&control] { Notify(control, RunPhase::kBetweenWrites); };
  }
  WriteBackResult written =
      WriteBack(file.Native(), report.writes, stamp, betweenWrites, crew, way);
  const FileError closed = file.Close();
  if (!written.error.ok()) {
    ReportFailedWriteBack(report, std::move(written));
  } else if (!closed.ok()) {
    // The words went out, but the system could not confirm them.
    report.outcome = RunOutcome::kWriteFailed;
    report.reason = closed.reason;
  }
  return report;
}

}  // namespace gau
