// A window program's start: the folder it works on, and the request it carries when it is
// started again as administrator to go on with what the user's rights refused (the options
// shown, the file chosen). One format, composed here for the new start and read back by it.
#pragma once

#include <string>
#include <vector>

namespace gau {

struct StartOption {
  std::wstring name;   // "color", given as "--color"
  std::wstring value;  // "white"
};

struct StartRequest {
  std::wstring folder;               // the current one (".") where none is given
  std::vector<StartOption> options;  // in the order of the program's StartShape
  std::wstring fileName;             // the one bare file name after "--"; empty where none
  // The start goes on with a request made before: it does it at once.
  bool Carried() const { return !options.empty(); }
};

// What a program's start may carry after its folder: every option with the values it takes,
// all of them, in this order; then, where `fileName`, "--" and one file name.
struct StartShape {
  struct Option {
    std::wstring name;
    std::vector<std::wstring> values;
  };
  std::vector<Option> options;
  bool fileName = false;
};

struct ParsedStart {
  StartRequest request;
  std::wstring problem;  // why the arguments cannot be used; empty when they can
};

// The program's arguments after its own name: none, a folder, or a folder and a request of
// `shape`. `program` names it in the usage text.
ParsedStart ParseStartArguments(const std::vector<std::wstring>& arguments, const StartShape& shape,
                                const std::wstring& program);

// The arguments that ParseStartArguments reads back as `request`.
std::vector<std::wstring> StartArguments(const StartRequest& request);

// The arguments as one command line for the new process, each in quotes as the C runtime
// and CommandLineToArgvW read them back, spaces and all characters kept.
std::wstring CommandLineOf(const std::vector<std::wstring>& arguments);

}  // namespace gau
