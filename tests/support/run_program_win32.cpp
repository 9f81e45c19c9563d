// Runs a program for a test on Windows, with a quoted wide command line and a time limit.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <fstream>
#include <iterator>

#include "shared/file/directory.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

namespace gau::test {

namespace {

// A stuck program fails its test instead of hanging the suite.
constexpr DWORD kTimeLimitMs = 120'000;

// One argument quoted so that the C runtime's parsing (CommandLineToArgvW's rules) gives it
// back unchanged: backslashes are literal except before a quote.
void AppendQuoted(std::wstring& line, const std::wstring& arg) {
  // Quoting even plain arguments keeps an empty one alive, as a pair of quotes.
  line += L'"';
  std::size_t backslashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    // Backslashes before a quote are doubled and one more escapes the quote itself: one backslash
    // and a quote become three backslashes and a quote.
    if (c == L'"') {
      line.append(backslashes * 2 + 1, L'\\');
    } else {
      line.append(backslashes, L'\\');
    }
    backslashes = 0;
    line += c;
  }
  line.append(backslashes * 2, L'\\');
  line += L'"';
}

HANDLE Inheritable(const std::filesystem::path& path, DWORD access, DWORD disposition) {
  // The TRUE makes the handle inheritable; without it the child could not use it as a standard
  // stream.
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  return ::CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                       disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
}

std::string Slurp(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

ProgramResult RunProgram(const std::filesystem::path& program, const std::vector<std::string>& args,
                         const std::filesystem::path& cwd, const std::filesystem::path& stdoutTo) {
  std::wstring arguments;
  for (const std::string& a : args) {
    // This space separates the argument from the quoted program name or the argument before it.
    arguments += L' ';
    AppendQuoted(arguments, PathFromArgument(a).native());
  }
  return RunCommandLine(program, arguments, cwd, stdoutTo);
}

ProgramResult RunCommandLine(const std::filesystem::path& program, const std::wstring& arguments,
                             const std::filesystem::path& cwd,
                             const std::filesystem::path& stdoutTo) {
  TempDir capture;
  // Made absolute while the caller's folder still counts, so the name the child sees for itself
  // holds in cwd as well.
  const std::filesystem::path exe = std::filesystem::absolute(program);
  std::wstring line;
  AppendQuoted(line, exe.native());
  line += arguments;

  ProgramResult result;
  const HANDLE in = Inheritable(L"NUL", GENERIC_READ, OPEN_EXISTING);
  // A file given by stdoutTo must exist already and is not emptied first, while the capture file
  // is made new.
  const HANDLE out = stdoutTo.empty() ? Inheritable(capture / "out", GENERIC_WRITE, CREATE_ALWAYS)
                                      : Inheritable(stdoutTo, GENERIC_WRITE, OPEN_EXISTING);
  const HANDLE err = Inheritable(capture / "err", GENERIC_WRITE, CREATE_ALWAYS);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  // Without this flag the three handles below are ignored.
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = in;
  startup.hStdOutput = out;
  startup.hStdError = err;
  PROCESS_INFORMATION process{};
  const bool opened =
      in != INVALID_HANDLE_VALUE && out != INVALID_HANDLE_VALUE && err != INVALID_HANDLE_VALUE;
  // CreateProcessW may write into the command line, so it gets the string's own buffer and not a
  // constant. The TRUE passes on the inheritable handles.
  const bool started = opened && ::CreateProcessW(exe.c_str(), line.data(), nullptr, nullptr, TRUE,
                                                  0, nullptr, cwd.c_str(), &startup, &process);
  // Why a program did not start, for the test that reads the result.
  const DWORD startError = started ? 0 : ::GetLastError();
  // The child holds its own copies by now, so the parent closes these whether or not the start
  // worked.
  for (HANDLE h : {in, out, err}) {
    if (h != INVALID_HANDLE_VALUE) {
      ::CloseHandle(h);
    }
  }
  if (started) {
    DWORD code = 0;
    // After a timeout exitCode stays -1, not the 1 given to TerminateProcess. The second wait
    // makes sure the process is gone before its output is read and the folder removed.
    if (::WaitForSingleObject(process.hProcess, kTimeLimitMs) != WAIT_OBJECT_0) {
      ::TerminateProcess(process.hProcess, 1);
      ::WaitForSingleObject(process.hProcess, INFINITE);
    } else if (::GetExitCodeProcess(process.hProcess, &code)) {
      // A crash code has its top bit set and turns negative: 0xC0000005 becomes -1073741819.
      result.exitCode = static_cast<int>(code);
    }
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);
  }
  // With stdoutTo set there is no such file, and the unopened stream reads as an empty string.
  result.out = Slurp(capture / "out");
  result.err = Slurp(capture / "err");
  if (!started) {
    // The reason is added to err, where a failing test can show it; exitCode is still -1.
    result.err += std::string(opened ? "CreateProcessW" : "CreateFileW for the standard handles") +
                  " failed, error " + std::to_string(startError);
  }
  return result;
}

}  // namespace gau::test
