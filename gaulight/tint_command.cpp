#include "gaulight/tint_command.h"

#include <iostream>

#include "gaulight/report_format.h"
#include "tintgau/core/patch_run.h"

namespace gau {

namespace {

TintOptions ToTintOptions(const TintCommandOptions& command) {
  // Built by the same steps as the window's buttons, so minFlag follows as it does there.
  TintOptions options;
  if (command.color == "white") {
    options.NextColor();
  }
  const int steps = command.digits == "yes" ? 1 : command.digits == "only" ? 2 : 0;
  for (int i = 0; i < steps; ++i) {
    options.NextDigits();
  }
  return options;
}

}  // namespace

CLI::App* SetupTintCommand(CLI::App& app, TintCommandOptions& options) {
  CLI::App* tint = app.add_subcommand("tint", "Recolour the display elements of instrument files");
  tint->add_option("--color", options.color, "Colour to paint")
      ->check(CLI::IsMember({"pink", "white"}))
      ->capture_default_str();
  tint->add_option("--digits", options.digits, "Digit elements: leave out, include, or only them")
      ->check(CLI::IsMember({"no", "yes", "only"}))
      ->capture_default_str();
  tint->add_flag("--dry-run", options.dryRun, "Change nothing; list every word a run would write");
  tint->add_flag("--json", options.json, "One JSON object per file");
  tint->add_option("FILE", options.files, "Instrument files")->required();
  return tint;
}

int RunTintCommand(const TintCommandOptions& command) {
  const TintOptions options = ToTintOptions(command);
  const RunMode mode = command.dryRun ? RunMode::kDryRun : RunMode::kWrite;
  int status = 0;
  for (const std::string& file : command.files) {
    const PatchReport report = PatchRun(file, options, mode);
    const bool failed = IsFailure(report.outcome);
    if (command.json) {
      std::cout << FormatRunJson(file, report, command.dryRun).dump() << '\n';
    }
    const std::string text = FormatRunText(file, report, command.dryRun);
    if (failed) {
      std::cerr << "gaulight: " << text;
      status = 1;
    } else if (!command.json) {
      std::cout << text;
    }
  }
  std::cout.flush();
  return status;
}

}  // namespace gau
