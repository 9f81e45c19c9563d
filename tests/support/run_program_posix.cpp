// Runs a program for a test on POSIX and collects what it prints.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iterator>

#include "support/run_program.h"
#include "support/temp_dir.h"

namespace gau::test {

// Forks a child whose standard streams are tied to /dev/null and to files in a temporary folder,
// waits for it to end, then reads those files back. Since the output goes to files and not pipes,
// a program that prints a lot cannot block while the parent only waits.
ProgramResult RunProgram(const std::filesystem::path& program, const std::vector<std::string>& args,
                         const std::filesystem::path& cwd, const std::filesystem::path& stdoutTo) {
  TempDir capture;
  const std::string outPath = (capture / "out").string();
  const std::string errPath = (capture / "err").string();
  std::vector<std::string> argvStrings = {program.string()};
  argvStrings.insert(argvStrings.end(), args.begin(), args.end());
  // execv wants writable, null-ended pointers. They are taken after the last insert, since a
  // growing vector would move the strings they point into.
  std::vector<char*> argv;
  for (std::string& a : argvStrings) {
    argv.push_back(a.data());
  }
  argv.push_back(nullptr);

  ProgramResult result;
  const pid_t child = ::fork();
  if (child == 0) {
    const int in = ::open("/dev/null", O_RDONLY);
    const int out = stdoutTo.empty() ? ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644)
                                     : ::open(stdoutTo.c_str(), O_WRONLY);
    const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // A failed setup or execv shows up as exit code 127, the shell's status for a command not
    // found.
    if (in < 0 || out < 0 || err < 0 || ::chdir(cwd.c_str()) != 0) {
      ::_exit(127);
    }
    ::dup2(in, 0);
    ::dup2(out, 1);
    ::dup2(err, 2);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  int status = 0;
  // A failed fork or a child killed by a signal leaves exitCode at -1.
  if (child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status)) {
    result.exitCode = WEXITSTATUS(status);
  }
  const auto slurp = [](const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  };
  result.out = slurp(outPath);
  result.err = slurp(errPath);
  return result;
}

}  // namespace gau::test
