// Builds the benchmarks' instrument files: real-size gauges, dense files and the worst case.
#include "bench/bench_cases.h"

#include <fstream>
#include <string_view>

#include "shared/samples/sample_files.h"
#include "shared/samples/sample_gauge.h"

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
  std::vector<std::uint8_t> out;
  // push_back only: g++ 12 at -O3 warns falsely about inserting into a vector here.
  const auto put = [&out](std::size_t n, std::uint8_t b) {
    for (std::size_t i = 0; i < n; ++i) {
      out.push_back(b);
    }
  };
  const auto put32 = [&out](std::uint32_t v) {
    for (int i = 0; i < 4; ++i) {
      out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    }
  };
  const auto entry = [&](std::uint16_t key) {
    for (int i = 0; i < 7; ++i) {
      put32(0x10203040);
    }
    put32((std::uint32_t{key} << 16) | 0x0101);
    put32(0);
  };
  put(512, 0x5A);
  for (const char c : std::string_view("Linkage")) {
    out.push_back(static_cast<std::uint8_t>(c));
  }
  entry(0x1234);
  // Each element: its flag, 26 bytes, its value (the anchor), a zero long, 8 bytes, its
  // lighting word and 2 bytes: 48 bytes.
  for (int i = 0; i < elements; ++i) {
    put(1, 3);
    put(27, 0);
    put32(0x12340042);
    put32(0);
    put(8, 0);
    put(1, static_cast<std::uint8_t>(i % 24));
    put(3, 0);
  }
  put(64, 0);
  entry(0x2345);
  return out;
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
      // Gauge DLLs of the real shape (shared/samples/sample_gauge.h), where the write guard
      // has its work: the cases above are of the corner shape, which it leaves alone.
      {"real-shaped panel of 161 KiB, 19 bitmaps", BuildSampleGauge({.seed = 5})},
      {"real-shaped gauge of 307 KiB, a 640x480 bitmap",
       BuildSampleGauge({.seed = 9,
                         .gauges = 2,
                         .bitmaps = false,
                         .largeBitmapWidth = 640,
                         .largeBitmapHeight = 480})},
      {"real-shaped panel of 4 MiB, a 2048x2048 bitmap",
       BuildSampleGauge(
           {.seed = 10, .gauges = 15, .largeBitmapWidth = 2048, .largeBitmapHeight = 2048})},
  };
}

BenchCase ListingCase() {
  return {"dense 192 MiB, 4,000,000 words listed", Dense(4'000'000)};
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
