#include "bench/run_phases.h"

#include <benchmark/benchmark.h>

#include <chrono>

#include "shared/instrument_file.h"
#include "tintgau/core/patch_scan.h"

namespace bench {

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

}  // namespace

std::vector<Phase> TimeRunPhases(const std::filesystem::path& file, bool white) {
  gau::TintOptions options;
  if (white) {
    options.NextColor();
  }
  std::vector<Phase> phases;
  Clock::time_point t = Clock::now();
  auto lap = [&](const char* name) {
    const Clock::time_point now = Clock::now();
    phases.push_back({name, Seconds(now - t)});
    t = now;
  };
  gau::InstrumentFile f;
  gau::InstrumentFile::Open(file, gau::Access::kReadWrite, gau::Creation::kMustExist, f);
  std::vector<std::uint8_t> image;
  f.ReadAll(image, gau::kScanPadding);
  lap("load (zero-filled vector)");
  const auto length = static_cast<std::int32_t>(f.Length());
  const gau::ScanKernels& kernels = gau::BestScanKernels();
  gau::PatchReport report;
  report.markerPos = gau::FindMarker(image, length);
  lap("pass 1 (marker)");
  gau::EntryTable table;
  gau::CollectEntries(image, length, report.markerPos, table, kernels);
  lap("pass 2 (entries)");
  gau::FindAnchors(image, length, table, kernels);
  lap("pass 3 (anchors)");
  gau::PatchEntries(image, length, table, options, report.writes, kernels);
  benchmark::DoNotOptimize(report.writes.data());
  lap("pass 4 (patch)");
  for (const gau::WordWrite& w : report.writes) {
    if (w.newWord != w.oldWord) {
      f.WriteWord(w.position, w.newWord);
    }
  }
  f.Close();
  lap("write-back");
  return phases;
}

std::vector<Phase> TimeLoadAlternatives(const std::filesystem::path&, int) {
  return {};
}

}  // namespace bench
