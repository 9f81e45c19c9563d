// `gaulight recover`: finishes what interrupted runs left in the files and folders named.
#include "gaulight/recover_command.h"

#include <algorithm>
#include <system_error>

#include "gaulight/output.h"
#include "gaulight/walk.h"
#include "shared/file/directory.h"
#include "shared/file/virtual_store.h"
#include "shared/undo/recovery.h"
#include "shared/undo/undo_journal.h"
#include "tintgau/run/journal_fit.h"

namespace gau {

namespace {

// What a folder's walk looked at.
struct Looked {
  std::size_t folders = 0;      // below the one named
  std::size_t subfolders = 0;   // directly inside it, when they are not walked
  std::size_t instruments = 0;  // instrument files
  std::size_t journals = 0;
};

// The files of the folder `dir` that have an undo journal beside them, by the journals'
// names, from its entries; and what else it holds.
std::vector<std::filesystem::path> FilesWithJournals(const std::filesystem::path& dir,
                                                     const std::vector<FolderEntry>& entries,
                                                     Looked& looked) {
  std::vector<std::filesystem::path> files;
  for (const FolderEntry& entry : entries) {
    if (EndsWithIgnoringCase(entry.name, ".undo")) {
      std::filesystem::path file = dir / entry.name;
      file.replace_extension();
      // Only journals beside the files runs write; any other is no run's.
      if (EndsWithIgnoringCase(file, ".gau")) {
        files.push_back(file);
      }
    } else if (EndsWithIgnoringCase(entry.name, ".gau")) {
      ++looked.instruments;
    } else if (entry.kind == FolderEntry::Kind::kFolder) {
      ++looked.subfolders;
    }
  }
  std::sort(files.begin(), files.end());
  return files;
}

// Reports one file, in the folder a listing found where `folder` is given; false when it is
// not whole.
bool Recover(const std::filesystem::path& file, bool force,
             const std::optional<FileIdentity>& folder) {
  std::error_code ec;
  std::filesystem::path journal = file;
  journal += ".undo";
  if (!std::filesystem::exists(std::filesystem::symlink_status(file, ec)) &&
      !std::filesystem::exists(std::filesystem::symlink_status(journal, ec))) {
    WriteErr(DisplayName(file) + ": no such file or folder\n");
    return false;
  }
  if (!EndsWithIgnoringCase(LinkTarget(file), ".gau")) {
    WriteErr(DisplayName(file) +
             ": not an instrument file (\".gau\"); an undo journal beside it is left alone\n");
    return false;
  }
  RecoveryOptions options = CheckedRecovery(force);
  options.folder = folder;
  const Recovery recovery = RecoverInterruptedWrite(NativeFileSystem(), file, options);
  const std::string name = DisplayName(file) + ": ";
  if (!recovery.ok()) {
    WriteErr(name + recovery.reason + "\n");
    // Recovery words its failures itself; one refused for rights carries the file layer's.
    if (recovery.reason.find(kNoPermissionInFolder) != std::string::npos) {
      NoteRefusedRights(file);
    }
    return false;
  }
  WriteOut(name +
           (recovery.outcome == RecoveryOutcome::kNothing
                ? std::string("nothing to undo: no undo journal beside it")
                : DescribeRecovery(recovery)) +
           "\n");
  if (recovery.outcome == RecoveryOutcome::kUndone) {
    if (const std::filesystem::path copy = FindVirtualStoreCopy(LinkTarget(file)); !copy.empty()) {
      WriteOut(name + VirtualStoreNote(copy) + "\n");
    }
  }
  return true;
}

}  // namespace

int RunRecoverCommand(const RecoverCommandOptions& options) {
  std::vector<std::string> places = options.places;
  if (places.empty()) {
    places.push_back(".");
  }
  bool whole = true;
  for (const std::string& place : places) {
    const std::filesystem::path path = PathFromArgument(place);
    std::error_code ec;
    if (!std::filesystem::is_directory(path, ec)) {
      whole = Recover(path, options.force, {}) && whole;
      continue;
    }
    Looked looked;
    const auto failed = [&whole](const std::filesystem::path& dir, const std::string& why) {
      WriteErr(DisplayName(dir) + ": cannot be listed: " + why + "\n");
      whole = false;
    };
    std::size_t visited = 0;
    ForEachFolder(
        path, options.recursive,
        [&](const std::filesystem::path& dir, const FileIdentity& identity,
            const std::vector<FolderEntry>& entries) {
          const std::vector<std::filesystem::path> files = FilesWithJournals(dir, entries, looked);
          ++visited;
          looked.journals += files.size();
          for (const std::filesystem::path& file : files) {
            whole = Recover(file, options.force, identity) && whole;
          }
        },
        NoteLinkNotFollowed, failed);
    if (looked.journals == 0) {
      // What was looked at, so that a folder below is not taken as looked into.
      const std::string where =
          options.recursive
              ? "in it or the " + CountOf(visited - 1, "folder", "folders") + " below it"
              : "in it";
      const std::string unwalked = !options.recursive && looked.subfolders > 0
                                       ? "; " + CountOf(looked.subfolders, "folder", "folders") +
                                             " inside not looked into "
                                             "(-r does)"
                                       : "";
      WriteOut(DisplayName(path) + ": no interrupted run to undo; no undo journal " + where + " (" +
               CountOf(looked.instruments, "instrument file", "instrument files") + ")" + unwalked +
               "\n");
    }
  }
  return FinishOutput() && whole ? 0 : 1;
}

}  // namespace gau
