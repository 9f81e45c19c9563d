// Patch run against a plain read of the same file, on a 64 MiB worst-case instrument file:
// the marker near the start and no terminator, so the entry scan covers the whole file,
// with a full table of entries whose regions hold many elements.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <string>

#include "gaulight/sample_files.h"
#include "shared/instrument_file.h"
#include "tintgau/core/patch_run.h"

namespace {

constexpr std::size_t kFileBytes = 64u << 20;

const std::filesystem::path& BenchFile() {
  static const std::filesystem::path path = [] {
    gau::SampleShape shape;
    shape.seed = 2026;
    shape.entries = 1000;
    shape.elementsPerEntry = static_cast<int>(kFileBytes / 1000 / 48) - 2;
    shape.digitEveryNth = 5;
    shape.matchEveryNth = 97;
    shape.terminator = false;
    const std::vector<std::uint8_t> bytes = gau::BuildSampleInstrument(shape);
    auto p = std::filesystem::temp_directory_path() / "gau-bench-worst-case.gau";
    std::ofstream(p, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    return p;
  }();
  return path;
}

void PlainRead(benchmark::State& state) {
  std::size_t length = 0;
  for (auto _ : state) {
    std::vector<std::uint8_t> bytes;  // fresh each time, as a run's copy is
    gau::InstrumentFile file;
    gau::InstrumentFile::Open(BenchFile(), gau::Access::kReadOnly, gau::Creation::kMustExist, file);
    file.ReadAll(bytes, 0);
    benchmark::DoNotOptimize(bytes.data());
    length = bytes.size();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(length));
}

void Run(benchmark::State& state, gau::RunMode mode) {
  // The colour changes from run to run, so that every real run has words to write.
  gau::TintOptions options;
  std::size_t writes = 0;
  for (auto _ : state) {
    options.NextColor();
    const gau::PatchReport report = gau::PatchRun(BenchFile(), options, mode);
    if (report.outcome != gau::RunOutcome::kPatched) {
      state.SkipWithError("the benchmark file was not patched");
      return;
    }
    writes = report.writes.size();
  }
  state.counters["writes"] = static_cast<double>(writes);
  state.SetBytesProcessed(state.iterations() *
                          static_cast<std::int64_t>(std::filesystem::file_size(BenchFile())));
}

void PatchRunWrite(benchmark::State& state) {
  Run(state, gau::RunMode::kWrite);
}
void PatchRunDry(benchmark::State& state) {
  Run(state, gau::RunMode::kDryRun);
}

BENCHMARK(PlainRead)->Unit(benchmark::kMillisecond);
BENCHMARK(PatchRunWrite)->Unit(benchmark::kMillisecond);
BENCHMARK(PatchRunDry)->Unit(benchmark::kMillisecond);

// Remembers each benchmark's time per iteration, for the ratios printed at the end.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      times[run.benchmark_name()] = run.GetAdjustedRealTime();
    }
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> times;
};

// Peak resident memory that one patch run adds, in bytes (Linux: resets and reads the
// high-water mark of this process).
long PeakExtraBytes() {
  auto status = [](const char* key) {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line)) {
      if (line.rfind(key, 0) == 0) {
        return std::stol(line.substr(std::string(key).size())) * 1024;
      }
    }
    return -1L;
  };
  std::ofstream("/proc/self/clear_refs") << "5";
  const long before = status("VmRSS:");
  gau::TintOptions white;
  white.NextColor();
  gau::PatchRun(BenchFile(), white);
  return status("VmHWM:") - before;
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  const auto fileBytes = static_cast<double>(std::filesystem::file_size(BenchFile()));
  const long peak = PeakExtraBytes();
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const double read = reporter.times["PlainRead"];
  if (read > 0) {
    std::printf("\nfile: %.1f MiB\n", fileBytes / (1 << 20));
    std::printf("patch run / plain read: %.2f (goal: 2.00 or less)\n",
                reporter.times["PatchRunWrite"] / read);
    std::printf("dry run / plain read:   %.2f\n", reporter.times["PatchRunDry"] / read);
  }
  if (peak >= 0) {
    std::printf("peak memory of one run: file size %+.2f MiB (goal: +1.00 or less)\n",
                (static_cast<double>(peak) - fileBytes) / (1 << 20));
  }
  std::filesystem::remove(BenchFile());
  benchmark::Shutdown();
  return 0;
}
