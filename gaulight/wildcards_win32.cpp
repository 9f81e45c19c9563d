// gaulight.exe's wildcards, expanded as the C runtime's expansion does (quoted ones are kept),
// but on long names only and with an error for a pattern that matches nothing.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include "gaulight/wildcards_win32.h"

namespace gau {

namespace {

bool IsBlank(wchar_t c) {
  return c == L' ' || c == L'\t';
}
bool IsWildcard(wchar_t c) {
  return c == L'*' || c == L'?';
}

// Upper case as the file system compares names (the invariant locale's mapping).
std::wstring Upper(std::wstring_view text) {
  std::wstring out(text);
  if (!out.empty()) {
    const int size = static_cast<int>(out.size());
    if (::LCMapStringW(LOCALE_INVARIANT, LCMAP_UPPERCASE, text.data(), size, out.data(), size) !=
        size) {
      out = text;
    }
  }
  return out;
}

// The length of the character at i: two for a surrogate pair, so that "?" takes it whole.
std::size_t CharAt(std::wstring_view text, std::size_t i) {
  const bool pair = i + 1 < text.size() && text[i] >= 0xD800 && text[i] <= 0xDBFF &&
                    text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF;
  return pair ? 2 : 1;
}

// Where the last part of a name starts: after its last "\" or "/", or after a drive's ":".
std::size_t LastPart(std::wstring_view name) {
  const std::size_t slash = name.find_last_of(L"\\/:");
  return slash == std::wstring_view::npos ? 0 : slash + 1;
}

}  // namespace

std::vector<CommandLineArgument> SplitCommandLine(std::wstring_view line) {
  std::vector<CommandLineArgument> args;
  std::size_t i = 0;
  // The program's name: quotes delimit it, backslashes are plain.
  CommandLineArgument program;
  bool quoted = false;
  for (; i < line.size() && (quoted || !IsBlank(line[i])); ++i) {
    if (line[i] == L'"') {
      quoted = !quoted;
    } else {
      program.text += line[i];
    }
  }
  args.push_back(program);
  for (;;) {
    while (i < line.size() && IsBlank(line[i])) {
      ++i;
    }
    if (i == line.size()) {
      return args;
    }
    CommandLineArgument arg;
    quoted = false;
    while (i < line.size() && (quoted || !IsBlank(line[i]))) {
      std::size_t backslashes = 0;
      while (i < line.size() && line[i] == L'\\') {
        ++backslashes;
        ++i;
      }
      if (i < line.size() && line[i] == L'"') {
        // 2n backslashes and a quote: n backslashes and a quote mark; 2n + 1: a literal quote.
        arg.text.append(backslashes / 2, L'\\');
        if (backslashes % 2 == 1) {
          arg.text += L'"';
        } else if (quoted && i + 1 < line.size() && line[i + 1] == L'"') {
          arg.text += L'"';  // "" inside quotes: one quote, still quoted
          ++i;
        } else {
          quoted = !quoted;
        }
        ++i;
        continue;
      }
      arg.text.append(backslashes, L'\\');
      if (backslashes > 0) {
        continue;
      }
      if (IsWildcard(line[i]) && !quoted) {
        arg.unquotedWildcard = true;
      }
      arg.text += line[i];
      ++i;
    }
    args.push_back(arg);
  }
}

bool MatchesWildcards(std::wstring_view pattern, std::wstring_view name) {
  const std::wstring p = Upper(pattern);
  const std::wstring n = Upper(name);
  std::size_t pi = 0;
  std::size_t ni = 0;
  std::size_t star = std::wstring::npos;  // the last "*" met, to go back to
  std::size_t starName = 0;               // where in the name that "*" now ends
  while (ni < n.size()) {
    if (pi < p.size() && p[pi] == L'*') {
      star = pi++;
      starName = ni;
    } else if (pi < p.size() && p[pi] == L'?') {
      ++pi;
      ni += CharAt(n, ni);
    } else if (pi < p.size() && p[pi] == n[ni]) {
      ++pi;
      ++ni;
    } else if (star != std::wstring::npos) {
      pi = star + 1;
      starName += CharAt(n, starName);
      ni = starName;
    } else {
      return false;
    }
  }
  while (pi < p.size() && p[pi] == L'*') {
    ++pi;
  }
  return pi == p.size();
}

ExpandedArguments ExpandWildcards(const std::vector<std::wstring>& argv, std::wstring_view line) {
  ExpandedArguments expanded;
  const std::vector<CommandLineArgument> split = SplitCommandLine(line);
  // Which arguments were quoted is known only where the split agrees with argv.
  bool agrees = split.size() == argv.size();
  for (std::size_t i = 1; agrees && i < argv.size(); ++i) {
    agrees = split[i].text == argv[i];
  }
  bool optionsEnded = false;
  for (std::size_t i = 0; i < argv.size(); ++i) {
    const std::wstring& arg = argv[i];
    const bool option = !optionsEnded && !arg.empty() && arg[0] == L'-';
    if (!optionsEnded && arg == L"--") {
      optionsEnded = true;
    }
    const std::size_t last = LastPart(arg);
    const bool wild = arg.find_first_of(L"*?", last) != std::wstring::npos;
    if (i == 0 || !agrees || !split[i].unquotedWildcard || option || !wild) {
      expanded.args.push_back(arg);
      continue;
    }
    const std::wstring folder = arg.substr(0, last);
    const std::wstring pattern = arg.substr(last);
    bool matched = false;
    WIN32_FIND_DATAW found;
    const HANDLE search = ::FindFirstFileW((folder + L"*").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
      do {
        // Files only, by their long names: a short name ("LONGNA~1.GAU") never matches.
        // As in Windows' own matching, a last ".*" also takes a name without any dot ("*.*"
        // is every file).
        const bool matches =
            MatchesWildcards(pattern, found.cFileName) ||
            (pattern.ends_with(L".*") &&
             std::wstring_view(found.cFileName).find(L'.') == std::wstring_view::npos &&
             MatchesWildcards(std::wstring_view(pattern).substr(0, pattern.size() - 2),
                              found.cFileName));
        if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 && matches) {
          // A name is never taken for an option: "-x.gau" from the current folder as ".\-x.gau".
          const bool dash = folder.empty() && !optionsEnded && found.cFileName[0] == L'-';
          expanded.args.push_back((dash ? L".\\" : folder) + found.cFileName);
          matched = true;
        }
      } while (::FindNextFileW(search, &found));
      ::FindClose(search);
    }
    if (!matched && expanded.unmatched.empty()) {
      expanded.unmatched = arg;
    }
  }
  return expanded;
}

}  // namespace gau
