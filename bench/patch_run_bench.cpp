// The speed of a tint run as a user sees it and inside the run, on worst-case instrument
// files of 1, 16 and 128 MiB: the marker near the start and no version resource, so the entry
// scan covers the whole file, 1000 entries, and regions full of display elements.
//
// Printed for each size, in one run (GAU_BENCH_KEEP=1 keeps the files in the temporary
// directory, for profiling):
//  - the whole `gaulight tint` process (write run and dry run) against `cat FILE`, both from
//    the page cache, taking turns, medians;
//  - the phases inside one run (load, each pass, write-back) and their share of it;
//  - the peak memory of a run beyond the file's size;
//  - all of it twice: for the file just written, which the page cache holds in 2 MiB pieces
//    where it can, and for the file read back from disk, in read-ahead's smaller pieces (the
//    write-back chooses its way by that).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "bench/run_phases.h"
#include "shared/samples/sample_files.h"
#include "tintgau/run/patch_run.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0.0 : v[v.size() / 2];
}

double Seconds(Clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

std::filesystem::path WriteWorstCase(std::size_t fileBytes) {
  gau::SampleShape shape;
  shape.seed = 2026;
  shape.entries = 1000;
  // Elements are 48 bytes; leave room for the entries and the gaps between them.
  shape.elementsPerEntry = static_cast<int>(fileBytes / 1000 / 48) - 2;
  shape.digitEveryNth = 5;
  shape.matchEveryNth = 97;
  shape.terminator = false;
  const std::vector<std::uint8_t> bytes = gau::BuildSampleInstrument(shape);
  auto p =
      std::filesystem::temp_directory_path() / ("gau-bench-" + std::to_string(::getpid()) + "-" +
                                                std::to_string(fileBytes >> 20) + "MiB.gau");
  std::ofstream(p, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
  return p;
}

struct ProcessTime {
  double seconds = 0;
};

// Runs a program with its output thrown away; its wall time.
ProcessTime TimeProcess(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const std::string& a : args) {
    argv.push_back(const_cast<char*>(a.c_str()));
  }
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  const Clock::time_point start = Clock::now();
  pid_t pid = 0;
  ProcessTime t;
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0) {
    int status = 0;
    rusage usage{};
    ::wait4(pid, &status, 0, &usage);
    t.seconds = Seconds(Clock::now() - start);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      std::fprintf(stderr, "%s failed\n", args[0].c_str());
    }
  }
  posix_spawn_file_actions_destroy(&actions);
  return t;
}

// Peak resident memory of a program, in bytes. A process started from this one would count
// this one's memory too (Linux keeps the high-water mark across exec), so a small copy of
// this program starts it and reports: patch_run_bench --peak-rss OUT PROGRAM ARGS...
long PeakRss(const std::vector<std::string>& args) {
  const auto out =
      std::filesystem::temp_directory_path() / ("gau-bench-rss-" + std::to_string(::getpid()));
  std::vector<std::string> launcher{"/proc/self/exe", "--peak-rss", out.string()};
  launcher.insert(launcher.end(), args.begin(), args.end());
  TimeProcess(launcher);
  long kib = 0;
  std::ifstream(out) >> kib;
  std::filesystem::remove(out);
  return kib * 1024;
}

int ReportPeakRss(int argc, char** argv) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::execv(argv[3], argv + 3);
    ::_exit(127);
  }
  int status = 0;
  rusage usage{};
  ::wait4(pid, &status, 0, &usage);
  std::ofstream(argv[2]) << usage.ru_maxrss << '\n';
  (void)argc;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

// The resident memory of gaulight on an empty file: the program's own, not a run's.
long BaselineRss(const std::filesystem::path& dir) {
  const auto empty = dir / ("gau-bench-empty-" + std::to_string(::getpid()) + ".gau");
  std::ofstream(empty, std::ios::binary).flush();
  long rss = 0;
  for (int i = 0; i < 3; ++i) {
    rss = std::max(rss, PeakRss({GAULIGHT_PATH, "tint", "--dry-run", empty.string()}));
  }
  std::filesystem::remove(empty);
  return rss;
}

void CompareProcesses(const std::filesystem::path& file, int rounds, long baselineRss) {
  const std::string f = file.string();
  std::vector<double> cat, write, dry;
  for (int r = 0; r < rounds; ++r) {
    cat.push_back(TimeProcess({"/bin/cat", f}).seconds);
    // White and pink take turns, so that every write run has words to write.
    const ProcessTime w =
        TimeProcess({GAULIGHT_PATH, "tint", "--color", r % 2 == 0 ? "white" : "pink", f});
    write.push_back(w.seconds);
    const ProcessTime d = TimeProcess({GAULIGHT_PATH, "tint", "--color", "white", "--dry-run", f});
    dry.push_back(d.seconds);
  }
  const long writeRss = PeakRss({GAULIGHT_PATH, "tint", "--color", "pink", f});
  const long dryRss = PeakRss({GAULIGHT_PATH, "tint", "--color", "white", "--dry-run", f});
  const double c = Median(cat);
  std::printf("  processes, %d rounds taking turns, medians:\n", rounds);
  std::printf("    cat FILE >/dev/null         %8.2f ms\n", c * 1e3);
  std::printf("    gaulight tint (write)       %8.2f ms  %5.2fx cat (goal: 2.5x or less)\n",
              Median(write) * 1e3, Median(write) / c);
  std::printf("    gaulight tint --dry-run     %8.2f ms  %5.2fx cat\n", Median(dry) * 1e3,
              Median(dry) / c);
  // Resident memory counts the file's pages that a mapping shows, though they are the page
  // cache's and no copy; the program's own memory (on an empty file) is taken off.
  const auto beyond = [&](long rss) {
    return (static_cast<double>(rss - baselineRss) -
            static_cast<double>(std::filesystem::file_size(f))) /
           (1 << 20);
  };
  std::printf(
      "    peak memory beyond the file's size: write run %+.2f MiB, dry run %+.2f MiB"
      " (goal: +1.00 or less)\n",
      beyond(writeRss), beyond(dryRss));
}

void ShowWriteBackWays(const std::filesystem::path& file, int rounds) {
  for (const bench::Phase& way : bench::TimeWriteBackWays(file, rounds)) {
    std::printf("    write-back %-22s %8.2f ms\n", way.name.c_str(), way.seconds * 1e3);
  }
}

void ShowPhases(const std::filesystem::path& file, int rounds) {
  std::vector<std::vector<double>> times;
  std::vector<std::string> names;
  for (int r = 0; r < rounds; ++r) {
    const std::vector<bench::Phase> phases = bench::TimeRunPhases(file, r % 2 == 0);
    times.resize(phases.size());
    names.clear();
    for (std::size_t i = 0; i < phases.size(); ++i) {
      times[i].push_back(phases[i].seconds);
      names.push_back(phases[i].name);
    }
  }
  // Indented phases are shown for comparison and are not part of the run.
  std::vector<double> medians;
  double total = 0;
  for (std::size_t i = 0; i < times.size(); ++i) {
    medians.push_back(Median(times[i]));
    total += names[i].rfind("  ", 0) == 0 ? 0.0 : medians.back();
  }
  const double gib = static_cast<double>(std::filesystem::file_size(file)) / (1u << 30);
  std::printf("  phases of one write run, in process, medians of %d:\n", rounds);
  for (std::size_t i = 0; i < medians.size(); ++i) {
    std::printf("    %-30s %8.2f ms  %5.1f%%  %6.2f GiB/s\n", names[i].c_str(), medians[i] * 1e3,
                total > 0 ? 100.0 * medians[i] / total : 0.0,
                medians[i] > 0 ? gib / medians[i] : 0.0);
  }
  std::printf("    %-30s %8.2f ms\n", "run (sum)", total * 1e3);
  for (const bench::Phase& extra : bench::TimeLoadAlternatives(file, rounds)) {
    std::printf("    load alternative: %-16s %8.2f ms\n", extra.name.c_str(), extra.seconds * 1e3);
  }
  for (const bench::Phase& extra : bench::TimeWriteBackInRuns(file, rounds)) {
    std::printf("    write-back in runs, %-28s %8.2f ms\n", extra.name.c_str(),
                extra.seconds * 1e3);
  }
  ShowWriteBackWays(file, rounds);
}

// Puts the file back on disk and out of the page cache, and reads it in again: read-ahead
// brings it in in pieces of up to 128 KiB, as it brings in any file read from disk.
void ReadBackFromDisk(const std::filesystem::path& file) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0 || ::fdatasync(fd) != 0 || ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED) != 0) {
    std::fprintf(stderr, "cannot drop %s from the page cache\n", file.c_str());
  }
  ::close(fd);
  TimeProcess({"/bin/cat", file.string()});
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 3 && std::string(argv[1]) == "--peak-rss") {
    return ReportPeakRss(argc, argv);
  }
  int rounds = 15;
  if (argc > 1) {
    rounds = std::max(1, std::atoi(argv[1]));
  }
  std::printf("gaulight: %s\ncores: %ld\n", GAULIGHT_PATH, ::sysconf(_SC_NPROCESSORS_ONLN));
  const long baselineRss = BaselineRss(std::filesystem::temp_directory_path());
  std::printf("gaulight's own resident memory (an empty file): %.2f MiB\n",
              static_cast<double>(baselineRss) / (1 << 20));
  for (std::size_t mib : {1u, 16u, 128u}) {
    const std::filesystem::path file = WriteWorstCase(mib << 20);
    const double fileBytes = static_cast<double>(std::filesystem::file_size(file));
    std::printf("\n%zu MiB worst case (%.0f bytes)\n", mib, fileBytes);
    // Once untimed, so that both programs read from the page cache.
    TimeProcess({"/bin/cat", file.string()});
    std::printf(" just written:\n");
    CompareProcesses(file, rounds, baselineRss);
    ShowPhases(file, rounds);
    ReadBackFromDisk(file);
    std::printf(" read back from disk:\n");
    CompareProcesses(file, rounds, baselineRss);
    std::printf("  in process, medians of %d:\n", rounds);
    ShowWriteBackWays(file, rounds);
    if (std::getenv("GAU_BENCH_KEEP") == nullptr) {
      std::filesystem::remove(file);
    }
  }
  return 0;
}
