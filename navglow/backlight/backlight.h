// The GPS backlight write that navglow and `gaulight gps` share.
#pragma once

#include <filesystem>
#include <string>

#include "shared/file/file_error.h"
#include "shared/file/file_system.h"
#include "shared/format/gps_format.h"
#include "shared/undo/recovery.h"

namespace gau {

struct BacklightResult {
  FileError error;                 // kNone when the word is written and on the disk
  std::filesystem::path fileName;  // the name used inside the directory
  bool created = false;            // the file did not exist before
  Recovery recovery;               // what an interrupted run had left, found first
  // The file's VirtualStore copy, which the simulator loads in its place when it runs
  // without administrator rights (Windows); empty where there is none. It is never changed.
  std::filesystem::path virtualStoreCopy;
};

// The GPS file of a directory: "gps.gau" as it stands, else the one name that differs from it
// only in letter case ("GPS.GAU"), else "gps.gau" to be made. Two or more names of that kind
// without the exact one (kExists) leave it unclear which is meant.
FileError ChooseBacklightFile(const std::filesystem::path& dir, std::filesystem::path& fileName);

// Writes the word at its fixed position of the directory's GPS file, creating and extending
// the file as needed, and flushes it. Nothing else in the file changes; nothing is read. The
// write holds the file's run lock, after recovery, as a tint run does.
BacklightResult WriteBacklight(BacklightWord word, const std::filesystem::path& dir = ".",
                               FileSystem& files = NativeFileSystem());

// What a write that failed with `error` says, the same in every program: "cannot write: in
// use by another program; nothing written".
std::string BacklightFailureText(const FileError& error);

}  // namespace gau
