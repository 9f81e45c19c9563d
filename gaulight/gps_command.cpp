// `gaulight gps`: writes the GPS backlight word and reports it.
#include "gaulight/gps_command.h"

#include "gaulight/command_line.h"
#include "gaulight/output.h"
#include "gaulight/report_format.h"
#include "navglow/backlight/backlight.h"
#include "shared/file/directory.h"
#include "shared/file/virtual_store.h"

namespace gau {

// Checks the folder, has WriteBacklight do the write, then turns its result into messages and an
// exit code. A bad folder leaves as a UsageError, which RunGaulight turns into exit code 2; a
// failed write returns 1.
int RunGpsCommand(const GpsCommandOptions& options) {
  const BacklightWord word = options.word;
  const std::filesystem::path dir = PathFromArgument(options.dir);
  // With the error_code overload a folder that cannot be queried gives false instead of throwing,
  // so it too ends as a usage error.
  if (std::error_code ec; !std::filesystem::is_directory(dir, ec)) {
    throw UsageError("--dir: no folder named " + DisplayName(dir));
  }
  const BacklightResult result = WriteBacklight(word, dir);
  const std::string path = DisplayName(dir / result.fileName);
  // Comes before the error check, so a recovery is reported even when the write after it failed.
  if (const std::string recovered = DescribeRecovery(result.recovery);
      result.recovery.ok() && !recovered.empty()) {
    WriteOut(path + ": " + recovered + " first\n");
  }
  if (!result.error.ok()) {
    WriteErr(path + ": " + BacklightFailureText(result.error) + "\n");
    if (result.error.kind == FileErrorKind::kNoPermission) {
      NoteRefusedRights(dir / result.fileName);
    }
    (void)FinishOutput();
    return 1;
  }
  WriteOut(path + ": wrote " + HexWord(static_cast<std::uint16_t>(word)) + " (" +
           std::string(RowOfValue(kBacklightWords, word)->name) + ") at position " +
           std::to_string(kBacklightPosition) + (result.created ? " (file created)" : "") + "\n");
  if (!result.virtualStoreCopy.empty()) {
    WriteOut(path + ": " + VirtualStoreNote(result.virtualStoreCopy) + "\n");
  }
  // Output that cannot be finished gives 1 even though the word is already written.
  return FinishOutput() ? 0 : 1;
}

}  // namespace gau
