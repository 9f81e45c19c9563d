// The other process that holds a file for the POSIX tests.
#include "support/file_holder_posix.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <system_error>

// Starts a second process that keeps a file open or mapped, and ends it with the object. The open
// form spawns sleep with the file on descriptor 3 and polls /proc until it shows there. The mapped
// form forks a child that reports through a pipe in one byte. Without a process pid_ stays or
// becomes -1, which the destructor relies on.
extern char** environ;

namespace gau::test {

namespace {

bool Opened(const std::string& link, const std::filesystem::path& file) {
  std::error_code e;
  return std::filesystem::equivalent(link, file, e);
}

}  // namespace

HeldFile::HeldFile(const std::filesystem::path& file, How how) {
  if (how == How::kOpen) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 3, file.c_str(), O_RDONLY, 0);
    char sleep[] = "sleep";
    char seconds[] = "600";
    char* argv[] = {sleep, seconds, nullptr};
    const bool started = posix_spawnp(&pid_, "sleep", &actions, nullptr, argv, environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    if (!started) {
      pid_ = -1;
      return;
    }
    // Until the file shows among its descriptors: the spawn returns before the child opened it.
    const std::string link = "/proc/" + std::to_string(pid_) + "/fd/3";
    for (int i = 0; i < 5000 && !holding_; ++i) {
      holding_ = Opened(link, file);
      if (!holding_) {
        ::usleep(1000);
      }
    }
    return;
  }
  int ready[2];
  if (::pipe(ready) != 0) {
    return;
  }
  pid_ = ::fork();
  if (pid_ == 0) {
    const int fd = ::open(file.c_str(), O_RDONLY);
    void* map = fd < 0 ? MAP_FAILED : ::mmap(nullptr, 4096, PROT_READ, MAP_SHARED, fd, 0);
    ::close(fd);
    const char done = map == MAP_FAILED ? 'n' : 'y';
    (void)!::write(ready[1], &done, 1);
    ::pause();
    ::_exit(0);
  }
  ::close(ready[1]);
  // The write end is closed here by now, so a child that dies before it reports gives end of file
  // rather than a read that never returns.
  char done = 0;
  holding_ = pid_ > 0 && ::read(ready[0], &done, 1) == 1 && done == 'y';
  ::close(ready[0]);
}

HeldFile::~HeldFile() {
  // kill with -1 would signal every process this one may signal, so a failed start must not reach
  // it.
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
}

}  // namespace gau::test
