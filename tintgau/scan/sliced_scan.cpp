// The passes cut into stretches of the file that may run at once, and put back together so
// that the result is that of one sweep from the marker to the end.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "tintgau/scan/patch_scan.h"

namespace gau {

namespace {

// How many entries the stretches give in file order, up to the first terminator; `used` says
// how many stretches gave them. False when they are more than the table holds, as one sweep
// would have found before any later terminator.
bool CountEntries(const std::vector<SliceScan>& slices, int& entries, std::size_t& used) {
  entries = 0;
  used = 0;
  for (const SliceScan& s : slices) {
    ++used;
    if (s.end == SliceEnd::kFull || entries + s.table.count > EntryTable::kSlots) {
      return false;
    }
    entries += s.table.count;
    if (s.end == SliceEnd::kTerminator) {
      break;
    }
  }
  return true;
}

}  // namespace

ScanWorkers SequentialWorkers(int slices) {
  ScanWorkers workers;
  workers.slices = slices;
  workers.runAll = [](std::size_t count, const std::function<void(std::size_t)>& work) {
    for (std::size_t i = 0; i < count; ++i) {
      work(i);
    }
    return true;
  };
  return workers;
}

bool ScanImage(std::span<const std::uint8_t> image, std::int32_t length, const TintOptions& options,
               const ScanKernels& kernels, PatchReport& report, const ScanWorkers& workers) {
  report = PatchReport{};
  if (!workers.runAll(1, [&](std::size_t) { report.markerPos = FindMarker(image, length); })) {
    return false;
  }
  if (report.markerPos == 0) {
    report.outcome = RunOutcome::kNoMarker;
    return true;
  }

  // Pass 2 in stretches, each with the regions from its own entries on.
  const Position first = EntriesFrom(report.markerPos);
  const std::int64_t positions = std::max<std::int64_t>(0, std::int64_t{length} - first + 1);
  const auto count = static_cast<std::size_t>(
      std::clamp<std::int64_t>(positions / std::max<std::int64_t>(1, workers.minSlicePositions), 1,
                               std::max(1, workers.slices)));
  std::vector<SliceScan> slices(count);
  const auto startOf = [&](std::size_t k) {
    return static_cast<Position>(first + positions * static_cast<std::int64_t>(k) /
                                             static_cast<std::int64_t>(count));
  };
  if (!workers.runAll(count, [&](std::size_t k) {
        ScanSlice(image, length, startOf(k), k + 1 == count ? length : startOf(k + 1) - 1, options,
                  kernels, slices[k]);
      })) {
    return false;
  }

  int entries = 0;
  std::size_t used = 0;
  if (!CountEntries(slices, entries, used)) {
    report.entryCount = EntryTable::kSlots;
    report.outcome = RunOutcome::kTableFull;
    return true;
  }
  report.entryCount = entries;
  if (entries < 2) {
    report.outcome = RunOutcome::kTooFewEntries;
    return true;
  }

  // Each stretch's regions, the one into the next stretch included, in file order.
  std::size_t total = 0;
  int anchors = 0;
  for (std::size_t k = 0; k < used; ++k) {
    total += slices[k].writes.size();
    anchors += slices[k].anchors;
  }
  report.writes.reserve(total);
  for (std::size_t k = 0; k < used; ++k) {
    report.writes.insert(report.writes.end(), slices[k].writes.begin(), slices[k].writes.end());
    std::vector<WordWrite>().swap(slices[k].writes);  // the merged list takes its place
  }
  report.anchorsFound = anchors;
  report.outcome = RunOutcome::kPatched;
  return true;
}

}  // namespace gau
