// `gaulight status`: each file's marker, entries and anchors as a dry run finds them, the
// pink mark of the words a run would patch, its journal, its backup, whether it is in use,
// and gps.gau's backlight word. Read only: no lock is taken, nothing is recovered.
#include "gaulight/status_command.h"

#include <fstream>
#include <map>
#include <nlohmann/json.hpp>

#include "gaulight/name_json.h"
#include "gaulight/output.h"
#include "gaulight/progress.h"
#include "gaulight/report_format.h"
#include "gaulight/tint_command.h"
#include "gaulight/walk.h"
#include "shared/file/directory.h"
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
  bool backup = false;
  bool backupSameLength = false;
  bool inUseKnown = false;
  bool inUse = false;
  bool locked = false;  // another run holds the run lock
  bool gps = false;
  bool gpsWordThere = false;
  std::uint16_t gpsWord = 0;
  std::uintmax_t length = 0;
};

FileStatus StatusOf(const std::filesystem::path& file, const TintOptions& options) {
  FileStatus s;
  s.scan = PatchRun(file, options, RunMode::kDryRun);
  for (const WordWrite& w : s.scan.matchedWords) {
    (w.oldWord >> 8 == 0x40 ? s.pinkMarked : s.notPinkMarked) += 1;
  }
  std::error_code ec;
  s.journal = std::filesystem::exists(std::filesystem::symlink_status(JournalPathOf(file), ec));
  s.length = std::filesystem::file_size(file, ec);
  const std::filesystem::path backup = BackupPathOf(file);
  s.backup = std::filesystem::exists(std::filesystem::symlink_status(backup, ec));
  s.backupSameLength = s.backup && !ec && std::filesystem::file_size(backup, ec) == s.length && !ec;
  s.locked = s.scan.outcome == RunOutcome::kInUse || RunLockHeld(file, s.inUseKnown);
  s.inUse = s.locked || s.scan.heldBy;
  s.inUseKnown = s.inUseKnown || s.scan.outcome == RunOutcome::kInUse || s.scan.heldBy;
  s.gps = EqualsIgnoringCase(file.filename(), kBacklightFileName);
  if (s.gps) {
    std::ifstream in(file, std::ios::binary);
    unsigned char bytes[2] = {0, 0};
    in.seekg(OffsetOf(kBacklightPosition));
    s.gpsWordThere = in.read(reinterpret_cast<char*>(bytes), 2).gcount() == 2;
    s.gpsWord = static_cast<std::uint16_t>(bytes[0] | bytes[1] << 8);
  }
  return s;
}

std::string BacklightSetting(std::uint16_t word) {
  switch (static_cast<BacklightWord>(word)) {
    case BacklightWord::None:
      return "none";
    case BacklightWord::Pink:
      return "pink";
    case BacklightWord::White:
      return "white";
  }
  return "other";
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
  const std::string backup = DisplayName(BackupPathOf(file).filename());
  line += !s.backup            ? "; no backup"
          : s.backupSameLength ? "; backup " + backup + " of the file's length"
                               : "; backup " + backup + " of another length";
  if (s.journal) {
    // A run that holds the lock is still going: its journal goes when it ends.
    line += s.locked ? "; a run in progress (its undo journal is there until it ends)"
                     : "; an interrupted run's journal waits: the next writing run undoes it";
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
  j["backup"] = {{"name", NameJson(BackupPathOf(file))},
                 {"exists", s.backup},
                 {"sameLength", s.backup ? nlohmann::ordered_json(s.backupSameLength)
                                         : nlohmann::ordered_json(nullptr)}};
  j["inUse"] = s.inUseKnown ? nlohmann::ordered_json(s.inUse) : nlohmann::ordered_json(nullptr);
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
  // The colour changes no element a run would patch.
  const TintOptions tint = ToTintOptions("pink", options.digits);
  std::vector<std::string> places = options.places;
  if (places.empty()) {
    places.push_back(".");
  }
  const NamedFiles named = FilesNamed(places, options.recursive);
  int status = named.failed ? 1 : 0;
  Progress progress(named.files.size());
  for (std::size_t i = 0; i < named.files.size(); ++i) {
    const std::filesystem::path& file = named.files[i];
    progress.Update(i, file.parent_path());
    std::error_code ec;
    if (!named.inFolder[i] && !std::filesystem::exists(std::filesystem::symlink_status(file, ec))) {
      WriteErr(DisplayName(file) + ": no such file or folder\n");
      status = 1;
      continue;
    }
    const FileStatus s = StatusOf(file, tint);
    if (IsFailure(s.scan.outcome) && s.scan.outcome != RunOutcome::kTableFull &&
        s.scan.outcome != RunOutcome::kAllLeftAlone && s.scan.outcome != RunOutcome::kInUse) {
      WriteErr(DisplayName(file) + ": " + FailureText(s.scan) + "\n");
      status = 1;
      continue;
    }
    if (options.json) {
      WriteStatusJson(file, s);
    } else {
      WriteOut(StatusText(file, s));
    }
  }
  return FinishOutput() ? status : 1;
}

}  // namespace gau
