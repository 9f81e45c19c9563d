// Runs a program for a test and collects its output and exit status.
#pragma once

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace gau::test {

struct ProgramResult {
  int exitCode = -1;  // -1 when the program did not exit normally
  std::string out;
  std::string err;
};

// Runs `program` with `args` in directory `cwd`, with no standard input, and collects
// what it prints. With `stdoutTo` set, standard output goes to that file instead (out
// stays empty), e.g. /dev/full.
ProgramResult RunProgram(const std::filesystem::path& program, const std::vector<std::string>& args,
                         const std::filesystem::path& cwd,
                         const std::filesystem::path& stdoutTo = {});

// What a program printed, a line each, without their line ends.
inline std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    lines.push_back(line);
  }
  return lines;
}

#ifdef _WIN32
// The same with the command line's arguments as written (after the program's quoted name),
// quotes and all: what a user types in cmd.exe.
ProgramResult RunCommandLine(const std::filesystem::path& program, const std::wstring& arguments,
                             const std::filesystem::path& cwd,
                             const std::filesystem::path& stdoutTo = {});
#endif

}  // namespace gau::test
