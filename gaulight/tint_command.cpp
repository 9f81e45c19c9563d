// `gaulight tint`: the tint run over the files named, each reported, a file named twice run once.
#include "gaulight/tint_command.h"

#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "gaulight/output.h"
#include "gaulight/progress.h"
#include "gaulight/report_format.h"
#include "gaulight/walk.h"
#include "shared/file/directory.h"
#include "shared/file/file_image.h"
#include "shared/parts/in_parts.h"
#include "shared/undo/held_folders.h"
#include "shared/undo/interruptions.h"
#include "tintgau/run/backup.h"
#include "tintgau/run/patch_run.h"

namespace gau {

namespace {

// The identity of each of `files` where it has one, on several threads where the look-ups
// are slow. Each is looked up inside its folder, opened once for the files named in it (on
// Windows, where a file's volume is slow to read, the folder's is read once for them); a name
// that the folder does not take as a file (a link) is looked up by its path, followed, and so
// is every file beyond the first few hundred folders, which are held open together.
std::vector<std::optional<FileIdentity>> IdentitiesOf(
    const std::vector<std::filesystem::path>& files) {
  constexpr std::size_t kFoldersHeld = 256;
  FileSystem& system = NativeFileSystem();
  std::map<std::filesystem::path, std::unique_ptr<Folder>> folders;
  std::vector<Folder*> folderOf(files.size());
  for (std::size_t i = 0; i < files.size(); ++i) {
    const auto found = folders.find(FolderOf(files[i]));
    if (found != folders.end()) {
      folderOf[i] = found->second.get();
    } else if (folders.size() < kFoldersHeld) {
      std::unique_ptr<Folder>& folder = folders[FolderOf(files[i])];
      if (!system.OpenFolder(FolderOf(files[i]), nullptr, folder).ok()) {
        folder.reset();
      }
      folderOf[i] = folder.get();
    }
  }
  const std::size_t crew = system.LooksUpNamesSlowly() ? PartsAtMost(files.size()) : 1;
  std::vector<std::optional<FileIdentity>> identities(files.size());
  RunWorkQueue(crew, files.size(), [&](std::size_t i) {
    FileIdentity identity;
    if ((folderOf[i] != nullptr && folderOf[i]->IdentityOf(files[i].filename(), identity).ok()) ||
        system.IdentityOf(files[i], identity).ok()) {
      identities[i] = identity;
    }
  });
  return identities;
}

// A file named twice (or through two links) would be tinted twice, and a pink run is not
// idempotent: only its first mention runs.
bool NamedBefore(const std::optional<FileIdentity>& identity, const std::string& shown,
                 std::map<FileIdentity, std::string>& seen) {
  if (!identity) {
    return false;  // the run itself reports what is wrong with it
  }
  const auto [it, added] = seen.emplace(*identity, shown);
  if (!added) {
    WriteErr(shown + ": the same file as " + it->second + "; run once only\n");
  }
  return !added;
}

void EndIfInterrupted(std::size_t filesLeft) {
  if (!InterruptionNoted()) {
    return;
  }
  FinishOutput();
  WriteErr("interrupted; every file reported above is as it says" +
           (filesLeft > 0 ? "; " + std::to_string(filesLeft) + " files not started\n"
                          : std::string("\n")));
  EndAsInterrupted();
}

}  // namespace

int RunTintCommand(const TintCommandOptions& command) {
  const TintOptions& options = command.tint;
  const RunMode mode = command.dryRun ? RunMode::kDryRun : RunMode::kWrite;
  int status = 0;
  std::map<FileIdentity, std::string> seen;
  RunControl control;
  control.stopRequested = InterruptionNoted;
  std::uintmax_t bytesTogether = 0;
  std::vector<RunRequest> requests;
  std::vector<RunSubject> subjects;
  // Each folder held from when it is listed to the command's end.
  HeldFolders held;
  FileSystem& system = NativeFileSystem();
  const auto enter = [&](const std::filesystem::path& dir, const FileIdentity& identity) {
    (void)held.Hold(system, dir, identity);  // each of its files is refused when it is not held
  };
  if (mode == RunMode::kWrite) {
    control.folders = &held;
  }
  const NamedFiles named =
      FilesNamed(command.files, command.recursive,
                 mode == RunMode::kWrite
                     ? std::function<void(const std::filesystem::path&, const FileIdentity&)>(enter)
                     : nullptr);
  const std::vector<std::filesystem::path>& files = named.files;
  for (std::size_t i = 0; i < files.size() && mode == RunMode::kWrite; ++i) {
    if (!named.inFolder[i]) {
      (void)held.Hold(system, FolderOf(files[i]), std::nullopt);
    }
  }
  const std::vector<std::optional<FileIdentity>> identities = IdentitiesOf(files);
  status = named.failed ? 1 : 0;
  Progress progress(files.size());
  std::size_t done = 0;
  const auto runTogether = [&] {
    progress.Update(
        done, requests.empty() ? std::filesystem::path() : requests.front().file.parent_path());
    const std::vector<PatchReport> reports = PatchRuns(requests, options, mode, control);
    for (std::size_t r = 0; r < reports.size(); ++r) {
      if (command.json) {
        WriteRunJson(subjects[r], reports[r], WriteData);
      }
      if (IsFailure(reports[r].outcome)) {
        WriteRunText(subjects[r], reports[r], ErrorText());
        if (reports[r].outcome == RunOutcome::kNoPermission) {
          NoteRefusedRights(subjects[r].file);
        }
        status = 1;
      } else if (!command.json && !Quiet()) {
        // Quiet prints a success's report text not at all: a dry run's listing is not made.
        WriteRunText(subjects[r], reports[r], WriteOut);
      }
    }
    done += requests.size();
    requests.clear();
    subjects.clear();
    bytesTogether = 0;
  };
  for (std::size_t i = 0; i < files.size(); ++i) {
    const std::filesystem::path& path = files[i];
    RunSubject subject;
    subject.file = path;
    subject.dryRun = command.dryRun;
    if (NamedBefore(identities[i], DisplayName(path), seen)) {
      continue;
    }
    RunRequest request;
    request.file = path;
    request.folder = named.folders[i];
    if (command.backup && !command.dryRun) {
      request.backup = BackupPathOf(path);
      subject.backup = request.backup;
    }
    std::error_code ec;
    const std::uintmax_t bytes = std::filesystem::file_size(path, ec);
    if (!requests.empty() && !ec && bytesTogether + bytes > kBytesTogether) {
      EndIfInterrupted(files.size() - i + requests.size());
      runTogether();
    }
    bytesTogether += ec ? 0 : bytes;
    requests.push_back(std::move(request));
    subjects.push_back(std::move(subject));
    if (requests.size() == kFilesTogether) {
      EndIfInterrupted(files.size() - i - 1 + requests.size());
      runTogether();
    }
  }
  EndIfInterrupted(requests.size());
  runTogether();
  EndIfInterrupted(0);
  return FinishOutput() ? status : 1;
}

}  // namespace gau
