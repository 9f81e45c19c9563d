// A program a test can end at any moment, as the system would.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace gau::test {

// A program that the test may end at any moment as the system would end it, with no chance
// to finish anything: SIGKILL on POSIX, TerminateProcess on Windows.
class KillableProgram {
 public:
  KillableProgram();
  ~KillableProgram();  // kills the program if it still runs, and waits for its end
  KillableProgram(const KillableProgram&) = delete;
  KillableProgram& operator=(const KillableProgram&) = delete;

  // Starts `program` with `args` in `cwd`, its output (standard output and error) to
  // `output`, no standard input.
  bool Start(const std::filesystem::path& program, const std::vector<std::string>& args,
             const std::filesystem::path& cwd, const std::filesystem::path& output);
  // True once the program has ended, without waiting.
  bool Ended();
  void Kill();

  struct Ending {
    bool killed = false;  // ended by Kill, not by itself
    int exitCode = -1;    // when it ended by itself
  };
  // Waits for the end: a minute at most, after which the program is killed and
  // `hung` says so.
  Ending Wait(bool* hung = nullptr);

  // The program's process id, for finding its windows.
  unsigned long id() const;

 private:
  struct Native;
  std::unique_ptr<Native> native_;
};

}  // namespace gau::test
