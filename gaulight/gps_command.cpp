// `gaulight gps`: writes the GPS backlight word and reports it.
#include "gaulight/gps_command.h"

#include "gaulight/output.h"
#include "gaulight/report_format.h"
#include "navglow/backlight/backlight.h"
#include "shared/file/directory.h"

namespace gau {

CLI::App* SetupGpsCommand(CLI::App& app, GpsCommandOptions& options) {
  CLI::App* gps = app.add_subcommand("gps", "Set the GPS backlight word in gps.gau");
  gps->add_option("WORD", options.word, "Backlight: none, pink or white")
      ->required()
      ->check(CLI::IsMember({"none", "pink", "white"}));
  gps->add_option("--dir", options.dir, "Directory of gps.gau")
      ->check(CLI::Validator(
          [](std::string& dir) {
            // CLI::ExistingDirectory would read a UTF-8 name in the ANSI code page on Windows.
            std::error_code ec;
            return std::filesystem::is_directory(PathFromArgument(dir), ec)
                       ? std::string()
                       : "Directory does not exist: " + dir;
          },
          "DIR"))
      ->capture_default_str();
  return gps;
}

int RunGpsCommand(const GpsCommandOptions& options) {
  const BacklightWord word = options.word == "pink"    ? BacklightWord::Pink
                             : options.word == "white" ? BacklightWord::White
                                                       : BacklightWord::None;
  const std::filesystem::path dir = PathFromArgument(options.dir);
  const BacklightResult result = WriteBacklight(word, dir);
  const std::string path = DisplayName(dir / result.fileName);
  if (const std::string recovered = DescribeRecovery(result.recovery);
      result.recovery.ok() && !recovered.empty()) {
    WriteOut(path + ": " + recovered + " first\n");
  }
  if (!result.error.ok()) {
    WriteErr(path + ": cannot write: " + result.error.reason + "; nothing written\n");
    return 1;
  }
  WriteOut(path + ": wrote " + HexWord(static_cast<std::uint16_t>(word)) + " (" + options.word +
           ") at position " + std::to_string(kBacklightPosition) +
           (result.created ? " (file created)" : "") + "\n");
  return FinishOutput() ? 0 : 1;
}

}  // namespace gau
