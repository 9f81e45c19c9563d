// The passes inside a run, on the goal's cases: the fast form with each kernel variant this
// processor runs (plain loops, SSE2, AVX2), and the plain form that defines them, to show what
// the fast form and its explicit SIMD buy. The image is put back before every pass, outside
// the timing, since the passes patch it.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "bench/bench_cases.h"
#include "tintgau/rules/plain_passes.h"
#include "tintgau/scan/fast_passes.h"

namespace {

void FastPasses(benchmark::State& state, const std::vector<std::uint8_t>& file,
                const gau::ScanKernels& kernels) {
  std::vector<std::uint8_t> image(file.size() + gau::kScanPadding, 0);
  for (auto _ : state) {
    state.PauseTiming();
    std::memcpy(image.data(), file.data(), file.size());
    state.ResumeTiming();
    benchmark::DoNotOptimize(gau::RunFastPasses(image, static_cast<std::int32_t>(file.size()),
                                                gau::TintOptions{}, kernels));
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(file.size()));
}

void PlainPasses(benchmark::State& state, const std::vector<std::uint8_t>& file) {
  std::vector<std::uint8_t> image(file.size());
  for (auto _ : state) {
    state.PauseTiming();
    std::memcpy(image.data(), file.data(), file.size());
    state.ResumeTiming();
    benchmark::DoNotOptimize(gau::RunPlainPasses(image, gau::TintOptions{}));
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(file.size()));
}

}  // namespace

int main(int argc, char** argv) {
  // Kept for the whole run: the benchmarks refer to them.
  static const std::vector<gau::bench::BenchCase> cases = gau::bench::GoalCases();
  for (const gau::bench::BenchCase& c : cases) {
    if (c.files > 1) {
      continue;  // a copy of the 256 KiB gauge
    }
    for (const gau::ScanKernels& kernels : gau::AvailableScanKernels()) {
      benchmark::RegisterBenchmark(
          ("fast passes, " + std::string(kernels.name) + ", " + c.name).c_str(), FastPasses,
          c.bytes, kernels)
          ->Unit(benchmark::kMillisecond);
    }
    if (c.bytes.size() <= (std::size_t{1} << 20)) {
      benchmark::RegisterBenchmark(("plain passes, " + c.name).c_str(), PlainPasses, c.bytes)
          ->Unit(benchmark::kMillisecond);
    }
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
