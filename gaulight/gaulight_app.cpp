// gaulight's start: the command line read, the command run, and what no command catches.
#include "gaulight/gaulight_app.h"

#include <cstdio>
#include <iostream>
#include <string>
#include <variant>

#include "gaulight/command_line.h"
#include "gaulight/output.h"
#include "shared/file/directory.h"
#include "shared/undo/interruptions.h"

namespace gau {

namespace {

constexpr int kUsageError = 2;

// One run for each command's options.
int Run(const TintCommandOptions& o) {
  return RunTintCommand(o);
}
int Run(const RestoreCommandOptions& o) {
  return RunRestoreCommand(o);
}
int Run(const RecoverCommandOptions& o) {
  return RunRecoverCommand(o);
}
int Run(const StatusCommandOptions& o) {
  return RunStatusCommand(o);
}
int Run(const GpsCommandOptions& o) {
  return RunGpsCommand(o);
}
int Run(const SamplesCommandOptions& o) {
  return RunSamplesCommand(o);
}

// The command's run, with its options as read; -q where the command has it.
int RunCommand(const CommandOptions& options) {
  return std::visit(
      [](const auto& command) {
        if constexpr (requires { command.quiet; }) {
          SetQuiet(command.quiet);
        }
        return Run(command);
      },
      options);
}

// A message of one line that may hold an argument or a name as it was given (a usage error,
// a library's exception), a line end included: escaped whole, so it stays one line.
std::string OneLine(const char* message) {
  return EscapeInvalidUtf8(message) + "\n";
}

}  // namespace

int RunGaulight(int argc, char** argv) {
  CommandLine line;
  try {
    line = ReadCommandLine(std::vector<std::string>(argv + 1, argv + argc));
  } catch (const UsageError& e) {
    WriteErr(OneLine(e.what()));
    return kUsageError;
  }
  if (line.ask == CommandLine::Ask::kHelp) {
    WriteOut(HelpText(line.command));
    return FinishOutput() ? 0 : 1;
  }
  if (line.ask == CommandLine::Ask::kVersion) {
    WriteOut("gaulight " GAU_VERSION "\n");
    return FinishOutput() ? 0 : 1;
  }
  // Noted from here on, so that a run in progress ends cleanly before the program does.
  CatchInterruptions(OutsideWrites::kNote);
  try {
    return RunCommand(line.options);
  } catch (const UsageError& e) {
    WriteErr(OneLine(e.what()));
    return kUsageError;
  } catch (const std::bad_alloc&) {
    // Said without allocating: there may be no memory left for a message built on the heap.
    std::fputs(
        "gaulight: not enough memory to go on; every file reported above is as it says, and a "
        "file an unfinished run left partly changed is put back by the next run or by "
        "'gaulight recover'\n",
        stderr);
    return 1;
  } catch (const std::exception& e) {
    WriteErr(OneLine(e.what()));
    return 1;
  }
}

}  // namespace gau
