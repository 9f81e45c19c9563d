#include "bench/bench_cases.h"

#include <fstream>

#include "shared/samples/sample_files.h"

namespace gau::bench {

namespace {

// Header, entry, two elements: the fixed part of one entry of a gauge.
constexpr std::size_t kEntryBytes = 36 + 2 * 48 + 32;

}  // namespace

std::vector<std::uint8_t> Gauge(std::size_t bytes, int entries) {
  SampleShape shape;
  shape.seed = 2026;
  shape.entries = entries;
  shape.elementsPerEntry = 2;
  shape.digitEveryNth = 0;
  shape.terminator = false;
  shape.noiseBytes = bytes / static_cast<std::size_t>(entries) - kEntryBytes;
  std::vector<std::uint8_t> out = BuildSampleInstrument(shape);
  out.resize(bytes, 0);
  return out;
}

std::vector<std::uint8_t> Dense(int elements) {
  SampleShape shape;
  shape.seed = 2027;
  shape.entries = 2;
  shape.elementsPerEntry = elements;
  shape.digitEveryNth = 0;
  shape.terminator = false;
  return BuildSampleInstrument(shape);
}

std::vector<std::uint8_t> WorstCase(std::size_t bytes) {
  SampleShape shape;
  shape.seed = 2026;
  shape.entries = 1000;
  // Elements are 48 bytes; leave room for the entries and the gaps between them.
  shape.elementsPerEntry = static_cast<int>(bytes / 1000 / 48) - 2;
  shape.digitEveryNth = 5;
  shape.matchEveryNth = 97;
  shape.terminator = false;
  return BuildSampleInstrument(shape);
}

std::vector<BenchCase> GoalCases() {
  constexpr std::size_t kKiB = 1024;
  constexpr std::size_t kMiB = 1024 * kKiB;
  return {
      {"gauge of 256 KiB", Gauge(256 * kKiB, 60)},
      {"gauge of 1 MiB", Gauge(kMiB, 120)},
      {"gauge of 4 MiB", Gauge(4 * kMiB, 200)},
      {"200 gauges of 256 KiB", Gauge(256 * kKiB, 60), 200},
      {"gauge of 16 MiB", Gauge(16 * kMiB, 400)},
      {"dense 1 MiB", Dense(20'000)},
      {"dense 16 MiB", Dense(320'000)},
      {"worst case of 128 MiB", WorstCase(128 * kMiB)},
  };
}

std::vector<std::filesystem::path> WriteCase(const BenchCase& c, const std::filesystem::path& dir) {
  std::vector<std::filesystem::path> paths;
  for (int i = 0; i < c.files; ++i) {
    const auto path = dir / ("case-" + std::to_string(i) + ".gau");
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(c.bytes.data()),
               static_cast<std::streamsize>(c.bytes.size()));
    paths.push_back(path);
  }
  return paths;
}

}  // namespace gau::bench
