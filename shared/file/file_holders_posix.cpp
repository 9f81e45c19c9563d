// The holders of files: a lease asked for says at once that no one else has a file open; the
// others are looked for in each process's descriptors (/proc/PID/fd) and mappings
// (/proc/PID/maps), compared by device and inode with them.
#include "shared/file/file_holders_posix.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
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

namespace {

// A lease's break is told by a signal (SIGIO), whose default ends the process; the lease's
// state is read instead (LeaseBroken), so the signal only has to be caught.
extern "C" void OnLeaseBreak(int) {}

void CatchLeaseBreaks() {
  static const bool caught = [] {
    struct sigaction now {};
    if (::sigaction(SIGIO, nullptr, &now) == 0 && now.sa_handler == SIG_DFL) {
      struct sigaction action {};
      action.sa_handler = OnLeaseBreak;
      sigemptyset(&action.sa_mask);
      action.sa_flags = SA_RESTART;
      ::sigaction(SIGIO, &action, nullptr);
    }
    return true;
  }();
  (void)caught;
}

}  // namespace

Lease TakeLease(int fd) {
  CatchLeaseBreaks();
  if (::fcntl(fd, F_SETLEASE, F_WRLCK) == 0) {
    return Lease::kHeld;
  }
  return errno == EAGAIN ? Lease::kOtherOpen : Lease::kNone;
}

bool LeaseBroken(int fd) {
  return ::fcntl(fd, F_GETLEASE) != F_WRLCK;
}

namespace {

// The table of locks as read at most kLocksKept ago, or afresh. The threads of a batch
// reading it at once each wait for the kernel's lock of it, many milliseconds a read, so a
// batch shares one read; a lock taken since is met by the open, which then reads afresh.
constexpr auto kLocksKept = std::chrono::milliseconds(100);

std::string LocksTable(bool fresh) {
  static std::mutex guard;
  static std::string kept;
  static std::chrono::steady_clock::time_point readAt;
  const std::lock_guard<std::mutex> lock(guard);
  const auto now = std::chrono::steady_clock::now();
  if (fresh || kept.empty() || now - readAt > kLocksKept) {
    kept = ReadProcFile(AT_FDCWD, "/proc/locks");
    readAt = now;
  }
  return kept;
}

}  // namespace

std::optional<std::int64_t> FlockHolder(const FileIdentity& identity, bool anyDevice, bool fresh,
                                        bool& known) {
  const std::string locks = LocksTable(fresh);
  known = !locks.empty() || ::access("/proc/locks", R_OK) == 0;
  // "N: FLOCK  ADVISORY  WRITE PID MAJOR:MINOR:INODE START END", the device in hexadecimal.
  char file[64];
  const auto device = static_cast<dev_t>(identity.device);
  std::snprintf(file, sizeof file, "%02x:%02x:%llu", ::major(device), ::minor(device),
                static_cast<unsigned long long>(identity.file));
  // Built in two steps: g++ 12 at -O3 takes ":" + string for an overlapping copy (-Wrestrict).
  std::string inode = ":";
  inode += std::to_string(identity.file);
  // Most files are locked by no one: a table that holds the number nowhere is not parsed
  // line by line, which costs tens of microseconds a look.
  if (locks.find(inode) == std::string::npos) {
    return std::nullopt;
  }
  std::size_t start = 0;
  while (start < locks.size()) {
    std::size_t end = locks.find('\n', start);
    if (end == std::string::npos) {
      end = locks.size();
    }
    const std::string_view row = std::string_view(locks).substr(start, end - start);
    start = end + 1;
    if (row.find(inode) == std::string_view::npos) {
      continue;  // read in full only where the inode number shows: held folders add rows
    }
    char kind[16] = {};
    char process[32] = {};
    char where[64] = {};
    const std::string line(row);
    if (std::sscanf(line.c_str(), "%*s %15s %*s %*s %31s %63s", kind, process, where) == 3 &&
        std::string_view(kind) == "FLOCK" &&
        (std::string_view(where) == file ||
         (anyDevice && std::string_view(where).ends_with(inode)))) {
      return std::atoll(process);
    }
  }
  return std::nullopt;
}

bool LeaseBreakPending(const FileIdentity& identity) {
  const std::string locks = LocksTable(true);
  // "N: LEASE  BREAKING  UNLCK PID MAJOR:MINOR:INODE START END"; the inode number alone, as
  // for an overlay's files the table names the device below.
  std::string inode = ":";
  inode += std::to_string(identity.file);
  std::size_t start = 0;
  while (start < locks.size()) {
    std::size_t end = locks.find('\n', start);
    if (end == std::string::npos) {
      end = locks.size();
    }
    char kind[16] = {};
    char state[16] = {};
    char where[64] = {};
    const std::string line = locks.substr(start, end - start);
    start = end + 1;
    if (std::sscanf(line.c_str(), "%*s %15s %15s %*s %*s %63s", kind, state, where) == 3 &&
        std::string_view(kind) == "LEASE" && std::string_view(state) == "BREAKING" &&
        std::string_view(where).ends_with(inode)) {
      return true;
    }
  }
  return false;
}

bool ProcessEnded(std::int64_t process) {
  if (process <= 0) {
    return true;  // the table names no process once the one that took the lock has ended
  }
  const std::string pid = std::to_string(process);
  const std::string stat = ReadProcFile(AT_FDCWD, "/proc/" + pid + "/stat");
  if (stat.empty()) {
    return true;
  }
  // "PID (COMMAND) STATE PPID PGRP SESSION TTY TPGID FLAGS ...": the command may hold spaces
  // and parentheses.
  const std::size_t close = stat.rfind(')');
  char state = '?';
  unsigned long flags = 0;
  if (close != std::string::npos) {
    (void)std::sscanf(stat.c_str() + close + 1, " %c %*d %*d %*d %*d %*d %lu", &state, &flags);
  }
  constexpr unsigned long kExiting = 0x4;  // PF_EXITING: its first thread is ending
  if (state == 'Z' || state == 'X' || state == 'x' || (flags & kExiting) != 0) {
    return true;
  }
  // Killed and still ending its threads: SIGKILL pending for the process or its first thread.
  const std::string status = ReadProcFile(AT_FDCWD, "/proc/" + pid + "/status");
  for (const char* field : {"ShdPnd:", "SigPnd:"}) {
    const std::size_t at = status.find(field);
    if (at != std::string::npos &&
        (std::strtoull(status.c_str() + at + 7, nullptr, 16) & (1ULL << (SIGKILL - 1))) != 0) {
      return true;
    }
  }
  return false;
}

bool HeldHereElsewhere(const FileIdentity& identity, int fd) {
  DIR* processes = ::opendir("/proc");
  if (processes == nullptr) {
    return false;
  }
  const int proc = ::dirfd(processes);
  const std::string self = std::to_string(::getpid());
  // The descriptor itself counts as a holder, and so would a mapping made through it.
  const int own = ::openat(proc, (self + "/fd").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  int opens = 0;
  if (DIR* descriptors = own < 0 ? nullptr : ::fdopendir(own)) {
    while (const dirent* entry = ::readdir(descriptors)) {
      struct stat st {};
      if (entry->d_name[0] != '.' && std::atoi(entry->d_name) != fd &&
          std::atoi(entry->d_name) != own && ::fstatat(own, entry->d_name, &st, 0) == 0 &&
          S_ISREG(st.st_mode) && static_cast<std::uint64_t>(st.st_dev) == identity.device &&
          static_cast<std::uint64_t>(st.st_ino) == identity.file) {
        ++opens;
      }
    }
    ::closedir(descriptors);
  } else if (own >= 0) {
    ::close(own);
  }
  Search search({&identity, 1});
  LookAtMappings(proc, self, search);
  ::closedir(processes);
  return opens > 0 || !std::move(search).Found().empty();
}

bool OneOfOurs(const std::string& program) {
  for (const char* ours : {"gaulight", "tintgau", "navglow"}) {
    if (program.starts_with(ours)) {
      return true;
    }
  }
  return false;
}

bool NoOtherOpens(int fd) {
  CatchLeaseBreaks();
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
