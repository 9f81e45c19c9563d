// A child process on Windows for the tests, with a time limit.
#pragma once

#include <filesystem>
#include <string>

namespace gau::test {

// A program started with a wide command line, waited for (with a time limit) when the
// object goes away. Standard output and error go to `output` when given; the program
// shares the test's console, if the test has one.
class ChildProcess {
 public:
  ChildProcess() = default;
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // `arguments` follow the program's own (quoted) name on the command line. A program started
  // before must have ended.
  bool Start(const std::filesystem::path& program, const std::wstring& arguments,
             const std::filesystem::path& cwd = {}, const std::filesystem::path& output = {});
  bool started() const { return process_ != nullptr; }
  // Waits up to `ms` milliseconds; true when the program has ended.
  bool WaitFor(unsigned long ms);
  // Waits a minute at most (then stops it); the exit status, or -1 when it had to be stopped.
  long long Wait();
  // Ends the program at once (TerminateProcess) with `status`; false when it had ended.
  bool Terminate(unsigned status);
  // The program's process id.
  unsigned long id() const;

 private:
  void* process_ = nullptr;  // a HANDLE; kept out of the header to keep <windows.h> out
};

}  // namespace gau::test
