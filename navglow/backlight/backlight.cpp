#include "navglow/backlight/backlight.h"

#include "shared/file/directory.h"
#include "shared/file/instrument_file.h"

namespace gau {

std::filesystem::path BacklightFileName(const std::filesystem::path& dir) {
  return FindNameIgnoringCase(dir, kBacklightFileName).value_or(kBacklightFileName);
}

BacklightResult WriteBacklight(BacklightWord word, const std::filesystem::path& dir) {
  BacklightResult result;
  result.fileName = BacklightFileName(dir);
  const std::filesystem::path path = dir / result.fileName;
  std::error_code ec;
  const bool existed = std::filesystem::exists(std::filesystem::symlink_status(path, ec));

  InstrumentFile file;
  result.error = InstrumentFile::Open(path, Access::kReadWrite, Creation::kCreateIfMissing, file);
  if (!result.error.ok()) {
    return result;
  }
  result.created = !existed;
  result.error = file.WriteWord(kBacklightPosition, static_cast<std::uint16_t>(word));
  FileError closed = file.Close();
  if (result.error.ok()) {
    result.error = closed;
  }
  if (!result.error.ok() && result.created) {
    // A failed write leaves no new file behind.
    std::filesystem::remove(path, ec);
    result.created = false;
  }
  return result;
}

}  // namespace gau
