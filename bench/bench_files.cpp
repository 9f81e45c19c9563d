// Writes the benchmark's files into a folder, for timing a build that process_bench cannot
// start (the Windows programs under Wine): bench_files DIR
#include <cstdio>
#include <filesystem>
#include <string>

#include "bench/bench_cases.h"

namespace {

namespace fs = std::filesystem;

// The case's folder name: its name with dashes for spaces ("gauge-of-16-MiB").
std::string FolderName(std::string name) {
  for (char& c : name) {
    c = c == ' ' ? '-' : c;
  }
  return name;
}

// 2,000 gauges of 16 KiB to 1 MiB in 60 folders, as a simulator's panels hold them: for
// `tint -r` over the whole tree. The gauges of one size are alike.
void WriteTree(const fs::path& dir) {
  constexpr std::size_t kKiB = 1024;
  const std::size_t sizes[] = {16 * kKiB,  48 * kKiB,  96 * kKiB,  160 * kKiB,
                               256 * kKiB, 512 * kKiB, 1024 * kKiB};
  std::vector<std::vector<std::uint8_t>> gauges;
  for (const std::size_t size : sizes) {
    gauges.push_back(gau::bench::Gauge(size, size >= 256 * kKiB ? 60 : 20));
  }
  for (int i = 0; i < 2000; ++i) {
    const fs::path folder = dir / ("panel-" + std::to_string(i % 60));
    fs::create_directories(folder);
    gau::bench::BenchCase one{"", gauges[static_cast<std::size_t>((i * 7 + i / 60) % 7)], 1};
    fs::rename(gau::bench::WriteCase(one, folder).front(),
               folder / ("gauge-" + std::to_string(i) + ".gau"));
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: bench_files DIR\n");
    return 2;
  }
  const fs::path dir = argv[1];
  for (const gau::bench::BenchCase& c : gau::bench::GoalCases()) {
    const fs::path folder = dir / FolderName(c.name);
    fs::create_directories(folder);
    gau::bench::WriteCase(c, folder);
  }
  // A gauge of a large real panel's size, as the Windows build is timed on.
  const gau::bench::BenchCase panel{"gauge of 1.5 MiB", gau::bench::Gauge(1536 * 1024, 140), 1};
  fs::create_directories(dir / FolderName(panel.name));
  gau::bench::WriteCase(panel, dir / FolderName(panel.name));
  WriteTree(dir / "tree-of-2000-gauges");
  return 0;
}
