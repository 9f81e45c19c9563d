// The window programs' start arguments: a folder, then a request carried over.
#include "shared/file/start_request.h"

#include <algorithm>

#include "shared/file/file_names.h"

namespace gau {

namespace {

std::wstring Usage(const StartShape& shape, const std::wstring& program) {
  std::wstring request;
  for (const StartShape::Option& option : shape.options) {
    std::wstring values;
    for (const std::wstring& value : option.values) {
      values += (values.empty() ? L"" : L"|") + value;
    }
    request += L" --" + option.name + L" " + values;
  }
  if (shape.fileName) {
    request += L" -- FILE";
  }
  return L"Usage: " + program + L" [FOLDER" +
         (request.empty() ? L"" : L" [" + request.substr(1) + L"]") + L"]\n\nOne folder at most" +
         (request.empty() ? L"." : L"; what follows it carries a run asked for before.");
}

}  // namespace

ParsedStart ParseStartArguments(const std::vector<std::wstring>& arguments, const StartShape& shape,
                                const std::wstring& program) {
  ParsedStart parsed;
  if (arguments.empty()) {
    parsed.request.folder = L".";
    return parsed;
  }
  parsed.request.folder = arguments[0];
  if (arguments.size() == 1) {
    return parsed;
  }
  // The whole request or nothing: a start never does half of one.
  const auto refuse = [&] { return ParsedStart{{}, Usage(shape, program)}; };
  std::size_t at = 1;
  for (const StartShape::Option& option : shape.options) {
    if (at + 1 >= arguments.size() || arguments[at] != L"--" + option.name ||
        std::find(option.values.begin(), option.values.end(), arguments[at + 1]) ==
            option.values.end()) {
      return refuse();
    }
    parsed.request.options.push_back({option.name, arguments[at + 1]});
    at += 2;
  }
  if (shape.fileName) {
    if (at + 1 >= arguments.size() || arguments[at] != L"--") {
      return refuse();
    }
    const std::wstring& name = arguments[at + 1];
    if (!IsSingleFileName(name)) {
      return {{},
              L"\"" + name + L"\" is not the name of one file in the folder: it names " +
                  L"another folder, a stream or a device."};
    }
    parsed.request.fileName = name;
    at += 2;
  }
  if (at != arguments.size() || parsed.request.options.empty()) {
    return refuse();
  }
  return parsed;
}

std::vector<std::wstring> StartArguments(const StartRequest& request) {
  std::vector<std::wstring> arguments{request.folder};
  for (const StartOption& option : request.options) {
    arguments.push_back(L"--" + option.name);
    arguments.push_back(option.value);
  }
  if (!request.fileName.empty()) {
    arguments.push_back(L"--");
    arguments.push_back(request.fileName);
  }
  return arguments;
}

std::wstring CommandLineOf(const std::vector<std::wstring>& arguments) {
  std::wstring line;
  for (const std::wstring& argument : arguments) {
    if (!line.empty()) {
      line += L' ';
    }
    // Backslashes are plain unless a quote follows them: then each is doubled, and the
    // quote escaped; the closing quote is preceded by doubled ones too ("C:\" ends so).
    line += L'"';
    std::size_t backslashes = 0;
    for (const wchar_t c : argument) {
      if (c == L'\\') {
        ++backslashes;
        continue;
      }
      if (c == L'"') {
        line.append(2 * backslashes + 1, L'\\');
      } else {
        line.append(backslashes, L'\\');
      }
      backslashes = 0;
      line += c;
    }
    line.append(2 * backslashes, L'\\');
    line += L'"';
  }
  return line;
}

}  // namespace gau
