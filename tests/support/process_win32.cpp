// A child process on Windows, started with a wide command line and waited for.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include "support/process_win32.h"

namespace gau::test {

// Owns one process handle from a successful Start until the next Start or the destructor, both of
// which wait for the program before closing it. Terminate leaves the handle open, so Wait can
// still read the exit status afterwards. With no process, the calls return at once with false, -1
// or 0.
ChildProcess::~ChildProcess() {
  if (process_ != nullptr) {
    Wait();
    ::CloseHandle(process_);
  }
}

bool ChildProcess::Start(const std::filesystem::path& program, const std::wstring& arguments,
                         const std::filesystem::path& cwd, const std::filesystem::path& output) {
  if (process_ != nullptr) {  // one started before, which has ended: its handle goes
    Wait();
    ::CloseHandle(process_);
    // Cleared so that, if the new start fails, started() is false and the destructor does not
    // close the old handle again.
    process_ = nullptr;
  }
  const std::filesystem::path exe = std::filesystem::absolute(program);
  // CreateProcessW may write into its command line, so it needs this modifiable string.
  std::wstring line = L"\"" + exe.native() + L"\" " + arguments;
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  HANDLE out = INVALID_HANDLE_VALUE;
  if (!output.empty()) {
    // The handle must be inheritable, and CreateProcessW told to pass handles on, for the child to
    // write to it.
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    out = ::CreateFileW(output.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS,
                        FILE_ATTRIBUTE_NORMAL, nullptr);
    if (out == INVALID_HANDLE_VALUE) {
      return false;
    }
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = out;
    startup.hStdError = out;
  }
  PROCESS_INFORMATION info{};
  const bool ok =
      ::CreateProcessW(exe.c_str(), line.data(), nullptr, nullptr, out != INVALID_HANDLE_VALUE, 0,
                       nullptr, cwd.empty() ? nullptr : cwd.c_str(), &startup, &info) != 0;
  // The child holds its own copy by now.
  if (out != INVALID_HANDLE_VALUE) {
    ::CloseHandle(out);
  }
  if (ok) {
    ::CloseHandle(info.hThread);
    process_ = info.hProcess;
  }
  return ok;
}

bool ChildProcess::WaitFor(unsigned long ms) {
  return process_ != nullptr && ::WaitForSingleObject(process_, ms) == WAIT_OBJECT_0;
}

long long ChildProcess::Wait() {
  if (process_ == nullptr) {
    return -1;
  }
  // Termination is asynchronous, hence the second wait before returning.
  if (!WaitFor(60'000)) {
    ::TerminateProcess(process_, 1);
    ::WaitForSingleObject(process_, INFINITE);
    return -1;
  }
  DWORD code = 0;
  ::GetExitCodeProcess(process_, &code);
  // Widened to long long, an exit code of 0xFFFFFFFF stays 4294967295 and is not mistaken for -1.
  return code;
}

bool ChildProcess::Terminate(unsigned status) {
  return process_ != nullptr && ::TerminateProcess(process_, status) != 0;
}

unsigned long ChildProcess::id() const {
  return process_ != nullptr ? ::GetProcessId(process_) : 0;
}

}  // namespace gau::test
