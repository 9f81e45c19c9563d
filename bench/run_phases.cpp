#include "bench/run_phases.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>

#include "shared/file/file_image.h"
#include "shared/file/instrument_file.h"
#include "tintgau/run/patch_load.h"
#include "tintgau/run/patch_run.h"
#include "tintgau/scan/patch_scan.h"

namespace bench {

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0.0 : v[v.size() / 2];
}

gau::TintOptions Colour(bool white) {
  gau::TintOptions options;
  if (white) {
    options.NextColor();
  }
  return options;
}

// Loads the file as a run does and touches one byte a page, as the scan would.
double TimeLoad(const std::filesystem::path& file, gau::ImageLoad how) {
  const Clock::time_point start = Clock::now();
  gau::InstrumentFile f;
  gau::InstrumentFile::Open(file, gau::Access::kReadOnly, gau::Creation::kMustExist, f);
  gau::FileImage image;
  gau::FileImage::Load(f.Native(), f.Length(), gau::kScanPadding, how, image);
  std::uint8_t sum = 0;
  const auto bytes = image.Bytes();
  for (std::size_t i = 0; i < bytes.size(); i += 4096) {
    sum = static_cast<std::uint8_t>(sum + bytes[i]);
  }
  benchmark::DoNotOptimize(sum);
  return Seconds(Clock::now() - start);
}

// The write-back of a real run, from the moment it starts to the run's end. A file already
// in the colour asked for is run in the other colour instead.
double TimeWriteBack(const std::filesystem::path& file, const gau::TintOptions& options,
                     gau::WriteWay way) {
  gau::TintOptions colour = options;
  for (int tries = 0; tries < 2; ++tries, colour.NextColor()) {
    Clock::time_point start{};
    gau::RunControl control;
    control.writeWay = way;
    control.onPhase = [&](gau::RunPhase phase) {
      if (phase == gau::RunPhase::kBeforeWriteBack && start == Clock::time_point{}) {
        start = Clock::now();
      }
    };
    gau::PatchRun(file, colour, gau::RunMode::kWrite, control);
    if (start != Clock::time_point{}) {
      return Seconds(Clock::now() - start);
    }
  }
  return 0;
}

}  // namespace

std::vector<Phase> TimeRunPhases(const std::filesystem::path& file, bool white) {
  const gau::TintOptions options = Colour(white);
  std::vector<Phase> phases;
  Clock::time_point t = Clock::now();
  auto lap = [&](const char* name) {
    const Clock::time_point now = Clock::now();
    phases.push_back({name, Seconds(now - t)});
    t = now;
  };
  std::vector<gau::WordWrite> writes;
  const std::string threadsName =
      "passes 1-4, " +
      std::to_string(
          gau::CrewHelpersFor(static_cast<std::int64_t>(std::filesystem::file_size(file))) + 1) +
      " threads";
  {
    // The run's own steps, one by one, over the run's own kind of image. A mapping brings
    // pages in as the passes reach them, so part of the load shows in the passes.
    gau::InstrumentFile f;
    gau::InstrumentFile::Open(file, gau::Access::kReadOnly, gau::Creation::kMustExist, f);
    gau::FileImage image;
    gau::FileImage::Load(f.Native(), f.Length(), gau::kScanPadding, gau::ImageLoad::kBest, image);
    lap(image.IsMapped() ? "load (mapping)" : "load (read)");
    {
      // The passes as the run makes them: 3 and 4 of each region right after pass 2 has
      // found the entry that ends it, in slices on the threads of a crew (started and ended
      // here too).
      gau::WorkCrew crew(gau::CrewHelpersFor(f.Length()));
      gau::PatchReport fused;
      gau::ScanImage(image.Bytes(), static_cast<std::int32_t>(f.Length()), options,
                     gau::BestScanKernels(), fused, gau::ThreadedWorkers(image, crew));
      benchmark::DoNotOptimize(fused.writes.data());
    }
    lap(threadsName.c_str());
    {
      gau::PatchReport fused;
      gau::ScanImage(image.Bytes(), static_cast<std::int32_t>(f.Length()), options,
                     gau::BestScanKernels(), fused);
      benchmark::DoNotOptimize(fused.writes.data());
    }
    lap("  passes 1-4 on one thread");
    const auto length = static_cast<std::int32_t>(f.Length());
    const gau::ScanKernels& kernels = gau::BestScanKernels();
    // The same passes one at a time, over bytes the fused run has just brought in.
    gau::PatchReport report;
    report.markerPos = gau::FindMarker(image.Bytes(), length);
    lap("  pass 1 (marker) alone");
    gau::EntryTable table;
    gau::CollectEntries(image.Bytes(), length, report.markerPos, table, kernels);
    lap("  pass 2 (entries) alone");
    gau::FindAnchors(image.Bytes(), length, table, kernels);
    lap("  pass 3 (anchors) alone");
    gau::PatchEntries(image.Bytes(), length, table, options, report.writes, kernels);
    benchmark::DoNotOptimize(report.writes.data());
    lap("  pass 4 (patch) alone");
    writes = std::move(report.writes);
    t = Clock::now();
  }
  lap("release the image");
  // The write-back, timed inside a real run from the moment it starts.
  phases.push_back({"write-back", TimeWriteBack(file, options, gau::WriteWay::kBest)});
  {
    // What it would cost to patch the mapped image too: a copy of every page written to.
    // Last, so that freeing the copies does not weigh on the write-back.
    gau::InstrumentFile f;
    gau::InstrumentFile::Open(file, gau::Access::kReadOnly, gau::Creation::kMustExist, f);
    gau::FileImage image;
    gau::FileImage::Load(f.Native(), f.Length(), gau::kScanPadding, gau::ImageLoad::kBest, image);
    t = Clock::now();
    gau::ApplyWrites(image.Bytes(), writes);
    lap("  patching the mapped image");
  }
  return phases;
}

std::vector<Phase> TimeLoadAlternatives(const std::filesystem::path& file, int rounds) {
  std::vector<double> map, read;
  for (int r = 0; r < rounds; ++r) {
    map.push_back(TimeLoad(file, gau::ImageLoad::kMap));
    read.push_back(TimeLoad(file, gau::ImageLoad::kRead));
  }
  return {{"mapping, touched", Median(map)}, {"aligned read", Median(read)}};
}

std::vector<Phase> TimeWriteBackWays(const std::filesystem::path& file, int rounds) {
  std::vector<double> mapping, calls;
  for (int r = 0; r < rounds; ++r) {
    mapping.push_back(TimeWriteBack(file, Colour(r % 2 == 0), gau::WriteWay::kMapping));
    calls.push_back(TimeWriteBack(file, Colour(r % 2 != 0), gau::WriteWay::kCalls));
  }
  return {{"through a mapping", Median(mapping)}, {"by calls", Median(calls)}};
}

std::vector<Phase> TimeWriteBackInRuns(const std::filesystem::path& file, int rounds) {
  std::vector<Phase> result;
  for (std::int64_t gap : {std::int64_t{4096}, std::int64_t{64} << 10, std::int64_t{1} << 20}) {
    std::vector<double> times;
    std::size_t calls = 0;
    for (int r = 0; r < rounds; ++r) {
      gau::InstrumentFile f;
      gau::InstrumentFile::Open(file, gau::Access::kReadWrite, gau::Creation::kMustExist, f);
      gau::FileImage image;
      gau::PatchReport report;
      gau::LoadAndPatch(f, Colour(r % 2 == 0), gau::ImageWrites::kList, image, report);
      const std::vector<gau::WordWrite>& w = report.writes;
      std::vector<std::uint8_t> buffer;
      const Clock::time_point start = Clock::now();
      calls = 0;
      for (std::size_t i = 0; i < w.size();) {
        std::size_t j = i + 1;
        // A run is at most 1 MiB, so that its buffer stays small.
        while (j < w.size() && w[j].position - (w[j - 1].position + 2) <= gap &&
               w[j].position + 2 - w[i].position <= (1 << 20)) {
          ++j;
        }
        const gau::Position from = w[i].position;
        buffer.resize(static_cast<std::size_t>(w[j - 1].position + 2 - from));
        auto copy = [&] { gau::CopyPatched(image.Bytes(), w, from, buffer); };
        image.Guarded(copy);
        f.WriteBytes(from, buffer.data(), buffer.size());
        ++calls;
        i = j;
      }
      f.Close();
      times.push_back(Seconds(Clock::now() - start));
    }
    result.push_back(
        {"gap " + std::to_string(gap) + ": " + std::to_string(calls) + " writes", Median(times)});
  }
  return result;
}

}  // namespace bench
