// A killable program on Windows: CreateProcess and TerminateProcess.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include "support/killable_program.h"
#include "support/process_win32.h"

namespace gau::test {

namespace {

// The status a killed program ends with: one no program of the project exits with.
constexpr unsigned kKilledStatus = 0xDEAD;

// Runs the program through a ChildProcess and tells a kill from a normal end by the exit status,
// as Windows has no signal to report. Arguments are widened from UTF-8 and joined into one quoted
// command line. Kill ends the process with kKilledStatus, which Wait then looks for.
std::wstring Wide(const std::string& text) {
  const int n =
      ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(n), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), n);
  return wide;
}

}  // namespace

struct KillableProgram::Native {
  ChildProcess process;
};

KillableProgram::KillableProgram() : native_(std::make_unique<Native>()) {}

KillableProgram::~KillableProgram() {
  if (native_->process.started()) {
    // Only ends the program; the wait and the closing of the handle follow when native_ destroys
    // its ChildProcess.
    Kill();
  }
}

bool KillableProgram::Start(const std::filesystem::path& program,
                            const std::vector<std::string>& args, const std::filesystem::path& cwd,
                            const std::filesystem::path& output) {
  std::wstring line;
  for (const std::string& arg : args) {
    // The arguments "a" and "b c" become "a" "b c", quotes included; ChildProcess::Start puts the
    // program's name in front.
    line += (line.empty() ? L"\"" : L" \"") + Wide(arg) + L"\"";
  }
  return native_->process.Start(program, line, cwd, output);
}

bool KillableProgram::Ended() {
  return native_->process.WaitFor(0);
}

void KillableProgram::Kill() {
  (void)native_->process.Terminate(kKilledStatus);
}

KillableProgram::Ending KillableProgram::Wait(bool* hung) {
  const long long status = native_->process.Wait();
  if (hung != nullptr) {
    *hung = status == -1;
  }
  Ending ending;
  // A program that ended just before Kill keeps its own status, so it counts as not killed. One
  // stopped for hanging gives -1, so killed is false there too.
  ending.killed = status == kKilledStatus;
  ending.exitCode = ending.killed ? -1 : static_cast<int>(status);
  return ending;
}

unsigned long KillableProgram::id() const {
  return native_->process.id();
}

}  // namespace gau::test
