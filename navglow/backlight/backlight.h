#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "shared/file/file_error.h"
#include "shared/format/gps_format.h"

namespace gau {

struct BacklightResult {
  FileError error;                 // kNone when the word was written
  std::filesystem::path fileName;  // the name actually used inside the directory
  bool created = false;            // the file did not exist before
};

// The file a backlight write goes to: an existing "gps.gau" in any letter case (the exact
// name first), so that a "GPS.GAU" is patched rather than joined by a second file.
std::filesystem::path BacklightFileName(const std::filesystem::path& dir);

// Writes the word at its fixed position of the directory's GPS file, creating and extending
// the file as needed. Nothing else in the file changes; nothing is read.
BacklightResult WriteBacklight(BacklightWord word, const std::filesystem::path& dir = ".");

}  // namespace gau
