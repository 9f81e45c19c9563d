// gaulight's entry point on Windows: the wide command line as UTF-8 with its wildcards expanded,
// and binary standard streams.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>

#include <string>
#include <vector>

#include "gaulight/console_win32.h"
#include "gaulight/gaulight_app.h"
#include "gaulight/output.h"
#include "gaulight/wildcards_win32.h"
#include "shared/file/directory.h"

namespace {

std::string Utf8(const wchar_t* text) {
  const int bytes = ::WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(bytes > 0 ? bytes - 1 : 0), '\0');
  if (bytes > 1) {
    ::WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), bytes, nullptr, nullptr);
  }
  return out;
}

}  // namespace

// The wide command line, so that file names the ANSI code page cannot hold arrive intact.
int wmain(int argc, wchar_t** argv) {
  // The same bytes as on Linux: lines end in "\n" alone, in pipes and files too.
  ::_setmode(::_fileno(stdout), _O_BINARY);
  ::_setmode(::_fileno(stderr), _O_BINARY);
  gau::WriteUtf8ToConsoles();
  // A double-click in Explorer: the console would close before anything could be read.
  if (gau::ExplainToALoneConsole(static_cast<std::size_t>(argc > 0 ? argc - 1 : 0))) {
    return 2;  // no command, as without the explanation
  }
  // The shell leaves wildcards to the program on Windows.
  const gau::ExpandedArguments expanded =
      gau::ExpandWildcards(std::vector<std::wstring>(argv, argv + argc), ::GetCommandLineW());
  if (!expanded.unmatched.empty()) {
    gau::WriteErr(gau::DisplayName(expanded.unmatched) + ": no file matches\n");
    return 1;
  }
  std::vector<std::string> args;
  for (const std::wstring& arg : expanded.args) {
    args.push_back(Utf8(arg.c_str()));
  }
  std::vector<char*> pointers;
  for (std::string& a : args) {
    pointers.push_back(a.data());
  }
  pointers.push_back(nullptr);
  return gau::RunGaulight(static_cast<int>(args.size()), pointers.data());
}
