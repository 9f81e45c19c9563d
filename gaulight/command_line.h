// gaulight's command line: its commands and their options in one table, read into a command
// and its values, with every usage error said in the program's own words.
#pragma once

#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace gau {

struct OptionSpec {
  std::string name;  // the long name without its dashes: "color"
  char letter = 0;   // the short name, or 0
  std::string help;
  // What it takes, for the help and the errors: empty for a flag, else "pink|white", "DIR".
  std::string takes;
  std::vector<std::string> values;  // the values it takes; empty: any (or none, for a flag)
  std::string fallback;             // the value when it is not given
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
};

// Every command and its options.
const std::vector<CommandSpec>& Commands();

struct CommandLine {
  enum class Ask { kRun, kHelp, kVersion };
  Ask ask = Ask::kRun;
  const CommandSpec* command = nullptr;       // null with kHelp for the program's own help
  std::map<std::string, std::string> values;  // every option of the command, given or not
  std::set<std::string> flags;                // the flags given
  std::vector<std::string> operands;

  bool Flag(const std::string& name) const { return flags.count(name) != 0; }
  const std::string& Value(const std::string& name) const { return values.at(name); }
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
