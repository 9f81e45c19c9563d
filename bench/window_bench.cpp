// What keeping the first original costs a run from the tintgau window: the window's run
// (RunFromWindow) without a backup, as it was, against the first run, which copies the file,
// and a later run, which finds the original there and compares it; taking turns, medians in
// milliseconds with the lowest and highest. On tmpfs and on the disk, where the copy's flushes
// count.
//
//   window_bench [ROUNDS] [DISK_FOLDER]
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/bench_cases.h"
#include "shared/samples/sample_files.h"
#include "tintgau/run/backup.h"
#include "tintgau/run/window_run.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

struct Stats {
  double median, low, high;
};

Stats Summary(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return {v[v.size() / 2], v.front(), v.back()};
}

// Writes `bytes` to `path` and flushes it, so that no run flushes what the set-up wrote.
void WriteFlushed(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd >= 0) {
    (void)::fsync(fd);
    ::close(fd);
  }
}

enum class Turn { kWithout, kFirst, kLater };
constexpr const char* kTurnNames[] = {"without a backup", "first run: the copy",
                                      "later run: the original there"};

// One window run on a fresh copy of `bytes` in `dir`; its time in milliseconds.
double TimeRun(const fs::path& dir, const std::vector<std::uint8_t>& bytes, Turn turn) {
  const fs::path name = "bench.gau";
  const fs::path file = dir / name;
  WriteFlushed(file, bytes);
  fs::remove(gau::BackupPathOf(file));
  if (turn == Turn::kLater) {
    WriteFlushed(gau::BackupPathOf(file), bytes);
  }
  gau::NoBackupTold told;
  const gau::WindowPatch without = [](const fs::path& f, const gau::TintOptions& o,
                                      const gau::RunControl&) { return gau::PatchRun(f, o); };
  const Clock::time_point start = Clock::now();
  const gau::WindowRun run = gau::RunFromWindow(dir, name, gau::TintOptions{}, told,
                                                turn == Turn::kWithout ? without : nullptr);
  const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  if (!run.messages.warning.empty() || run.report.ChangedWords() == 0 ||
      fs::exists(gau::BackupPathOf(file)) != (turn != Turn::kWithout)) {
    std::fprintf(stderr, "window_bench: unexpected run: %s\n", run.messages.warning.c_str());
    std::exit(1);
  }
  return ms;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 21;
  const fs::path disk = argc > 2 ? fs::path(argv[2]) : fs::current_path();

  std::vector<gau::bench::BenchCase> cases;
  gau::SampleShape sample;  // as `gaulight samples` makes its instruments
  cases.push_back({"sample instrument", gau::BuildSampleInstrument(sample)});
  for (gau::bench::BenchCase& c : gau::bench::GoalCases()) {
    if (c.files == 1 && c.bytes.size() <= (16u << 20) && c.name.starts_with("gauge")) {
      cases.push_back(std::move(c));
    }
  }
  const std::vector<std::pair<const char*, fs::path>> places = {{"tmpfs", "/dev/shm"},
                                                                {"disk", disk}};
  std::printf("%d rounds, turns in rotating order; ms: median (lowest-highest)\n", rounds);
  for (const auto& [placeName, root] : places) {
    const fs::path dir = root / ("gau-window-bench-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    for (const gau::bench::BenchCase& c : cases) {
      std::vector<double> times[3];
      for (int r = 0; r < rounds; ++r) {
        for (int k = 0; k < 3; ++k) {
          const int t = (r + k) % 3;
          times[t].push_back(TimeRun(dir, c.bytes, static_cast<Turn>(t)));
        }
      }
      std::printf("%s, %s (%zu bytes):\n", placeName, c.name.c_str(), c.bytes.size());
      for (int t = 0; t < 3; ++t) {
        const Stats s = Summary(times[t]);
        std::printf("  %-32s %8.3f (%.3f-%.3f)\n", kTurnNames[t], s.median, s.low, s.high);
      }
    }
    fs::remove_all(dir);
  }
  return 0;
}
