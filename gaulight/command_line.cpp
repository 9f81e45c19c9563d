// gaulight's commands and options, read from the arguments with errors in our own words.
#include "gaulight/command_line.h"

#include <algorithm>
#include <cctype>
#include <set>

#include "shared/format/gps_format.h"

namespace gau {

namespace {

// "pink or white", "none, pink or white"; with `last` "and", all of them.
std::string OneOf(const std::vector<std::string>& values, const std::string& last = "or") {
  // A single value comes out bare and an empty list gives an empty string, since the joiner is put
  // before a value and not after it. With two values the second is also the last, so it gets the
  // word and no comma.
  std::string text;
  for (std::size_t i = 0; i < values.size(); ++i) {
    text += (i == 0 ? "" : i + 1 == values.size() ? " " + last + " " : ", ") + values[i];
  }
  return text;
}

// The names stay in the table's order. Choice hands them to Take as the accepted values, so the
// check and its error message list the same names.
template <class E, std::size_t N>
std::vector<std::string> NamesOf(const OptionValues<E, N>& rows) {
  std::vector<std::string> names;
  for (const OptionValue<E>& row : rows) {
    names.emplace_back(row.name);
  }
  return names;
}

// "pink|white", for the help.
template <class E, std::size_t N>
std::string Alternatives(const OptionValues<E, N>& rows) {
  std::string text;
  for (const OptionValue<E>& row : rows) {
    if (!text.empty()) {
      text += '|';
    }
    text += row.name;
  }
  return text;
}

// The values' help, for three or more: "leave out, include, or only them".
template <class E, std::size_t N>
std::string HelpOf(const OptionValues<E, N>& rows) {
  std::string text;
  for (std::size_t i = 0; i < N; ++i) {
    // Two rows would read "a, or b", with a comma too many, which is why this is meant for three
    // or more.
    text += (i == 0 ? "" : i + 1 < N ? ", " : ", or ") + std::string(rows[i].help);
  }
  return text;
}

// `O` must be the options struct that the command's Start makes: std::get throws if `o` holds
// another one. The setter can only turn the field on, so a repeated flag changes nothing.
template <class O>
OptionSpec Flag(std::string name, char letter, std::string help, bool O::*field) {
  return {std::move(name), letter, std::move(help),
          FlagOption{[field](CommandOptions& o) { std::get<O>(o).*field = true; }}};
}

// An option that takes any text, into `field`; its default is what the field starts with.
template <class O>
OptionSpec Text(std::string name, std::string help, std::string takes, std::string O::*field) {
  // The letter 0 means that there is no short form. The empty list of values tells Take to accept
  // any text, and `takes` is then just the placeholder for the help and for the message about a
  // lacking value.
  return {
      std::move(name), 0, std::move(help),
      ValueOption{
          std::move(takes), {}, O{}.*field, [field](CommandOptions& o, const std::string& value) {
            std::get<O>(o).*field = value;
          }}};
}

// An option that takes one of the rows' names and sets the row's value through `set`; `get`
// reads the value it starts with, whose name the help gives as the default.
template <class O, class E, std::size_t N>
OptionSpec Choice(std::string name, std::string help, const OptionValues<E, N>& rows,
                  E (*get)(const O&), void (*set)(O&, E)) {
  // The setter keeps a reference to `rows`, so the table must outlive the command list, as a
  // constant at namespace scope does. It uses RowNamed's result without a check because Take has
  // already matched the value against NamesOf(rows). The starting value of `O` must have a row
  // too, as its name is read here.
  return {
      std::move(name), 0, std::move(help),
      ValueOption{Alternatives(rows), NamesOf(rows), std::string(RowOfValue(rows, get(O{}))->name),
                  [&rows, set](CommandOptions& o, const std::string& value) {
                    set(std::get<O>(o), RowNamed(rows, value)->value);
                  }}};
}

// Shared by the commands that offer it, so that the letter and the wording stay the same; `O`
// needs a bool field `quiet`.
template <class O>
OptionSpec Quiet() {
  return Flag<O>("quiet", 'q', "Print failures only", &O::quiet);
}

template <class O>
OptionSpec Recursive() {
  return Flag<O>("recursive", 'r',
                 "Walk the folders named and their subfolders (links to folders are not "
                 "followed)",
                 &O::recursive);
}

// The digits of a run, in the TintOptions of `O`.
template <class O>
OptionSpec Digits(std::string help) {
  // The + turns each lambda into a plain function pointer. Choice deduces the value's type from
  // these parameters, and a lambda object would not match a pointer type in that deduction.
  return Choice<O>(
      "digits", std::move(help) + ": " + HelpOf(kDigitsValues), kDigitsValues,
      +[](const O& o) { return o.tint.digitsMode; },
      +[](O& o, DigitsMode mode) { o.tint.SetDigits(mode); });
}

// Makes the CommandOptions hold an `O` with its default values. ReadCommandLine calls it before
// any option is read, because the setters look for that very struct.
template <class O>
std::function<CommandOptions()> Start() {
  return [] { return CommandOptions(O{}); };
}

// The operands, as they are, into `field`.
template <class O>
std::function<void(CommandOptions&, const std::vector<std::string>&)> Operands(
    std::vector<std::string> O::*field) {
  return [field](CommandOptions& o, const std::vector<std::string>& operands) {
    std::get<O>(o).*field = operands;
  };
}

std::string Lower(std::string text) {
  for (char& c : text) {
    // std::tolower is undefined for negative values other than EOF, and a plain char may be
    // negative for bytes above 127, hence the cast on the way in.
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return text;
}

// The help fits a console of 80 columns, which wraps a line that fills it: 79 at most.
constexpr std::size_t kHelpWidth = 79;

// `text` after `lead` (the start of its first line), wrapped at spaces within kHelpWidth;
// the lines after the first start with as many spaces as `lead` is long.
std::string Wrapped(const std::string& lead, const std::string& text) {
  std::string out = lead;
  std::size_t column = lead.size();
  bool first = true;
  std::size_t at = 0;
  while (at < text.size()) {
    // Without another space find gives npos, and min turns that into the end of the text. `at`
    // then lands one past the end, which stops the loop.
    const std::size_t end = std::min(text.find(' ', at), text.size());
    const std::string word = text.substr(at, end - at);
    at = end + 1;
    // Two spaces in a row give an empty word; skipping it makes them count as one.
    if (word.empty()) {
      continue;
    }
    // The 1 is the space before the word. At column 70 a word of 8 letters ends at 79 and stays,
    // while one of 9 would reach 80 and moves down. The first word stays beside the lead whatever
    // its length, so a lead is not left alone on its line.
    if (!first && column + 1 + word.size() > kHelpWidth) {
      // In two steps: g++ 12 at -O3 takes "\n" + string for an overlapping copy (-Wrestrict).
      out += '\n';
      out.append(lead.size(), ' ');
      column = lead.size();
    } else if (!first) {
      out += ' ';
      ++column;
    }
    out += word;
    column += word.size();
    first = false;
  }
  return out + "\n";
}

std::vector<std::string> CommandNames() {
  std::vector<std::string> names;
  for (const CommandSpec& c : Commands()) {
    names.push_back(c.name);
  }
  return names;
}

// Callers search by name with letter 0, or by letter with an empty name. Both guards matter:
// options without a short form have letter 0 themselves, and a search by name would otherwise
// match the first of them. The pointer goes into the command's own list, so it lives as long as
// that.
const OptionSpec* FindOption(const CommandSpec& command, const std::string& name, char letter) {
  for (const OptionSpec& o : command.options) {
    if ((!name.empty() && o.name == name) || (letter != 0 && o.letter == letter)) {
      return &o;
    }
  }
  return nullptr;
}

[[noreturn]] void UnknownOption(const CommandSpec& command, const std::string& arg) {
  std::vector<std::string> names;
  for (const OptionSpec& o : command.options) {
    names.push_back("--" + o.name);
  }
  // The value is cut off before the comparison, so "--colour=pink" is compared as "--colour", one
  // edit away from "--color". Without a '=' the whole argument remains.
  const std::string dashed = arg.substr(0, arg.find('='));
  const std::string near = Nearest(dashed, names);
  throw UsageError(command.name + " has no option " + dashed +
                   (near.empty() ? "; to name a file that starts with '-', write ./" + arg +
                                       " or put -- before it"
                                 : "; did you mean '" + near + "'?"));
}

// The option's value checked against what it takes, and set.
void Take(const OptionSpec& option, const ValueOption& takes, const std::string& value,
          CommandLine& line) {
  // An empty list means that any text will do. For the others this check is what lets the setter
  // look up the row by name without testing the result.
  if (!takes.values.empty() &&
      std::find(takes.values.begin(), takes.values.end(), value) == takes.values.end()) {
    throw UsageError("--" + option.name + " takes " + OneOf(takes.values) + ", not '" + value +
                     "'");
  }
  takes.set(line.options, value);
}

// One option met in the arguments; `inlineValue` is what followed its '=' or its letter.
void Set(const OptionSpec& option, const std::string* inlineValue,
         const std::vector<std::string>& args, std::size_t& at, std::set<std::string>& given,
         CommandLine& line) {
  const std::string name = "--" + option.name;
  if (const auto* flag = std::get_if<FlagOption>(&option.kind)) {
    // The test is on the pointer and not on the text, so "--json=" with nothing after it is
    // refused as well.
    if (inlineValue != nullptr) {
      throw UsageError(name + " takes no value");
    }
    flag->set(line.options);
    return;
  }
  const ValueOption& takes = std::get<ValueOption>(option.kind);
  // Value options alone are recorded: a second value would silently replace the first, whereas a
  // repeated flag does no harm. The key is the long name, so different spellings of one option
  // count as the same.
  if (!given.insert(option.name).second) {
    throw UsageError(name + " is given twice; give it once");
  }
  if (inlineValue != nullptr) {
    return Take(option, takes, *inlineValue, line);
  }
  if (at + 1 >= args.size()) {
    throw UsageError(
        name + " needs a value: " + (takes.values.empty() ? takes.takes : OneOf(takes.values)));
  }
  // `at` is the caller's own index. Moving it on keeps ReadOptions from reading the value again as
  // an operand or option. The next argument is taken as it is, even if it starts with '-'.
  Take(option, takes, args[++at], line);
}

// The options into line.options, the operands into `operands`.
void ReadOptions(const std::vector<std::string>& args, CommandLine& line,
                 std::vector<std::string>& operands) {
  // Needs line.command set and line.options made by that command's start().
  const CommandSpec& command = *line.command;
  std::set<std::string> given;
  bool optionsEnded = false;
  for (std::size_t at = 1; at < args.size(); ++at) {
    const std::string& arg = args[at];
    // A lone "-" and an empty argument are too short to be options and count as operands, as does
    // everything after "--".
    if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
      operands.push_back(arg);
      continue;
    }
    // Only the first "--" is dropped; a second one is already an operand by the test above.
    if (arg == "--") {
      optionsEnded = true;
      continue;
    }
    if (arg[1] == '-') {
      const std::size_t equals = arg.find('=');
      // For "--color=pink" the '=' is at 7, so 5 characters from position 2 give "color". Without
      // a '=' the length is npos, which takes all the rest.
      const std::string name = arg.substr(2, equals == std::string::npos ? equals : equals - 2);
      if (name == "help") {
        // Reading stops here, so mistakes after the request for help go unreported; those before
        // it have already thrown.
        line.ask = CommandLine::Ask::kHelp;
        return;
      }
      const OptionSpec* option = FindOption(command, name, 0);
      if (option == nullptr) {
        UnknownOption(command, arg);
      }
      const std::string value = equals == std::string::npos ? "" : arg.substr(equals + 1);
      // A null pointer and an empty value differ: "--dir" takes the next argument, while "--dir="
      // sets the empty text.
      Set(*option, equals == std::string::npos ? nullptr : &value, args, at, given, line);
      continue;
    }
    // Letters, several flags in one ("-rn"); one that takes a value takes the rest or the
    // next argument.
    for (std::size_t i = 1; i < arg.size(); ++i) {
      if (arg[i] == 'h') {
        line.ask = CommandLine::Ask::kHelp;
        return;
      }
      const OptionSpec* option = FindOption(command, "", arg[i]);
      if (option == nullptr) {
        // If the first letter is unknown, the whole argument is named, so that "-color" can still
        // be answered with "--color". Further on the fault lies with one letter: "-rx" is reported
        // as "-x".
        UnknownOption(command, i == 1 ? arg : std::string{'-', arg[i]});
      }
      if (std::holds_alternative<ValueOption>(option->kind) && i + 1 < arg.size()) {
        const std::string rest = arg.substr(i + 1);
        Set(*option, &rest, args, at, given, line);
        break;
      }
      Set(*option, nullptr, args, at, given, line);
    }
  }
}

}  // namespace

const std::vector<CommandSpec>& Commands() {
  using Tint = TintCommandOptions;
  using Restore = RestoreCommandOptions;
  using Recover = RecoverCommandOptions;
  using Status = StatusCommandOptions;
  using Gps = GpsCommandOptions;
  using Samples = SamplesCommandOptions;
  // Built once, on the first call, and kept to the end of the program, so pointers to its commands
  // and options stay valid. Each row gives the name, summary, operands as shown in the help, least
  // and most operands (0 for no upper limit), the message when their number is wrong, the operand
  // values allowed (empty for any), the options, and the functions that make the options struct
  // and store the operands. All the templates in a row must name the same struct.
  static const std::vector<CommandSpec> commands = {
      {"tint",
       "Recolour the display elements of instrument files, and of the \".gau\" files in the "
       "folders named",
       "FILE|FOLDER...",
       1,
       0,
       "tint needs at least one instrument file or folder",
       {},
       {Choice<Tint>(
            "color", "Colour to paint", kColorValues,
            +[](const Tint& o) { return o.tint.colorMode; },
            +[](Tint& o, ColorMode mode) { o.tint.colorMode = mode; }),
        Digits<Tint>("Digit elements"),
        Flag<Tint>("dry-run", 'n', "Change nothing; list every word a run would write",
                   &Tint::dryRun),
        Flag<Tint>("json", 0, "One JSON object per file", &Tint::json),
        Flag<Tint>("backup", 0,
                   "Copy each file to <name>.orig before its first change (an existing "
                   "<name>.orig differing at lighting words alone is kept; any other refuses "
                   "the file)",
                   &Tint::backup),
        Recursive<Tint>(), Quiet<Tint>()},
       Start<Tint>(),
       Operands(&Tint::files)},
      {"restore",
       "Put each file's backup <name>.orig (made by tint --backup) back in its place; in a "
       "folder, every file that has one",
       "FILE|FOLDER...",
       1,
       0,
       "restore needs at least one instrument file or folder",
       {},
       {Flag<Restore>("force", 0, "Restore also a backup that is empty or another version's",
                      &Restore::force),
        Recursive<Restore>(), Quiet<Restore>()},
       Start<Restore>(),
       Operands(&Restore::files)},
      {"recover",
       "Undo what interrupted runs left in the files or folders named (default: .)",
       "[FILE|FOLDER...]",
       0,
       0,
       "",
       {},
       {Flag<Recover>("force", 0, "Act also on an undo journal that is not to be trusted",
                      &Recover::force),
        Recursive<Recover>(), Quiet<Recover>()},
       Start<Recover>(),
       Operands(&Recover::places)},
      {"status",
       "Tell what a run would find in each file, and whether it is tinted, backed up or in use; "
       "changes nothing (default: .)",
       "[FILE|FOLDER...]",
       0,
       0,
       "",
       {},
       {Digits<Status>("Digit elements a run would take"),
        Flag<Status>("json", 0, "One JSON object per file", &Status::json), Recursive<Status>()},
       Start<Status>(),
       Operands(&Status::places)},
      {"gps",
       "Set the GPS backlight word in gps.gau",
       Alternatives(kBacklightWords),
       1,
       1,
       "gps needs one backlight word: " + OneOf(NamesOf(kBacklightWords)),
       NamesOf(kBacklightWords),
       {Text<Gps>("dir", "Folder of gps.gau", "DIR", &Gps::dir), Quiet<Gps>()},
       Start<Gps>(),
       [](CommandOptions& o, const std::vector<std::string>& operands) {
         // ReadCommandLine has checked that there is exactly one operand and that it is one of
         // these names, so neither front() nor the row can be lacking.
         std::get<Gps>(o).word = RowNamed(kBacklightWords, operands.front())->value;
       }},
      {"samples",
       "Write sample instrument files to try the tools on into DIR (made; its parent must "
       "exist)",
       "DIR",
       1,
       1,
       "samples needs one folder to write to",
       {},
       {Flag<Samples>("overwrite", 0, "Replace sample files already there", &Samples::overwrite),
        Quiet<Samples>()},
       Start<Samples>(),
       [](CommandOptions& o, const std::vector<std::string>& operands) {
         std::get<Samples>(o).dir = operands.front();
       }},
  };
  return commands;
}

CommandLine ReadCommandLine(const std::vector<std::string>& args) {
  CommandLine line;
  if (args.empty()) {
    throw UsageError("a command is required: " + OneOf(CommandNames(), "and") +
                     " (gaulight --help tells more)");
  }
  const std::string& first = args.front();
  // Here the request counts only as the first argument; after a command, ReadOptions answers
  // "--help" with that command's own help.
  if (first == "--help" || first == "-h") {
    line.ask = CommandLine::Ask::kHelp;
    return line;
  }
  if (first == "--version" || first == "-V") {
    line.ask = CommandLine::Ask::kVersion;
    return line;
  }
  for (const CommandSpec& c : Commands()) {
    if (c.name == first) {
      line.command = &c;
    }
  }
  if (line.command == nullptr) {
    // Options belong to a command, so there is no list yet to search for a similar name.
    if (first.size() > 1 && first[0] == '-') {
      throw UsageError("unknown option " + first +
                       "; a command comes first: " + OneOf(CommandNames(), "and"));
    }
    const std::string near = Nearest(first, CommandNames());
    throw UsageError("'" + first + "' is not a command; " +
                     (near.empty() ? "the commands are " + OneOf(CommandNames(), "and")
                                   : "did you mean '" + near + "'?"));
  }
  const CommandSpec& command = *line.command;
  // Must come before ReadOptions, whose setters write into the struct made here.
  line.options = command.start();
  std::vector<std::string> operands;
  ReadOptions(args, line, operands);
  // Comes before the operand checks, so that "gaulight tint --help" works without naming a file.
  if (line.ask == CommandLine::Ask::kHelp) {
    return line;
  }
  if (operands.size() < command.leastOperands ||
      (command.mostOperands != 0 && operands.size() > command.mostOperands)) {
    throw UsageError(command.operandNeed);
  }
  // Done before setOperands, which for gps looks up the operand's row without testing the result.
  for (const std::string& operand : operands) {
    if (!command.operandValues.empty() &&
        std::find(command.operandValues.begin(), command.operandValues.end(), operand) ==
            command.operandValues.end()) {
      throw UsageError(command.name + " takes " + OneOf(command.operandValues) + ", not '" +
                       operand + "'");
    }
  }
  command.setOperands(line.options, operands);
  return line;
}

std::string HelpText(const CommandSpec* command) {
  if (command == nullptr) {
    std::string text =
        "Usage: gaulight COMMAND [OPTIONS] ...\n"
        "Recolour the night lighting of FS2000 instrument files.\n\nCommands:\n";
    for (const CommandSpec& c : Commands()) {
      // The summaries line up at column 12: two spaces, then the name filled up to 10. A command
      // name must not be longer than 10 characters, or the unsigned subtraction wraps round to a
      // huge count.
      text += Wrapped("  " + c.name + std::string(10 - c.name.size(), ' '), c.summary);
    }
    return text +
           "\n  -h, --help     Show this help\n"
           "  -V, --version  Show the program's version\n\n" +
           Wrapped("", "'gaulight COMMAND --help' shows a command's options; " +
#ifdef _WIN32
                           // No manual pages on Windows: the zip has the manual as a text file.
                           std::string("README.txt and gaulight.txt, which came with "
                                       "gaulight.exe, tell all.")
#else
                           std::string("'man gaulight' tells all.")
#endif
           );
  }
  std::string text = "Usage: gaulight " + command->name + " [OPTIONS] " + command->operands + "\n" +
                     Wrapped("", command->summary + ".") + "\nOptions:\n";
  const auto add = [&text](const std::string& names, const std::string& help) {
    // Help starts at column 26, after two spaces and 24 for the names; "-n, --dry-run" has 13
    // characters and gets 11 spaces. Names of 24 or more are followed by one space, and their
    // wrapped lines are indented to match.
    text +=
        Wrapped("  " + names + std::string(names.size() < 24 ? 24 - names.size() : 1, ' '), help);
  };
  for (const OptionSpec& o : command->options) {
    std::string names = (o.letter != 0 ? std::string("-") + o.letter + ", " : "") + "--" + o.name;
    std::string help = o.help;
    if (const auto* value = std::get_if<ValueOption>(&o.kind)) {
      names += " " + value->takes;
      // An empty default is left out, as "(default: )" would tell nothing.
      help += value->fallback.empty() ? "" : " (default: " + value->fallback + ")";
    }
    add(names, help);
  }
  // Added by hand because ReadOptions handles help itself and no command lists it among its
  // options.
  add("-h, --help", "Show this help");
  return text;
}

// Returns an empty string when nothing is close enough, which the callers take as "make no
// suggestion". Only `word` is put in lower case, so the candidates should be in lower case
// already.
std::string Nearest(const std::string& word, const std::vector<std::string>& candidates) {
  const std::string a = Lower(word);
  std::string best;
  // The limit itself is excluded: a word of five characters or more may be up to two edits away, a
  // shorter one a single edit.
  std::size_t bestDistance = a.size() >= 5 ? 3 : 2;  // more is another word
  for (const std::string& candidate : candidates) {
    // Edits with swaps of neighbours (optimal string alignment).
    const std::string& b = candidate;
    // d[i][j] is the number of edits that turn the first i characters of `a` into the first j of
    // `b`. The extra row and column stand for the empty beginnings, which cost one edit for each
    // character.
    std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
    for (std::size_t i = 0; i <= a.size(); ++i) {
      d[i][0] = i;
    }
    for (std::size_t j = 0; j <= b.size(); ++j) {
      d[0][j] = j;
    }
    for (std::size_t i = 1; i <= a.size(); ++i) {
      for (std::size_t j = 1; j <= b.size(); ++j) {
        const std::size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
        d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
        // Counts two swapped neighbours as one edit. "tnit" is thus 1 away from "tint" and gets
        // suggested; as two replacements it would be 2, which is too far for a word of four
        // letters.
        if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
          d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
        }
      }
    }
    // Strictly less, so among equally near candidates the first in the list wins.
    if (d[a.size()][b.size()] < bestDistance) {
      bestDistance = d[a.size()][b.size()];
      best = candidate;
    }
  }
  return best;
}

}  // namespace gau
