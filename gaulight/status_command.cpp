// `gaulight status`: each file's marker, entries and anchors as a dry run finds them, the
// pink mark of the words a run would patch, its journal, its backup, whether it is in use,
// what would refuse a tint run that has words to write, and gps.gau's backlight word. Read
// only: no lock is taken, nothing is recovered, nothing is opened for writing on Linux.
#include "gaulight/status_command.h"

#include <map>
#include <nlohmann/json.hpp>

#include "gaulight/name_json.h"
#include "gaulight/output.h"
#include "gaulight/progress.h"
#include "gaulight/report_format.h"
#include "gaulight/tint_command.h"
#include "gaulight/walk.h"
#include "shared/file/directory.h"
#include "shared/file/instrument_file.h"
#include "shared/format/gps_format.h"
#include "shared/undo/undo_journal.h"
#include "tintgau/rules/write_guard.h"
#include "tintgau/run/backup.h"
#include "tintgau/run/failure_text.h"
#include "tintgau/run/patch_run.h"

namespace gau {

namespace {

struct FileStatus {
  PatchReport scan;  // a dry run's
  int pinkMarked = 0;
  int notPinkMarked = 0;
  bool journal = false;
  std::filesystem::path backupPath;
  bool backup = false;
  bool backupSameLength = false;
  bool inUseKnown = false;
  bool inUse = false;
  bool locked = false;  // another run holds the run lock
  // Why tint would be refused the file where it has words to patch or a journal to undo:
  // its rights or its folder's, or on Windows a program that holds it.
  FileError refused;
  bool gps = false;
  bool gpsWordThere = false;
  std::uint16_t gpsWord = 0;
  std::uintmax_t length = 0;
};

// What status adds to a file's dry run, each looked up once: the run itself has told
// whether a journal waits, and `length` is the file's as the batch found it.
FileStatus StatusOf(const std::filesystem::path& file, const PatchReport& scan,
                    std::uintmax_t length, const RunLocks& locks) {
  FileStatus s;
  for (const WordWrite& w : scan.matchedWords) {
    (HasPinkMark(w.oldWord) ? s.pinkMarked : s.notPinkMarked) += 1;
  }
  s.journal = scan.undoPending;
  s.length = length;
  std::error_code ec;
  s.backupPath = BackupPathOf(file);
  s.backup = std::filesystem::exists(std::filesystem::symlink_status(s.backupPath, ec));
  s.backupSameLength =
      s.backup && !ec && std::filesystem::file_size(s.backupPath, ec) == s.length && !ec;
  s.locked = scan.outcome == RunOutcome::kInUse || locks.HeldOn(NativeFileSystem(), file);
  s.inUse = s.locked || scan.heldBy;
  s.inUseKnown = locks.known() || scan.outcome == RunOutcome::kInUse || scan.heldBy;
  if (s.pinkMarked + s.notPinkMarked > 0 || s.journal) {
    s.refused = WriteRefusal(file);
    if (s.refused.kind == FileErrorKind::kInUse) {
      s.inUse = true;
      s.inUseKnown = true;
    }
  }
  s.gps = EqualsIgnoringCase(file.filename(), kBacklightFileName);
  if (s.gps) {
    InstrumentFile gps;
    s.gpsWordThere =
        InstrumentFile::Open(file, Access::kReadOnly, Creation::kMustExist, gps).ok() &&
        gps.Length() >= OffsetOf(kBacklightPosition) + 2;
    s.gpsWord = s.gpsWordThere ? static_cast<std::uint16_t>(gps.ReadWord(kBacklightPosition)) : 0;
  }
  return s;
}

std::string BacklightSetting(std::uint16_t word) {
  const auto* row = RowOfValue(kBacklightWords, static_cast<BacklightWord>(word));
  return row != nullptr ? std::string(row->name) : "other";
}

// What becomes of the undo journal beside the file: a run that holds the lock is still going,
// and its journal goes when it ends; otherwise the next writing run's decision on it.
std::string_view JournalNext(const FileStatus& s) {
  if (s.locked) {
    return "in progress";
  }
  switch (s.scan.pendingRecovery.outcome) {
    case RecoveryOutcome::kUndone:
      return "undo";
    case RecoveryOutcome::kDiscarded:
      return "remove";
    case RecoveryOutcome::kMismatch:
    case RecoveryOutcome::kDamaged:
      return "refuse";
    case RecoveryOutcome::kFailed:
      return "fail";
    case RecoveryOutcome::kNothing:
      break;
  }
  return "none";  // gone since it was seen
}

std::string JournalText(const FileStatus& s) {
  const std::string_view next = JournalNext(s);
  const std::string& why = s.scan.pendingRecovery.reason;
  return next == "in progress" ? "a run in progress (its undo journal is there until it ends)"
         : next == "undo"   ? "an interrupted run's journal waits: the next writing run undoes it"
         : next == "remove" ? "an interrupted run's unfinished journal waits: the next writing "
                              "run removes it"
         : next == "refuse" ? "an undo journal that the next writing run refuses: " + why
         : next == "fail"   ? "an undo journal that the next writing run cannot use: " + why
                            : "its undo journal has gone since it was seen";
}

std::string StatusText(const std::filesystem::path& file, const FileStatus& s) {
  const PatchReport& r = s.scan;
  std::string line = DisplayName(file) + ": ";
  if (r.markerPos == 0) {
    line += RowOf(r.outcome).words;
  } else {
    line += FindingsText(r);
    if (r.outcome == RunOutcome::kTableFull || r.outcome == RunOutcome::kTooFewEntries) {
      line += ": " + std::string(RowOf(r.outcome).words);
    } else {
      line += ", " + CountOf(s.pinkMarked + s.notPinkMarked, "word", "words") +
              " to patch: " + std::to_string(s.pinkMarked) + " with the pink mark, " +
              std::to_string(s.notPinkMarked) + " without";
      if (const std::string alone = LeftAloneText(r); !alone.empty()) {
        line += "; " + alone;
      }
    }
  }
  if (s.gps) {
    line += s.gpsWordThere
                ? "; backlight word at " + std::to_string(kBacklightPosition) + ": " +
                      BacklightSetting(s.gpsWord) + " (" + HexWord(s.gpsWord) + ")"
                : "; no backlight word (the file has " + std::to_string(s.length) + " bytes)";
  }
  const std::string backup = DisplayName(s.backupPath.filename());
  line += !s.backup            ? "; no backup"
          : s.backupSameLength ? "; backup " + backup + " of the file's length"
                               : "; backup " + backup + " of another length";
  if (s.journal) {
    line += "; " + JournalText(s);
  }
  if (!s.refused.ok()) {
    line += "; tint refuses it: " + s.refused.reason;
  }
  // Another run's lock is the more telling: that run holds the file open too.
  if (s.locked) {
    line += "; in use by another run or program";
  } else if (s.scan.heldBy) {
    line += "; " + HeldByText(*s.scan.heldBy);
  }
  return line + "\n";
}

void WriteStatusJson(const std::filesystem::path& file, const FileStatus& s) {
  const PatchReport& r = s.scan;
  nlohmann::ordered_json j;
  j["version"] = kJsonVersion;
  j["file"] = NameJson(file);
  j["outcome"] = std::string(JsonOutcome(r.outcome, true));
  j["marker"] =
      r.markerPos == 0 ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(r.markerPos);
  j["entries"] = r.entryCount;
  j["anchors"] = r.anchorsFound;
  j["toPatch"] = s.pinkMarked + s.notPinkMarked;
  j["pinkMarked"] = s.pinkMarked;
  j["notPinkMarked"] = s.notPinkMarked;
  if (!r.leftAlone.empty()) {
    std::map<WordPlace, int> where;
    for (const LeftAloneWord& w : r.leftAlone) {
      ++where[w.place];
    }
    nlohmann::ordered_json alone = nlohmann::ordered_json::array();
    for (const auto& [place, n] : where) {
      alone.push_back({{"where", std::string(PlaceText(place))}, {"words", n}});
    }
    j["leftAlone"] = alone;
  }
  j["journalPending"] = s.journal;
  if (s.journal) {
    const std::string_view next = JournalNext(s);
    j["journal"] = {{"next", std::string(next)},
                    {"reason", next == "refuse" || next == "fail"
                                   ? nlohmann::ordered_json(s.scan.pendingRecovery.reason)
                                   : nlohmann::ordered_json(nullptr)}};
  }
  j["backup"] = {{"name", NameJson(s.backupPath)},
                 {"exists", s.backup},
                 {"sameLength", s.backup ? nlohmann::ordered_json(s.backupSameLength)
                                         : nlohmann::ordered_json(nullptr)}};
  j["inUse"] = s.inUseKnown ? nlohmann::ordered_json(s.inUse) : nlohmann::ordered_json(nullptr);
  if (!s.refused.ok()) {
    j["tintRefused"] = s.refused.reason;
  }
  if (s.scan.heldBy) {
    j["heldBy"] = {{"program", s.scan.heldBy->program}, {"process", s.scan.heldBy->process}};
  }
  if (s.gps) {
    j["backlight"] = s.gpsWordThere
                         ? nlohmann::ordered_json{{"word", HexWord(s.gpsWord)},
                                                  {"setting", BacklightSetting(s.gpsWord)}}
                         : nlohmann::ordered_json(nullptr);
  }
  WriteData(j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n");
}

}  // namespace

int RunStatusCommand(const StatusCommandOptions& options) {
  const TintOptions& tint = options.tint;
  std::vector<std::string> places = options.places;
  if (places.empty()) {
    places.push_back(".");
  }
  const NamedFiles named = FilesNamed(places, options.recursive);
  int status = named.failed ? 1 : 0;
  const RunLocks locks = RunLocks::Read();
  Progress progress(named.files.size());
  // The files in batches as a tint run takes them: their dry runs, and what status adds to
  // each on the threads that ran them; then the reports in the files' order.
  std::vector<RunRequest> requests;
  std::vector<std::uintmax_t> lengths;
  std::uintmax_t bytesTogether = 0;
  std::size_t done = 0;
  const auto runTogether = [&] {
    if (requests.empty()) {
      return;
    }
    progress.Update(done, requests.front().file.parent_path());
    std::vector<FileStatus> found(requests.size());
    RunControl control;
    control.prepared = [&](std::size_t i, const PatchReport& scan) {
      found[i] = StatusOf(requests[i].file, scan, lengths[i], locks);
    };
    std::vector<PatchReport> reports = PatchRuns(requests, tint, RunMode::kDryRun, control);
    for (std::size_t i = 0; i < requests.size(); ++i) {
      found[i].scan = std::move(reports[i]);
    }
    for (std::size_t i = 0; i < requests.size(); ++i) {
      const std::filesystem::path& file = requests[i].file;
      const FileStatus& s = found[i];
      if (s.refused.kind == FileErrorKind::kNoPermission) {
        NoteRefusedRights(file);
      }
      if (IsFailure(s.scan.outcome) && s.scan.outcome != RunOutcome::kTableFull &&
          s.scan.outcome != RunOutcome::kAllLeftAlone && s.scan.outcome != RunOutcome::kInUse) {
        WriteErr(DisplayName(file) + ": " + FailureText(s.scan) + "\n");
        status = 1;
      } else if (options.json) {
        WriteStatusJson(file, s);
      } else {
        WriteOut(StatusText(file, s));
      }
    }
    done += requests.size();
    requests.clear();
    lengths.clear();
    bytesTogether = 0;
  };
  for (std::size_t i = 0; i < named.files.size(); ++i) {
    const std::filesystem::path& file = named.files[i];
    std::error_code ec;
    if (!named.inFolder[i] && !std::filesystem::exists(std::filesystem::symlink_status(file, ec))) {
      runTogether();  // the reports stay in the files' order
      WriteErr(DisplayName(file) + ": no such file or folder\n");
      status = 1;
      continue;
    }
    std::uintmax_t length = std::filesystem::file_size(file, ec);
    length = ec ? 0 : length;
    if (!requests.empty() && bytesTogether + length > kBytesTogether) {
      runTogether();
    }
    bytesTogether += length;
    requests.push_back({.file = file, .backup = {}, .folder = named.folders[i], .recovery = {}});
    lengths.push_back(length);
    if (requests.size() == kFilesTogether) {
      runTogether();
    }
  }
  runTogether();
  return FinishOutput() ? status : 1;
}

}  // namespace gau
