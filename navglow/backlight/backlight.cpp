// Finds the GPS file of a folder and writes its backlight word, undoably.
#include "navglow/backlight/backlight.h"

#include <algorithm>

#include "shared/file/directory.h"
#include "shared/file/virtual_store.h"
#include "shared/format/byte_order.h"
#include "shared/format/position.h"
#include "shared/undo/open_for_writing.h"
#include "tintgau/run/journal_fit.h"

namespace gau {

FileError ChooseBacklightFile(const std::filesystem::path& dir, std::filesystem::path& fileName) {
  const std::vector<std::filesystem::path> names = NamesIgnoringCase(dir, kBacklightFileName);
  fileName = kBacklightFileName;
  if (std::find(names.begin(), names.end(), fileName) != names.end()) {
    return {};
  }
  // A lone GPS.GAU is used under its own spelling; otherwise a second file, gps.gau, could be made
  // beside it.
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
  WritingOpen how;
  how.creation = Creation::kCreateIfMissing;
  how.recovery = CheckedRecovery();
  WritingFile opened;
  result.error = OpenForWriting(files, path, how, opened);
  result.created = opened.created;
  result.recovery = opened.recovery;
  if (!opened.file) {
    return result;
  }
  // One word inside one sector: it reaches the disk whole or not at all, so it needs no
  // journal. Past the end, the file grows, the gap before the word reading as zeros.
  std::uint8_t bytes[2];
  StoreWord(bytes, static_cast<std::uint16_t>(word));
  if (result.error.ok()) {
    result.error = opened.file->WriteAt(OffsetOf(kBacklightPosition), bytes, sizeof bytes);
  }
  if (result.error.ok()) {
    result.error = opened.file->Flush();
  }
  const FileError closed = opened.file->Close();
  if (result.error.ok()) {
    result.error = closed;
  }
  if (!result.error.ok() && result.created) {
    // A failed write leaves no new file behind.
    (void)opened.folder->Remove(opened.name);
    result.created = false;
  }
  if (&files == &NativeFileSystem()) {
    result.virtualStoreCopy = FindVirtualStoreCopy(path);
  }
  return result;
}

std::string BacklightFailureText(const FileError& error) {
  return "cannot write: " + error.reason + "; nothing written";
}

}  // namespace gau
