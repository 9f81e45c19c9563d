// Reads the window programs' options.
#include "shared/qt/command_line.h"

#include <string_view>

namespace gau::qt {

// Scans from argv[1] and returns at the first request or unknown option, so "--help --bad" gives
// kHelp but "--bad --help" gives kUsageError.
CommandLine ParseCommandLine(int argc, const char* const* argv) {
  CommandLine line;
  bool options = true;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (options && arg == "--") {
      // The first "--" is dropped and everything after it is kept as given: "-- --help" leaves the
      // one argument "--help".
      options = false;
    } else if (options && arg == "--help") {
      line.request = CommandRequest::kHelp;
      return line;
    } else if (options && arg == "--version") {
      line.request = CommandRequest::kVersion;
      return line;
    } else if (options && arg == "--choose-folder") {
      line.fromMenu = true;
    } else if (options && arg.size() > 1 && arg.front() == '-') {
      line.request = CommandRequest::kUsageError;
      line.error = "unknown option '" + std::string(arg) + "'";
      return line;
    } else {
      // A lone "-" and an empty argument land here too, as the size test lets neither count as an
      // option. The number of folders is checked later, in ChooseStartFolder.
      line.arguments.emplace_back(arg);
    }
  }
  return line;
}

std::string UsageLine(const std::string& program) {
  // No newline at the end: callers put their own text after it.
  return "Usage: " + program + " [--choose-folder] [FOLDER]";
}

std::string HelpText(const std::string& program, const std::string& summary) {
  return UsageLine(program) + "\n" + summary +
         "\n"
         "Works on FOLDER, or on the current folder when none is given.\n"
         "\n"
         "  --choose-folder  as from a menu: without FOLDER, ask for the folder first;\n"
         "                   a file given as FOLDER means the folder that holds it\n"
         "  --help           print this help and exit\n"
         "  --version        print the version and exit\n";
}

}  // namespace gau::qt
