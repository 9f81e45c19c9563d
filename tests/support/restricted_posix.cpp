#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include "support/restricted.h"

namespace gau::test {

namespace {

constexpr uid_t kNobody = 65534;

}  // namespace

bool RunWhereUnwritable(const std::filesystem::path& file, const std::function<bool()>& body,
                        std::string& skipReason) {
  if (::chmod(file.c_str(), 0444) != 0) {
    skipReason = "cannot make the file read-only";
    return false;
  }
  if (::geteuid() != 0) {
    return body();
  }
  // The child needs to reach the file's directory as the unprivileged user.
  ::chmod(file.parent_path().c_str(), 0755);
  const pid_t child = ::fork();
  if (child < 0) {
    skipReason = "cannot fork to drop privileges";
    return false;
  }
  if (child == 0) {
    if (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) {
      ::_exit(3);
    }
    ::_exit(body() ? 0 : 1);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  if (WIFEXITED(status) && WEXITSTATUS(status) == 3) {
    skipReason = "running as root and cannot drop to an unprivileged user";
    return false;
  }
  skipReason.clear();
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::string UnwritableReason() {
  return "Permission denied";
}

bool RunWithFileSizeLimit(long limit, const std::function<bool()>& body) {
  const pid_t child = ::fork();
  if (child < 0) {
    return false;
  }
  if (child == 0) {
    // Without this the first write past the limit kills the process instead of failing.
    ::signal(SIGXFSZ, SIG_IGN);
    const rlimit lim{static_cast<rlim_t>(limit), static_cast<rlim_t>(limit)};
    if (::setrlimit(RLIMIT_FSIZE, &lim) != 0) {
      ::_exit(2);
    }
    ::_exit(body() ? 0 : 1);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::string FileSizeLimitUnavailable() {
  return {};
}

}  // namespace gau::test
