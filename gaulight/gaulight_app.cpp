// gaulight's start: the command line read, the command run, and what no command catches.
#include "gaulight/gaulight_app.h"

#include <cstdio>
#include <iostream>
#include <string>

#include "gaulight/command_line.h"
#include "gaulight/gps_command.h"
#include "gaulight/output.h"
#include "gaulight/recover_command.h"
#include "gaulight/restore_command.h"
#include "gaulight/samples_command.h"
#include "gaulight/status_command.h"
#include "gaulight/tint_command.h"
#include "shared/undo/interruptions.h"

namespace gau {

namespace {

constexpr int kUsageError = 2;

int RunCommand(const CommandLine& line) {
  const std::string& name = line.command->name;
  SetQuiet(line.Flag("quiet"));
  if (name == "tint") {
    TintCommandOptions tint;
    tint.color = line.Value("color");
    tint.digits = line.Value("digits");
    tint.dryRun = line.Flag("dry-run");
    tint.json = line.Flag("json");
    tint.backup = line.Flag("backup");
    tint.recursive = line.Flag("recursive");
    tint.files = line.operands;
    return RunTintCommand(tint);
  }
  if (name == "restore") {
    RestoreCommandOptions restore;
    restore.force = line.Flag("force");
    restore.recursive = line.Flag("recursive");
    restore.files = line.operands;
    return RunRestoreCommand(restore);
  }
  if (name == "recover") {
    RecoverCommandOptions recover;
    recover.places = line.operands;
    recover.recursive = line.Flag("recursive");
    recover.force = line.Flag("force");
    return RunRecoverCommand(recover);
  }
  if (name == "status") {
    StatusCommandOptions status;
    status.digits = line.Value("digits");
    status.json = line.Flag("json");
    status.recursive = line.Flag("recursive");
    status.places = line.operands;
    return RunStatusCommand(status);
  }
  if (name == "gps") {
    GpsCommandOptions gps;
    gps.word = line.operands.front();
    gps.dir = line.Value("dir");
    return RunGpsCommand(gps);
  }
  SamplesCommandOptions samples;
  samples.dir = line.operands.front();
  samples.overwrite = line.Flag("overwrite");
  return RunSamplesCommand(samples);
}

}  // namespace

int RunGaulight(int argc, char** argv) {
  CommandLine line;
  try {
    line = ReadCommandLine(std::vector<std::string>(argv + 1, argv + argc));
  } catch (const UsageError& e) {
    WriteErr(std::string(e.what()) + "\n");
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
    return RunCommand(line);
  } catch (const UsageError& e) {
    WriteErr(std::string(e.what()) + "\n");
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
    WriteErr(std::string(e.what()) + "\n");
    return 1;
  }
}

}  // namespace gau
