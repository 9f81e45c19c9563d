// gaulight.exe's wildcards: on Windows the program, not the shell, expands "*" and "?".
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace gau {

// One argument of a command line and whether it holds a wildcard outside double quotes.
struct CommandLineArgument {
  std::wstring text;
  bool unquotedWildcard = false;
};

// The command line split as the C runtime splits it for wmain (CommandLineToArgvW's rules):
// the program's name first, then the arguments.
std::vector<CommandLineArgument> SplitCommandLine(std::wstring_view line);

// Whether name matches pattern: "*" any run of characters, "?" exactly one, letter case
// ignored as the file system ignores it.
bool MatchesWildcards(std::wstring_view pattern, std::wstring_view name);

struct ExpandedArguments {
  std::vector<std::wstring> args;
  std::wstring unmatched;  // the first pattern that matched no file; empty when none
};

// argv with each wildcard argument replaced by the files it matches, in the listing's order,
// as the C runtime's expansion does: a wildcard only in the last part of a name, long names
// only; an argument whose wildcards were quoted, an option (before "--") and a name without
// wildcards are kept as they are; a match that starts with "-" gets ".\" before it, so that it
// stays a name. line is the command line argv came from.
ExpandedArguments ExpandWildcards(const std::vector<std::wstring>& argv, std::wstring_view line);

}  // namespace gau
