// gaulight's command line: its commands, usage errors and the hint for file names that start with
// '-'.
#include "gaulight/gaulight_app.h"

#include <CLI/CLI.hpp>
#include <cstdio>
#include <iostream>
#include <set>
#include <string>

#include "gaulight/gps_command.h"
#include "gaulight/output.h"
#include "gaulight/recover_command.h"
#include "gaulight/restore_command.h"
#include "gaulight/samples_command.h"
#include "gaulight/tint_command.h"
#include "shared/undo/interruptions.h"

namespace gau {

namespace {

constexpr int kUsageError = 2;

// The option names a command knows, long and short.
std::set<std::string> OptionNames(const CLI::App& command) {
  std::set<std::string> names = {"--"};
  for (const CLI::Option* option : command.get_options()) {
    for (const std::string& name : option->get_lnames()) {
      names.insert("--" + name);
    }
    for (const std::string& name : option->get_snames()) {
      names.insert("-" + name);
    }
  }
  return names;
}

// A file whose name starts with '-' reads as an unknown option; say how to name it.
void HintAtDashNames(const CLI::App& app, int argc, char** argv) {
  const CLI::App* command = nullptr;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--") {
      return;
    }
    if (command == nullptr) {
      for (const CLI::App* sub : app.get_subcommands({})) {
        if (sub->get_name() == arg) {
          command = sub;
        }
      }
      continue;
    }
    const std::string name = arg.substr(0, arg.find('='));
    if (arg.size() > 1 && arg[0] == '-' && OptionNames(*command).count(name) == 0) {
      std::cerr << "To name a file that starts with '-', write ./" << arg
                << " or put -- before it.\n";
      return;
    }
  }
}

}  // namespace

int RunGaulight(int argc, char** argv) {
  CLI::App app("Recolour the night lighting of FS2000 instrument files", "gaulight");
  app.set_version_flag("--version", "gaulight 1.1");
  // At most one: an unknown word is then reported by name as an unexpected argument.
  app.require_subcommand(0, 1);

  TintCommandOptions tint;
  GpsCommandOptions gps;
  SamplesCommandOptions samples;
  RestoreCommandOptions restore;
  RecoverCommandOptions recover;
  const CLI::App* tintCommand = SetupTintCommand(app, tint);
  const CLI::App* restoreCommand = SetupRestoreCommand(app, restore);
  const CLI::App* recoverCommand = SetupRecoverCommand(app, recover);
  const CLI::App* gpsCommand = SetupGpsCommand(app, gps);
  const CLI::App* samplesCommand = SetupSamplesCommand(app, samples);

  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForAllHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForVersion& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    app.exit(e, std::cout, std::cerr);
    HintAtDashNames(app, argc, argv);
    return kUsageError;
  }
  // Noted from here on, so that a run in progress ends cleanly before the program does.
  CatchInterruptions(OutsideWrites::kNote);
  try {
    if (tintCommand->parsed()) {
      return RunTintCommand(tint);
    }
    if (restoreCommand->parsed()) {
      return RunRestoreCommand(restore);
    }
    if (recoverCommand->parsed()) {
      return RunRecoverCommand(recover);
    }
    if (gpsCommand->parsed()) {
      return RunGpsCommand(gps);
    }
    if (samplesCommand->parsed()) {
      return RunSamplesCommand(samples);
    }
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
  std::cerr << "gaulight: a command is required (tint, restore, recover, gps or samples)\n"
            << "Run with --help for more information.\n";
  return kUsageError;
}

}  // namespace gau
