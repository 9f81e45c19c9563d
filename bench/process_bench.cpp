// The speed of a tint run as a user sees it: the whole `gaulight tint` process against
// `cat` of the same files, side by side, taking turns, medians of the ratio of each pair;
// write runs alternate pink and white so that every run writes. For each case of the goal,
// on tmpfs (the program's own work) and on the disk's page cache, where the cost of the
// flushes is shown too: the dynamically linked build with and without them (under eatmydata,
// where it is installed, which reaches a program only through the loader). And the peak
// memory of a run beyond its file's size.
//
//   process_bench [ROUNDS]
//   process_bench --listing    (the listing's memory alone)
//   process_bench --compare OTHER_GAULIGHT [ROUNDS]
//   process_bench --write-cases DIR   (a file of each case, to time by hand)
//   process_bench --write-tree DIR    (2,000 gauges of real sizes in 60 folders)
// GAU_BENCH_GAULIGHT names another gaulight to time (an earlier build, say); this build's by
// default. --compare times that one and another in turns, each round `cat`, the floor
// (GAU_BENCH_FLOOR: the least durable patch of the same words, a program that takes the
// words' offsets), the other and that one, one after the other on the same files.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/statfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_cases.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0.0 : v[v.size() / 2];
}

// Runs a program with its output thrown away; its wall time in seconds, or -1 when it
// failed.
double TimeProcess(const std::vector<std::string>& args) {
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
  double seconds = -1;
  if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
      seconds = std::chrono::duration<double>(Clock::now() - start).count();
    }
  }
  posix_spawn_file_actions_destroy(&actions);
  return seconds;
}

// Peak resident memory of a program, in bytes. A process started from this one would count
// this one's memory too (Linux keeps the high-water mark across exec), so a fresh copy of
// this program starts it and reports: process_bench --peak-rss OUT PROGRAM ARGS...
long PeakRss(const std::vector<std::string>& args) {
  const fs::path out = fs::temp_directory_path() / ("gau-bench-rss-" + std::to_string(::getpid()));
  std::vector<std::string> launcher{"/proc/self/exe", "--peak-rss", out.string()};
  launcher.insert(launcher.end(), args.begin(), args.end());
  TimeProcess(launcher);
  long kib = 0;
  std::ifstream(out) >> kib;
  fs::remove(out);
  return kib * 1024;
}

int ReportPeakRss(char** argv) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::execvp(argv[3], argv + 3);
    ::_exit(127);
  }
  int status = 0;
  rusage usage{};
  ::wait4(pid, &status, 0, &usage);
  std::ofstream(argv[2]) << usage.ru_maxrss << '\n';
  return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

bool OnPath(const std::string& program) {
  for (const char* dir : {"/usr/bin", "/bin", "/usr/local/bin"}) {
    if (fs::exists(fs::path(dir) / program)) {
      return true;
    }
  }
  return false;
}

const char* OtherGaulight() {
  const char* other = std::getenv("GAU_BENCH_GAULIGHT");
  return other != nullptr && *other != '\0' ? other : nullptr;
}

// The gaulight that is timed.
std::string Gaulight() {
  return OtherGaulight() != nullptr ? OtherGaulight() : GAULIGHT_PATH;
}

// The same program linked dynamically, which eatmydata can take the flushes from.
std::string DynamicGaulight() {
#ifdef GAULIGHT_DYNAMIC_PATH
  return OtherGaulight() != nullptr ? OtherGaulight() : GAULIGHT_DYNAMIC_PATH;
#else
  return Gaulight();
#endif
}

struct Place {
  std::string name;
  fs::path dir;
  bool flushesShown;  // the cost of the flushes too
};

struct Figures {
  double catMs = 0, tintMs = 0, ratio = 0, lowest = 0, highest = 0;
  double flushesMs = 0;  // what the flushes of a run cost
  double beyondMiB = 0;  // peak memory beyond the files' size and the program's own
};

std::vector<std::string> Args(std::vector<std::string> head, const std::vector<fs::path>& files) {
  for (const fs::path& f : files) {
    head.push_back(f.string());
  }
  return head;
}

Figures Measure(const gau::bench::BenchCase& c, const Place& place, int rounds, long ownRss) {
  const fs::path dir = place.dir / "case";
  fs::remove_all(dir);
  fs::create_directories(dir);
  const std::vector<fs::path> files = gau::bench::WriteCase(c, dir);
  const std::vector<std::string> cat = Args({"cat"}, files);
  TimeProcess(cat);  // into the page cache
  // Every run takes the other colour than the run before it: white after white would change
  // nothing.
  int runs = 0;
  const auto nextColor = [&runs] { return runs++ % 2 == 0 ? "pink" : "white"; };
  TimeProcess(Args({Gaulight(), "tint", "--color", nextColor()}, files));
  std::vector<double> cats, tints, ratios, flushed, unflushed;
  for (int r = 0; r < rounds; ++r) {
    const double catSeconds = TimeProcess(cat);
    const double tint = TimeProcess(Args({Gaulight(), "tint", "--color", nextColor()}, files));
    cats.push_back(catSeconds);
    tints.push_back(tint);
    ratios.push_back(tint / catSeconds);
    if (place.flushesShown) {
      flushed.push_back(
          TimeProcess(Args({DynamicGaulight(), "tint", "--color", nextColor()}, files)));
      unflushed.push_back(TimeProcess(
          Args({"eatmydata", DynamicGaulight(), "tint", "--color", nextColor()}, files)));
    }
  }
  Figures f;
  f.catMs = Median(cats) * 1e3;
  f.tintMs = Median(tints) * 1e3;
  f.ratio = Median(ratios);
  std::sort(ratios.begin(), ratios.end());
  f.lowest = ratios.front();
  f.highest = ratios.back();
  if (place.flushesShown) {
    f.flushesMs = (Median(flushed) - Median(unflushed)) * 1e3;
  }
  const long rss = PeakRss(Args({Gaulight(), "tint", "--color", "pink"}, {files.front()}));
  f.beyondMiB = static_cast<double>(rss - ownRss - static_cast<long>(c.bytes.size())) / (1 << 20);
  fs::remove_all(dir);
  return f;
}

// The program's own memory: a run on a file too small to hold anything.
long OwnRss(const fs::path& dir) {
  const fs::path empty = dir / "empty.gau";
  std::ofstream(empty, std::ios::binary).flush();
  long rss = 0;
  for (int i = 0; i < 3; ++i) {
    rss = std::max(rss, PeakRss({Gaulight(), "tint", empty.string()}));
  }
  fs::remove(empty);
  return rss;
}

// Whether a program ends with status 0 when its private memory (heap and private mappings,
// RLIMIT_DATA; a file's mapping is not counted) may not grow past `bytes`. Output is
// thrown away.
bool RunsWithin(const std::vector<std::string>& args, rlim_t bytes) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    const rlimit limit{bytes, bytes};
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 1);
    ::dup2(null, 2);
    std::vector<char*> argv;
    for (const std::string& a : args) {
      argv.push_back(const_cast<char*>(a.c_str()));
    }
    argv.push_back(nullptr);
    if (::setrlimit(RLIMIT_DATA, &limit) == 0) {
      ::execv(argv[0], argv.data());
    }
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The least private memory, in MiB, with which a program succeeds: peak resident memory
// misses what a program holds after it has let its file's mapping go.
int LeastMiB(const std::vector<std::string>& args) {
  int low = 0;         // fails
  int high = 1 << 14;  // succeeds, or the program fails whatever it has
  if (!RunsWithin(args, static_cast<rlim_t>(high) << 20)) {
    return -1;
  }
  while (high - low > 1) {
    const int mid = (low + high) / 2;
    (RunsWithin(args, static_cast<rlim_t>(mid) << 20) ? high : low) = mid;
  }
  return high;
}

// A dry run's listing of millions of words, as text and as JSON: the peak resident memory
// beyond the file and the program's own, and the least private memory it runs in, beside a
// run on a file of the same size with nothing to list. A listing held whole before it is
// written would take tens of bytes a word.
void MeasureListing(const fs::path& dir, long ownRss) {
  const gau::bench::BenchCase c = gau::bench::ListingCase();
  const fs::path caseDir = dir / "listing";
  fs::create_directories(caseDir);
  const fs::path file = gau::bench::WriteCase(c, caseDir).front();
  // Zeros written out (a sparse file is read, not mapped): no marker, nothing listed.
  const fs::path blank = caseDir / "blank.gau";
  const std::vector<char> zeros(c.bytes.size());
  std::ofstream(blank, std::ios::binary).write(zeros.data(), static_cast<long>(zeros.size()));
  const auto row = [&](const char* name, std::vector<std::string> args) {
    const long rss = PeakRss(Args(args, {file}));
    const double beyond =
        static_cast<double>(rss - ownRss - static_cast<long>(c.bytes.size())) / (1 << 20);
    std::printf("| %s | %+.2f MiB | %d MiB | %d MiB |\n", name, beyond,
                LeastMiB(Args(args, {file})), LeastMiB(Args(args, {blank})));
    std::fflush(stdout);
  };
  std::printf(
      "\n%s\n| command | peak memory beyond the file | least private memory | the same, "
      "nothing listed |\n|---|---|---|---|\n",
      c.name.c_str());
  row("tint --dry-run", {Gaulight(), "tint", "--dry-run"});
  row("tint --dry-run --json", {Gaulight(), "tint", "--dry-run", "--json"});
  fs::remove_all(caseDir);
}

// What a program prints on standard output.
std::string OutputOf(const std::vector<std::string>& args) {
  std::string command;
  for (const std::string& a : args) {
    command += "'" + a + "' ";
  }
  std::string out;
  if (FILE* pipe = ::popen((command + "2>/dev/null").c_str(), "r")) {
    char buffer[65536];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) {
      out.append(buffer, n);
    }
    ::pclose(pipe);
  }
  return out;
}

// The floor's list of a file: the 0-based offsets, as little-endian 32-bit numbers, of the
// words a run changes, from this build's dry-run listing.
void WriteFloorList(const fs::path& file, const fs::path& list) {
  const std::string json = OutputOf({GAULIGHT_PATH, "tint", "--dry-run", "--json", file.string()});
  std::ofstream out(list, std::ios::binary | std::ios::trunc);
  const std::string key = "{\"position\":";
  for (std::size_t at = json.find(key); at != std::string::npos; at = json.find(key, at + 1)) {
    const std::size_t end = json.find('}', at);
    if (json.compare(json.rfind(':', end) + 1, 4, "true") != 0) {
      continue;  // a word that keeps its value is not written
    }
    const auto offset = static_cast<std::uint32_t>(std::atol(json.c_str() + at + key.size()) - 1);
    const unsigned char bytes[4] = {
        static_cast<unsigned char>(offset), static_cast<unsigned char>(offset >> 8),
        static_cast<unsigned char>(offset >> 16), static_cast<unsigned char>(offset >> 24)};
    out.write(reinterpret_cast<const char*>(bytes), 4);
  }
}

// In turns, each round: cat, the floor, this build, the other build. Medians in ms, and of
// the ratios of each pair in a round.
void Compare(const std::vector<gau::bench::BenchCase>& cases, const Place& place,
             const std::string& other, const char* floor, int rounds) {
  std::printf(
      "\n%s, %d rounds in turns, medians in ms and of each round's ratios (lowest, highest)\n"
      "| case | cat | floor | other | this | other / floor | this / floor | this / other | "
      "this / cat |\n|---|---|---|---|---|---|---|---|---|\n",
      place.name.c_str(), rounds);
  for (const gau::bench::BenchCase& c : cases) {
    const fs::path dir = place.dir / "case";
    const fs::path floorDir = place.dir / "floor";
    for (const fs::path& d : {dir, floorDir}) {
      fs::remove_all(d);
      fs::create_directories(d);
    }
    const std::vector<fs::path> files = gau::bench::WriteCase(c, dir);
    const std::vector<std::string> cat = Args({"cat"}, files);
    // The floor patches one file a process: a batch's floor would be its process starts.
    const bool floorRuns = floor != nullptr && c.files == 1;
    std::vector<std::string> floorArgs;
    if (floorRuns) {
      const fs::path copy = gau::bench::WriteCase(c, floorDir).front();
      WriteFloorList(copy, floorDir / "list");
      floorArgs = {floor, "m", (floorDir / "list").string(), copy.string(), "1"};
      TimeProcess(floorArgs);
    }
    int runs = 0;
    const auto tint = [&](const std::string& program) {
      return Args({program, "tint", "--color", runs++ % 2 == 0 ? "pink" : "white"}, files);
    };
    TimeProcess(cat);
    TimeProcess(tint(Gaulight()));
    TimeProcess(tint(other));
    std::vector<double> cats, floors, others, ours, otherFloor, ourFloor, ourOther, ourCat;
    for (int r = 0; r < rounds; ++r) {
      cats.push_back(TimeProcess(cat));
      if (floorRuns) {
        floors.push_back(TimeProcess(floorArgs));
      }
      others.push_back(TimeProcess(tint(other)));
      ours.push_back(TimeProcess(tint(Gaulight())));
      if (floorRuns) {
        otherFloor.push_back(others.back() / floors.back());
        ourFloor.push_back(ours.back() / floors.back());
      }
      ourOther.push_back(ours.back() / others.back());
      ourCat.push_back(ours.back() / cats.back());
    }
    const auto ratio = [](std::vector<double> v) {
      if (v.empty()) {
        return std::string("-");
      }
      std::sort(v.begin(), v.end());
      char text[64];
      std::snprintf(text, sizeof text, "%.2f (%.2f, %.2f)", Median(v), v.front(), v.back());
      return std::string(text);
    };
    const auto ms = [](const std::vector<double>& v) {
      if (v.empty()) {
        return std::string("-");
      }
      char text[32];
      std::snprintf(text, sizeof text, "%.2f", Median(v) * 1e3);
      return std::string(text);
    };
    std::printf("| %s | %s | %s | %s | %s | %s | %s | %s | %s |\n", c.name.c_str(),
                ms(cats).c_str(), ms(floors).c_str(), ms(others).c_str(), ms(ours).c_str(),
                ratio(otherFloor).c_str(), ratio(ourFloor).c_str(), ratio(ourOther).c_str(),
                ratio(ourCat).c_str());
    std::fflush(stdout);
    fs::remove_all(dir);
    fs::remove_all(floorDir);
  }
}

bool IsTmpfs(const fs::path& dir) {
  struct statfs st {};
  return ::statfs(dir.c_str(), &st) == 0 && st.f_type == 0x01021994;  // TMPFS_MAGIC
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 4 && std::string(argv[1]) == "--peak-rss") {
    return ReportPeakRss(argv);
  }
  if (argc == 3 && std::string(argv[1]) == "--write-tree") {
    // A simulator's panels: 2,000 gauges of the sizes users have (16 KiB to 1 MiB, as many
    // of each size band as of the next, a changed word every few KiB) in 60 folders.
    std::mt19937 random(2027);
    std::uniform_real_distribution<double> band(std::log(16.0 * 1024), std::log(1024.0 * 1024));
    for (int i = 0; i < 2000; ++i) {
      const auto bytes = static_cast<std::size_t>(std::exp(band(random)));
      const fs::path folder = fs::path(argv[2]) / ("panel-" + std::to_string(i % 60));
      fs::create_directories(folder);
      const std::vector<std::uint8_t> gauge = gau::bench::Gauge(
          bytes, static_cast<int>(std::clamp<std::size_t>(bytes / 4400, 2, 1000)));
      std::ofstream(folder / ("gauge-" + std::to_string(i) + ".gau"), std::ios::binary)
          .write(reinterpret_cast<const char*>(gauge.data()),
                 static_cast<std::streamsize>(gauge.size()));
    }
    return 0;
  }
  if (argc == 3 && std::string(argv[1]) == "--write-cases") {
    // One file of each case, named after it, for timing by hand.
    for (gau::bench::BenchCase c : gau::bench::GoalCases()) {
      std::replace(c.name.begin(), c.name.end(), ' ', '-');
      std::ofstream(fs::path(argv[2]) / (c.name + ".gau"), std::ios::binary)
          .write(reinterpret_cast<const char*>(c.bytes.data()),
                 static_cast<std::streamsize>(c.bytes.size()));
    }
    return 0;
  }
  const bool listingOnly = argc > 1 && std::string(argv[1]) == "--listing";
  const bool comparing = argc > 2 && std::string(argv[1]) == "--compare";
  const int roundsArg = comparing ? 3 : 1;
  const int rounds = argc > roundsArg && !listingOnly ? std::max(3, std::atoi(argv[roundsArg]))
                     : comparing                      ? 21
                                                      : 11;
  const std::string id = std::to_string(::getpid());
  std::vector<Place> places;
  if (IsTmpfs("/dev/shm")) {
    places.push_back({"tmpfs", fs::path("/dev/shm") / ("gau-bench-" + id), false});
  } else {
    std::printf("(no tmpfs at /dev/shm: the tmpfs figures are left out)\n");
  }
  // Beside this program: the build tree, on the disk.
  const fs::path here = fs::canonical("/proc/self/exe").parent_path();
  const bool eatmydata = OnPath("eatmydata");
  places.push_back({"disk's page cache", here / ("bench-files-" + id), eatmydata});
  if (!eatmydata) {
    std::printf(
        "(eatmydata is not installed: the disk figures are not taken without the "
        "flushes)\n");
  }

  const std::vector<gau::bench::BenchCase> cases = gau::bench::GoalCases();
  if (listingOnly) {
    const Place& place = places.front();
    fs::create_directories(place.dir);
    std::printf("%s\n", place.name.c_str());
    MeasureListing(place.dir, OwnRss(place.dir));
    fs::remove_all(place.dir);
    return 0;
  }
  if (comparing) {
    const char* floor = std::getenv("GAU_BENCH_FLOOR");
    if (floor == nullptr || *floor == '\0') {
      floor = nullptr;
      std::printf("(GAU_BENCH_FLOOR is not set: the floor is left out)\n");
    }
    for (const Place& place : places) {
      fs::create_directories(place.dir);
      Compare(cases, place, argv[2], floor, rounds);
      fs::remove_all(place.dir);
    }
    return 0;
  }
  for (const Place& place : places) {
    fs::create_directories(place.dir);
    const long ownRss = OwnRss(place.dir);
    std::printf("\n%s, %d rounds, medians (ratio: of each tint to the cat beside it)\n",
                place.name.c_str(), rounds);
    std::printf(
        "| case | cat ms | tint ms | tint / cat (lowest, highest) |%s memory beyond "
        "the file |\n",
        place.flushesShown ? " flushes cost ms: per run, per file |" : "");
    for (const gau::bench::BenchCase& c : cases) {
      const Figures f = Measure(c, place, rounds, ownRss);
      std::printf("| %s | %.2f | %.2f | %.2f (%.2f, %.2f) |", c.name.c_str(), f.catMs, f.tintMs,
                  f.ratio, f.lowest, f.highest);
      if (place.flushesShown) {
        std::printf(" %.2f, %.2f |", f.flushesMs, f.flushesMs / c.files);
      }
      std::printf(" %+.2f MiB |\n", f.beyondMiB);
      std::fflush(stdout);
    }
    if (&place == &places.front()) {
      MeasureListing(place.dir, ownRss);
    }
    fs::remove_all(place.dir);
  }
  return 0;
}
