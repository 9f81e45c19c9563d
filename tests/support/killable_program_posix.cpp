// A killable program on POSIX: fork, exec and SIGKILL.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <thread>

#include "support/killable_program.h"

namespace gau::test {

// Start forks the test process and turns the child into the program, and what follows works on the
// child's pid and the status that Reap collects. Ended polls Reap without blocking, Wait polls it
// until a deadline, and the destructor kills and reaps whatever is left, so no zombie stays
// behind. Once `ended` is set the pid is not used again, because the system may hand it to another
// process.
struct KillableProgram::Native {
  pid_t pid = -1;
  bool ended = false;
  int status = 0;

  bool Reap(int options) {
    if (pid <= 0 || ended) {
      return ended;
    }
    pid_t got = 0;
    do {
      got = ::waitpid(pid, &status, options);
    } while (got < 0 && errno == EINTR);
    ended = got == pid;
    return ended;
  }
};

KillableProgram::KillableProgram() : native_(std::make_unique<Native>()) {}

KillableProgram::~KillableProgram() {
  if (native_->pid > 0 && !native_->ended) {
    Kill();
    native_->Reap(0);
  }
}

bool KillableProgram::Start(const std::filesystem::path& program,
                            const std::vector<std::string>& args, const std::filesystem::path& cwd,
                            const std::filesystem::path& output) {
  std::vector<std::string> all = {program.string()};
  all.insert(all.end(), args.begin(), args.end());
  // The pointers lead into `all`, which must not change after this. The list is built before the
  // fork, so the child need not allocate.
  std::vector<char*> argv;
  for (std::string& a : all) {
    argv.push_back(a.data());
  }
  argv.push_back(nullptr);
  const std::string outPath = output.string();
  const pid_t child = ::fork();
  if (child == 0) {
    const int in = ::open("/dev/null", O_RDONLY);
    const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // Both files are opened before chdir, so a relative `output` counts from the test's own
    // folder. A failure here or in execv shows as exit code 127 from Wait, not as false from
    // Start.
    if (in < 0 || out < 0 || ::chdir(cwd.c_str()) != 0) {
      ::_exit(127);
    }
    ::dup2(in, 0);
    ::dup2(out, 1);
    ::dup2(out, 2);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  native_->pid = child;
  return child > 0;
}

bool KillableProgram::Ended() {
  return native_->Reap(WNOHANG);
}

void KillableProgram::Kill() {
  if (native_->pid > 0 && !native_->ended) {
    ::kill(native_->pid, SIGKILL);
  }
}

KillableProgram::Ending KillableProgram::Wait(bool* hung) {
  bool stopped = false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  // After a failed fork the pid is -1, so the loop ends at once and the ending keeps exit code -1.
  while (!native_->Reap(WNOHANG) && native_->pid > 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      Kill();
      native_->Reap(0);
      stopped = true;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  if (hung != nullptr) {
    *hung = stopped;
  }
  Ending ending;
  const int status = native_->status;
  // Another signal, such as SIGSEGV, gives killed false and exit code -1.
  ending.killed = native_->ended && WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
  ending.exitCode = native_->ended && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return ending;
}

unsigned long KillableProgram::id() const {
  return static_cast<unsigned long>(native_->pid);
}

}  // namespace gau::test
