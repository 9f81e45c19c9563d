#include "gaulight/gaulight_app.h"

#include <CLI/CLI.hpp>
#include <iostream>

#include "gaulight/gps_command.h"
#include "gaulight/samples_command.h"
#include "gaulight/tint_command.h"

namespace {

constexpr int kUsageError = 2;

}  // namespace

namespace gau {

int RunGaulight(int argc, char** argv) {
  CLI::App app("Recolour the night lighting of FS2000 instrument files", "gaulight");
  app.set_version_flag("--version", "gaulight 1.1");
  // At most one: an unknown word is then reported by name as an unexpected argument.
  app.require_subcommand(0, 1);

  TintCommandOptions tint;
  GpsCommandOptions gps;
  SamplesCommandOptions samples;
  const CLI::App* tintCommand = SetupTintCommand(app, tint);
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
    return kUsageError;
  }
  try {
    if (tintCommand->parsed()) {
      return RunTintCommand(tint);
    }
    if (gpsCommand->parsed()) {
      return RunGpsCommand(gps);
    }
    if (samplesCommand->parsed()) {
      return RunSamplesCommand(samples);
    }
  } catch (const std::exception& e) {
    std::cerr << "gaulight: " << e.what() << '\n';
    return 1;
  }
  std::cerr << "gaulight: a command is required (tint, gps or samples)\n"
            << "Run with --help for more information.\n";
  return kUsageError;
}

}  // namespace gau
