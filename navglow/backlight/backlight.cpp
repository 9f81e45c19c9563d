// Finds the GPS file of a folder and writes its backlight word, undoably.
#include "navglow/backlight/backlight.h"

#include <algorithm>

#include "shared/file/directory.h"
#include "shared/file/instrument_file.h"
#include "shared/file/virtual_store.h"

namespace gau {

FileError ChooseBacklightFile(const std::filesystem::path& dir, std::filesystem::path& fileName) {
  const std::vector<std::filesystem::path> names = NamesIgnoringCase(dir, kBacklightFileName);
  fileName = kBacklightFileName;
  if (std::find(names.begin(), names.end(), fileName) != names.end()) {
    return {};
  }
  if (names.size() == 1) {
    fileName = names.front();
    return {};
  }
  if (names.empty()) {
    return {};
  }
  std::string listed;
  for (const std::filesystem::path& name : names) {
    listed += (listed.empty() ? "" : " and ") + DisplayName(name);
  }
  return {FileErrorKind::kExists, "both " + listed +
                                      " are here, and it is not clear which is the GPS; rename "
                                      "or remove all but one"};
}

BacklightResult WriteBacklight(BacklightWord word, const std::filesystem::path& dir,
                               FileSystem& files) {
  BacklightResult result;
  if (result.error = ChooseBacklightFile(dir, result.fileName); !result.error.ok()) {
    return result;
  }
  const std::filesystem::path path = dir / result.fileName;
  const bool existed = files.Exists(path);

  InstrumentFile file;
  result.error =
      InstrumentFile::Open(path, Access::kReadWrite, Creation::kCreateIfMissing, file, files);
  if (!result.error.ok()) {
    return result;
  }
  result.created = !existed;
  result.error = LockForRunWaiting(file.Native());
  if (result.error.ok()) {
    result.error = RefuseIfHeld(files, file.Native());  // the simulator may have it loaded
  }
  if (result.error.ok()) {
    result.recovery = RecoverInterruptedWrite(files, LinkTarget(path), file.Native());
    if (!result.recovery.ok()) {
      result.error = {FileErrorKind::kIoError, result.recovery.reason};
    }
  }
  // One word inside one sector: it reaches the disk whole or not at all, so it needs no
  // journal.
  if (result.error.ok()) {
    result.error = file.WriteWord(kBacklightPosition, static_cast<std::uint16_t>(word));
  }
  if (result.error.ok()) {
    result.error = file.Native().Flush();
  }
  const FileError closed = file.Close();
  if (result.error.ok()) {
    result.error = closed;
  }
  if (!result.error.ok() && result.created) {
    // A failed write leaves no new file behind.
    (void)files.Remove(path);
    result.created = false;
  }
  if (&files == &NativeFileSystem()) {
    result.virtualStoreCopy = FindVirtualStoreCopy(path);
  }
  return result;
}

}  // namespace gau
