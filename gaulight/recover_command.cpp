// `gaulight recover`: finishes what interrupted runs left in the files and folders named.
#include "gaulight/recover_command.h"

#include <system_error>

#include "gaulight/output.h"
#include "shared/file/directory.h"
#include "shared/undo/recovery.h"
#include "shared/undo/undo_journal.h"

namespace gau {

namespace {

// The files of a folder that have an undo journal beside them, by the journals' names; and
// how many instrument files it holds.
std::vector<std::filesystem::path> FilesWithJournals(const std::filesystem::path& dir,
                                                     std::size_t& instruments, std::string& error) {
  std::vector<std::filesystem::path> files;
  std::error_code ec;
  std::filesystem::directory_iterator it(dir, ec);
  for (const std::filesystem::directory_iterator end; !ec && it != end; it.increment(ec)) {
    const std::filesystem::path name = it->path().filename();
    if (EndsWithIgnoringCase(name, ".undo")) {
      std::filesystem::path file = it->path();
      files.push_back(file.replace_extension());
    } else if (EndsWithIgnoringCase(name, ".gau")) {
      ++instruments;
    }
  }
  if (ec) {
    error = ec.message();
  }
  std::sort(files.begin(), files.end());
  return files;
}

// Reports one file; false when it is not whole.
bool Recover(const std::filesystem::path& file) {
  std::error_code ec;
  std::filesystem::path journal = file;
  journal += ".undo";
  if (!std::filesystem::exists(std::filesystem::symlink_status(file, ec)) &&
      !std::filesystem::exists(std::filesystem::symlink_status(journal, ec))) {
    WriteErr(DisplayName(file) + ": no such file or folder\n");
    return false;
  }
  const Recovery recovery = RecoverInterruptedWrite(NativeFileSystem(), LinkTarget(file));
  const std::string name = DisplayName(file) + ": ";
  if (!recovery.ok()) {
    WriteErr(name + recovery.reason + "\n");
    return false;
  }
  WriteOut(name +
           (recovery.outcome == RecoveryOutcome::kNothing
                ? std::string("nothing to undo: no undo journal beside it")
                : DescribeRecovery(recovery)) +
           "\n");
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
      whole = Recover(path) && whole;
      continue;
    }
    std::string error;
    std::size_t instruments = 0;
    const std::vector<std::filesystem::path> files = FilesWithJournals(path, instruments, error);
    if (!error.empty()) {
      WriteErr(DisplayName(path) + ": cannot be listed: " + error + "\n");
      whole = false;
    } else if (files.empty()) {
      WriteOut(DisplayName(path) + ": no interrupted run to undo; no undo journal in it (" +
               std::to_string(instruments) +
               (instruments == 1 ? " instrument file)\n" : " instrument files)\n"));
    }
    for (const std::filesystem::path& file : files) {
      whole = Recover(file) && whole;
    }
  }
  return FinishOutput() && whole ? 0 : 1;
}

}  // namespace gau
