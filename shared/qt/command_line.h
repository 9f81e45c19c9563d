// The command line of the Qt window programs, read before any window system.
#pragma once

#include <string>
#include <vector>

// The command line of a window program, read before any window system is opened, so that
// --help, --version and a usage error need no display.
namespace gau::qt {

enum class CommandRequest { kRun, kHelp, kVersion, kUsageError };

struct CommandLine {
  CommandRequest request = CommandRequest::kRun;
  bool fromMenu = false;                 // --choose-folder: started from a menu entry
  std::vector<std::string> arguments{};  // the rest, as given (the folder)
  std::string error{};                   // what is wrong, for kUsageError
};

// The programs' own options only: --help, --version, --choose-folder, and "--" before a
// folder whose name starts with "-". Qt's options are not taken (its environment is).
CommandLine ParseCommandLine(int argc, const char* const* argv);

// "Usage: tintgau [--choose-folder] [FOLDER]", for `program`.
std::string UsageLine(const std::string& program);

// The lines --help prints, for `program` ("tintgau") doing `summary` (a sentence).
std::string HelpText(const std::string& program, const std::string& summary);

}  // namespace gau::qt
