// gaulight's command line: its commands, each option bound to a field of its command's
// options, read with every usage error said in the program's own words.
#pragma once

#include <functional>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include "gaulight/gps_command.h"
#include "gaulight/recover_command.h"
#include "gaulight/restore_command.h"
#include "gaulight/samples_command.h"
#include "gaulight/status_command.h"
#include "gaulight/tint_command.h"

namespace gau {

// The options of one command, as its run takes them.
using CommandOptions =
    std::variant<TintCommandOptions, RestoreCommandOptions, RecoverCommandOptions,
                 StatusCommandOptions, GpsCommandOptions, SamplesCommandOptions>;

// An option given or not, which takes no value.
struct FlagOption {
  std::function<void(CommandOptions&)> set;
};

// An option that takes a value.
struct ValueOption {
  std::string takes;                // for the help and the errors: "pink|white", "DIR"
  std::vector<std::string> values;  // the values it takes; empty: any
  std::string fallback;             // the value when it is not given, for the help
  std::function<void(CommandOptions&, const std::string&)> set;  // with a value it takes
};

struct OptionSpec {
  std::string name;  // the long name without its dashes: "color"
  char letter = 0;   // the short name, or 0
  std::string help;
  std::variant<FlagOption, ValueOption> kind;
};

struct CommandSpec {
  std::string name;
  std::string summary;
  std::string operands;  // what the operands are, for the help: "FILE|FOLDER..."
  std::size_t leastOperands = 0;
  std::size_t mostOperands = 0;            // 0: any number
  std::string operandNeed;                 // the error when too few or too many: "tint needs ..."
  std::vector<std::string> operandValues;  // the operands it takes; empty: any
  std::vector<OptionSpec> options;
  std::function<CommandOptions()> start;  // the options when none is given
  std::function<void(CommandOptions&, const std::vector<std::string>&)> setOperands;
};

// Every command and its options.
const std::vector<CommandSpec>& Commands();

struct CommandLine {
  enum class Ask { kRun, kHelp, kVersion };
  Ask ask = Ask::kRun;
  const CommandSpec* command = nullptr;  // null with kHelp for the program's own help
  CommandOptions options;                // the command's, with kRun
};

// A command line that cannot be followed; what() is the message without the program's name.
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Reads the arguments after the program's name; throws UsageError.
CommandLine ReadCommandLine(const std::vector<std::string>& args);

// The help of the program (command null) or of one command.
std::string HelpText(const CommandSpec* command);

// Of `candidates`, the one nearest to `word` by edits (a letter added, left out, changed or
// two swapped), when it is near enough to be what was meant; else empty.
std::string Nearest(const std::string& word, const std::vector<std::string>& candidates);

}  // namespace gau
