// Restricted runs on POSIX: read-only files also as root, file-size limits, small file systems.
#ifdef __linux__
#include <sched.h>
#include <sys/mount.h>
#endif
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <string>

#include "support/restricted.h"

namespace gau::test {

namespace {

// Most of these runs fork a child, set the restriction in that child alone, call the body there
// and hand its verdict back as the exit status: 0 for true, 1 for false. Higher statuses say that
// the restriction could not be set up, and where there is a skipReason the parent turns them into
// one. What a body changes in memory is lost with its child, so only its return value and what it
// leaves on disk reach the test. The children leave through _exit, so exit handlers and buffered
// output inherited from the parent do not run twice.
constexpr uid_t kNobody = 65534;

}  // namespace

bool RunWhereUnwritable(const std::filesystem::path& file, const std::function<bool()>& body,
                        std::string& skipReason) {
  // The file stays at 0444 after the run. It can still be removed with its folder, since POSIX
  // asks for write permission on the folder, not on the file.
  if (::chmod(file.c_str(), 0444) != 0) {
    skipReason = "cannot make the file read-only";
    return false;
  }
  // Permission bits already bind an ordinary user, so the body runs in this process without a
  // child.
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
    // The group goes first: once setuid has given up root, setgid would be refused.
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
  // A child killed by a signal has not exited normally, so a crashing body counts as a false
  // verdict, not as a skip.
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
    // The limit is on offsets, not on bytes written: with 1000, a write of 200 bytes at 900 puts
    // down 100, and the next one fails with EFBIG. The hard limit is lowered too, so an
    // unprivileged body cannot raise it again.
    const rlimit lim{static_cast<rlim_t>(limit), static_cast<rlim_t>(limit)};
    if (::setrlimit(RLIMIT_FSIZE, &lim) != 0) {
      ::_exit(2);
    }
    ::_exit(body() ? 0 : 1);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  // There is no skipReason here, so a failed setrlimit (status 2) or a death by signal reads as
  // false, like a failed body.
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::string FileSizeLimitUnavailable() {
  return {};
}

namespace {

#ifdef __linux__
bool WriteText(const char* path, const std::string& text) {
  // Opened without O_CREAT: where the kernel lacks one of these /proc files, the call fails. The
  // text goes out in one write because the kernel takes an id map only once.
  const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
  if (fd < 0) {
    return false;
  }
  const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  ::close(fd);
  return written;
}

// In a fresh user namespace the process keeps its own user and group and may mount.
bool EnterOwnNamespaces() {
  // Both ids are read before unshare; in the new namespace they show as the overflow id until the
  // maps are written.
  const uid_t uid = ::geteuid();
  const gid_t gid = ::getegid();
  if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) {
    return false;
  }
  // The order matters: an unprivileged process may write gid_map only after setgroups is denied. A
  // map line holds the id inside, the id outside and a count, so user 1000 writes "1000 1000 1".
  return WriteText("/proc/self/setgroups", "deny") &&
         WriteText("/proc/self/uid_map", std::to_string(uid) + " " + std::to_string(uid) + " 1") &&
         WriteText("/proc/self/gid_map", std::to_string(gid) + " " + std::to_string(gid) + " 1");
}
#endif

// Exit statuses of the child beside the body's verdict.
constexpr int kNoNamespace = 3;

}  // namespace

bool RunOnASmallFileSystem(const std::filesystem::path& dir, std::size_t bytes,
                           const std::function<bool()>& body, std::string& skipReason) {
#ifdef __linux__
  const pid_t child = ::fork();
  if (child < 0) {
    skipReason = "cannot start a child process";
    return false;
  }
  if (child == 0) {
    if (!EnterOwnNamespaces()) {
      ::_exit(kNoNamespace);
    }
    // Nothing mounted here may reach the parent's view.
    (void)::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr);
    // For 1 MiB the option reads size=1048576. The mount needs no umount: it goes when the child,
    // the last process in its namespace, exits.
    const std::string size = "size=" + std::to_string(bytes);
    if (::mount("gau-test", dir.c_str(), "tmpfs", 0, size.c_str()) != 0) {
      ::_exit(kNoNamespace);
    }
    ::_exit(body() ? 0 : 1);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  if (WIFEXITED(status) && WEXITSTATUS(status) == kNoNamespace) {
    skipReason = "no user and mount namespace to make a small file system in";
    return false;
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
#else
  (void)dir;
  (void)bytes;
  (void)body;
  skipReason = "a small file system of its own needs Linux namespaces";
  return false;
#endif
}

bool RunOnAnExt4Image(const std::filesystem::path& dir, std::size_t bytes, int blockSize,
                      const std::function<bool()>& body, std::string& skipReason) {
#ifdef __linux__
  // A user namespace gives the right to mount a tmpfs but not a file system on a block device, so
  // real root is needed here.
  if (::geteuid() != 0) {
    skipReason = "mounting a file system image on a loop device needs root";
    return false;
  }
  constexpr int kNoImage = 4;
  const pid_t child = ::fork();
  if (child < 0) {
    skipReason = "cannot start a child process";
    return false;
  }
  if (child == 0) {
    // Already root, the child needs only a mount namespace. A failure to make the tree private
    // ends the run, as the mount could otherwise show in the parent too.
    if (::unshare(CLONE_NEWNS) != 0 ||
        ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
      ::_exit(kNoNamespace);
    }
    // The image lies under the mount, held open by its loop device, and goes with the folder.
    const std::filesystem::path image = dir / "ext4.img";
    const int fd = ::open(image.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    // The image is sparse: it has its full length at once but takes disk blocks only as they are
    // written.
    const bool sized = fd >= 0 && ::ftruncate(fd, static_cast<off_t>(bytes)) == 0;
    if (fd >= 0) {
      ::close(fd);
    }
    // -F lets mkfs work on a regular file instead of a block device without asking.
    const std::string make = "mkfs.ext4 -q -F -b " + std::to_string(blockSize) + " '" +
                             image.string() + "' >/dev/null 2>&1";
    const std::string mount =
        "mount -o loop '" + image.string() + "' '" + dir.string() + "' >/dev/null 2>&1";
    if (!sized || std::system(make.c_str()) != 0 || std::system(mount.c_str()) != 0) {
      ::_exit(kNoImage);
    }
    ::_exit(body() ? 0 : 1);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  if (WIFEXITED(status) && WEXITSTATUS(status) == kNoNamespace) {
    skipReason = "no mount namespace to mount an image in";
    return false;
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == kNoImage) {
    skipReason = "cannot make and mount an ext4 image (mkfs.ext4 from e2fsprogs, loop devices)";
    return false;
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
#else
  (void)dir;
  (void)bytes;
  (void)blockSize;
  (void)body;
  skipReason = "ext4 images are mounted on Linux only";
  return false;
#endif
}

}  // namespace gau::test
