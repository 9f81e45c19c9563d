// What the file layer's interface does the same on every system.
#include "shared/file/file_system.h"

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#else
#include <chrono>
#include <thread>
#endif

#include <algorithm>

namespace gau {

FileError File::Map(std::int64_t, std::size_t, Paging, FileImage&) const {
  return {FileErrorKind::kIoError, "this file is not mapped"};
}

FileError File::Names(std::uint64_t& count) const {
  count = 1;
  return {};
}

FileError WaitingForRunLock(const std::function<FileError()>& attempt) {
  // The pauses are counted rather than a clock read: the attempts between them take little.
  int pause = 2;
  for (int waited = 0;; waited += pause, pause = std::min(pause * 2, 50)) {
    FileError e = attempt();
    if (e.kind != FileErrorKind::kInUse || e.reason != kLockedByOther) {
      return e;
    }
    if (waited >= kRunLockWaitMs) {
      e.reason += "; waited " + std::to_string(kRunLockWaitMs / 1000) + " seconds for it";
      return e;
    }
    pause = std::min(pause, kRunLockWaitMs - waited);
#ifdef _WIN32
    ::Sleep(static_cast<DWORD>(pause));  // libstdc++'s sleep_for needs more than XP has
#else
    std::this_thread::sleep_for(std::chrono::milliseconds(pause));
#endif
  }
}

FileError CheckSingleName(const File& file) {
  std::uint64_t names = 1;
  if (FileError e = file.Names(names); !e.ok()) {
    return e;
  }
  if (names > 1) {
    return {FileErrorKind::kNoAccess,
            "it has " + std::to_string(names) +
                " names (hard links), and what an interrupted run leaves would be found from "
                "this one alone; give it a name of its own (copy it) and try again"};
  }
  return {};
}

FileError FileSystem::FlushTogether(std::span<File* const> files) {
  FileError first;
  for (File* file : files) {
    if (FileError e = file->Flush(); !e.ok() && first.ok()) {
      first = std::move(e);
    }
  }
  return first;
}

std::vector<std::optional<FileHolder>> FileSystem::HoldersOf(std::span<File* const> files) {
  return std::vector<std::optional<FileHolder>>(files.size());
}

std::string HeldByText(const FileHolder& holder) {
  return "in use by " + holder.program + " (process " + std::to_string(holder.process) + ")";
}

std::string InUseBy(const FileHolder& holder) {
  return HeldByText(holder) + "; close the simulator and try again";
}

FileError RefuseIfHeld(FileSystem& files, File& file) {
  File* const one[] = {&file};
  if (const std::optional<FileHolder> holder = files.HoldersOf(one).front()) {
    return {FileErrorKind::kInUse, InUseBy(*holder)};
  }
  return {};
}

std::filesystem::path FolderOf(const std::filesystem::path& path) {
  const std::filesystem::path parent = path.parent_path();
  return parent.empty() ? std::filesystem::path(".") : parent;
}

}  // namespace gau
