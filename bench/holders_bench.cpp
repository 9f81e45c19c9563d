// The cost of looking up which processes hold a run's files, on this machine as it is and with
// many more processes: `sleep`s started for the purpose, each with its standard descriptors
// and a few mappings. The files are held by no one: a run's usual case, which the leases tell
// (the run's way), and the longest look-up through /proc, which every process is looked at in
// (the way for files held, or that cannot be leased). Medians and the highest of 21 rounds.
//
//   holders_bench [EXTRA_PROCESSES]    (2000 unless given)
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "shared/file/file_holders_posix.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

std::size_t Processes() {
  std::size_t n = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    n += name.find_first_not_of("0123456789") == std::string::npos ? 1 : 0;
  }
  return n;
}

// Milliseconds of one call of `lookUp`: the median and the highest of 21.
template <typename LookUp>
void Time(const char* what, LookUp lookUp) {
  std::vector<double> ms;
  for (int round = 0; round < 21; ++round) {
    const auto start = Clock::now();
    const bool anyHeld = lookUp();
    ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    if (anyHeld) {
      std::fprintf(stderr, "a file of the benchmark is held by another process\n");
      std::exit(1);
    }
  }
  std::sort(ms.begin(), ms.end());
  std::printf("  %-44s %8.3f ms  (highest %.3f)\n", what, ms[ms.size() / 2], ms.back());
}

void TimeAll(const std::filesystem::path& dir) {
  std::vector<gau::FileIdentity> identities;
  std::vector<std::unique_ptr<gau::File>> open;
  std::vector<gau::File*> files;
  for (int i = 0; i < 200; ++i) {
    const auto path = dir / ("gauge" + std::to_string(i) + ".gau");
    std::ofstream(path) << "x";
    identities.emplace_back();
    (void)gau::NativeFileSystem().IdentityOf(path, identities.back());
    open.emplace_back();
    (void)gau::NativeFileSystem().Open(path, gau::Access::kReadWrite, gau::Creation::kMustExist,
                                       open.back());
    files.push_back(open.back().get());
  }
  const auto leases = [](std::span<gau::File* const> some) {
    return [some] {
      for (const auto& holder : gau::NativeFileSystem().HoldersOf(some)) {
        if (holder) {
          return true;
        }
      }
      return false;
    };
  };
  const auto scan = [](std::span<const gau::FileIdentity> some) {
    return [some] { return !gau::posix::FindFileHolders(some).empty(); };
  };
  std::printf("%zu processes:\n", Processes());
  Time("one file, leased", leases({files.data(), 1}));
  Time("200 files, leased", leases(files));
  Time("one file, through /proc", scan({identities.data(), 1}));
  Time("200 files, through /proc in one pass", scan(identities));
}

}  // namespace

int main(int argc, char** argv) {
  const int extra = argc > 1 ? std::atoi(argv[1]) : 2000;
  const auto dir =
      std::filesystem::temp_directory_path() / ("holders-bench-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  TimeAll(dir);

  std::vector<pid_t> sleepers;
  char sleep[] = "sleep";
  char seconds[] = "600";
  char* args[] = {sleep, seconds, nullptr};
  for (int i = 0; i < extra; ++i) {
    pid_t pid = 0;
    if (posix_spawnp(&pid, "sleep", nullptr, nullptr, args, environ) != 0) {
      std::fprintf(stderr, "started %d of %d processes\n", i, extra);
      break;
    }
    sleepers.push_back(pid);
  }
  ::usleep(500'000);  // until they have all become `sleep`
  TimeAll(dir);
  for (pid_t pid : sleepers) {
    ::kill(pid, SIGKILL);
  }
  for (pid_t pid : sleepers) {
    ::waitpid(pid, nullptr, 0);
  }
  std::filesystem::remove_all(dir);
  return 0;
}
