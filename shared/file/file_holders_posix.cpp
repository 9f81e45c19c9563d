// The holders of files: a lease asked for says at once that no one else has a file open; the
// others are looked for in each process's descriptors (/proc/PID/fd) and mappings
// (/proc/PID/maps), compared by device and inode with them.
#include "shared/file/file_holders_posix.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>

namespace gau::posix {

namespace {

// The whole of a small /proc file, read through the folder `at`; empty where it cannot be.
std::string ReadProcFile(int at, const std::string& name) {
  const int fd = ::openat(at, name.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    return {};
  }
  std::string text;
  char buffer[16384];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      break;
    }
    text.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return text;
}

// The program's name as its user knows it: the last part of the command's first word, which
// Wine sets to the Windows program ("C:\FS2000\FS2000.exe"); the kernel's short name where
// there is no command line.
std::string ProgramName(int proc, const std::string& pid) {
  std::string command = ReadProcFile(proc, pid + "/cmdline");
  command = command.substr(0, command.find('\0'));
  const std::size_t last = command.find_last_of("/\\");
  if (last != std::string::npos) {
    command.erase(0, last + 1);
  }
  if (command.empty()) {
    command = ReadProcFile(proc, pid + "/comm");
    while (!command.empty() && command.back() == '\n') {
      command.pop_back();
    }
  }
  return command.empty() ? "process " + pid : command;
}

// What one look-up has found so far. Under Wine every file that a Windows program has open is
// held by the prefix's wineserver too: the program itself, where it holds the file as well,
// is the one to name.
class Search {
 public:
  explicit Search(std::span<const FileIdentity> files) : wanted_(files.begin(), files.end()) {}

  bool Done() const { return named_.size() == wanted_.size(); }
  FileHolders Found() && { return std::move(found_); }

  // Whether `identity` is one of the files asked about whose holder is still to be named.
  bool Wanted(const FileIdentity& identity) const {
    return wanted_.contains(identity) && !named_.contains(identity);
  }
  void Hold(const FileIdentity& identity, int proc, const std::string& pid) {
    FileHolder holder{ProgramName(proc, pid), std::atoll(pid.c_str())};
    const bool server = holder.program.starts_with("wineserver");
    if (!server) {
      named_.insert(identity);
    }
    if (!server || !found_.contains(identity)) {
      found_[identity] = std::move(holder);
    }
  }

 private:
  std::set<FileIdentity> wanted_;
  std::set<FileIdentity> named_;
  FileHolders found_;
};

// The files that process `pid` holds open: each descriptor's link, followed to its file.
void LookAtDescriptors(int proc, const std::string& pid, Search& search) {
  const int fd = ::openat(proc, (pid + "/fd").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    return;  // another user's process, or one that has just ended
  }
  DIR* descriptors = ::fdopendir(fd);
  if (descriptors == nullptr) {
    ::close(fd);
    return;
  }
  while (const dirent* entry = ::readdir(descriptors)) {
    if (entry->d_name[0] == '.') {
      continue;
    }
    struct stat st {};
    if (::fstatat(fd, entry->d_name, &st, 0) != 0 || !S_ISREG(st.st_mode)) {
      continue;
    }
    const FileIdentity identity{static_cast<std::uint64_t>(st.st_dev),
                                static_cast<std::uint64_t>(st.st_ino)};
    if (search.Wanted(identity)) {
      search.Hold(identity, proc, pid);
    }
  }
  ::closedir(descriptors);
}

// The files that process `pid` has mapped: the lines of its maps, "start-end perms offset
// major:minor inode path", in hexadecimal but for the inode.
void LookAtMappings(int proc, const std::string& pid, Search& search) {
  const std::string maps = ReadProcFile(proc, pid + "/maps");
  std::size_t start = 0;
  while (start < maps.size()) {
    std::size_t end = maps.find('\n', start);
    if (end == std::string::npos) {
      end = maps.size();
    }
    const std::string line = maps.substr(start, end - start);
    start = end + 1;
    unsigned major = 0;
    unsigned minor = 0;
    unsigned long long inode = 0;
    if (std::sscanf(line.c_str(), "%*s %*s %*s %x:%x %llu", &major, &minor, &inode) != 3 ||
        inode == 0) {
      continue;
    }
    const FileIdentity identity{static_cast<std::uint64_t>(makedev(major, minor)), inode};
    if (search.Wanted(identity)) {
      search.Hold(identity, proc, pid);
    }
  }
}

bool IsProcessId(std::string_view name) {
  return !name.empty() && name.find_first_not_of("0123456789") == std::string_view::npos;
}

}  // namespace

bool NoOtherOpens(int fd) {
  if (::fcntl(fd, F_SETLEASE, F_WRLCK) != 0) {
    return false;
  }
  (void)::fcntl(fd, F_SETLEASE, F_UNLCK);
  return true;
}

FileHolders FindFileHolders(std::span<const FileIdentity> files) {
  Search search(files);
  if (files.empty()) {
    return {};
  }
  DIR* processes = ::opendir("/proc");
  if (processes == nullptr) {
    return {};
  }
  const int proc = ::dirfd(processes);
  const std::string self = std::to_string(::getpid());
  while (const dirent* entry = ::readdir(processes)) {
    const std::string pid = entry->d_name;
    if (!IsProcessId(pid) || pid == self) {
      continue;
    }
    LookAtDescriptors(proc, pid, search);
    LookAtMappings(proc, pid, search);
    if (search.Done()) {
      break;
    }
  }
  ::closedir(processes);
  return std::move(search).Found();
}

}  // namespace gau::posix
