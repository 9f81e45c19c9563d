// The passes cut into stretches of the file that may run at once, and put back together so
// that the result is that of one sweep from the marker to the end.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "tintgau/core/patch_scan.h"

namespace gau {

namespace {

// The entries of the stretches in file order, up to the first terminator. False when they
// are more than the table holds, as one sweep would have found before any later terminator.
// origin[i] is the stretch that found entry i.
bool MergeEntries(const std::vector<SliceScan>& slices, EntryTable& table,
                  std::vector<std::size_t>& origin, std::size_t& used) {
  used = 0;
  for (const SliceScan& s : slices) {
    ++used;
    if (s.end == SliceEnd::kFull || table.count + s.table.count > EntryTable::kSlots) {
      return false;
    }
    for (int j = 0; j < s.table.count; ++j) {
      table.entryKey[table.count] = s.table.entryKey[j];
      table.entryPos[table.count] = s.table.entryPos[j];
      table.entryAnchor[table.count] = s.table.entryAnchor[j];
      origin.push_back(used - 1);
      ++table.count;
    }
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

  // Pass 2 in stretches, each with the regions between its own entries.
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

  EntryTable table;
  std::vector<std::size_t> origin;
  std::size_t used = 0;
  if (!MergeEntries(slices, table, origin, used)) {
    report.entryCount = EntryTable::kSlots;
    report.outcome = RunOutcome::kTableFull;
    return true;
  }
  report.entryCount = table.count;
  if (table.count < 2) {
    report.outcome = RunOutcome::kTooFewEntries;
    return true;
  }

  // The regions whose two entries lie in different stretches, in file order.
  std::vector<int> across;
  for (int i = 0; i + 1 < table.count; ++i) {
    if (origin[static_cast<std::size_t>(i)] != origin[static_cast<std::size_t>(i) + 1]) {
      across.push_back(i);
    }
  }
  std::vector<std::vector<WordWrite>> acrossWrites(across.size());
  std::vector<int> acrossAnchors(across.size(), 0);
  if (!workers.runAll(across.size(), [&](std::size_t a) {
        acrossAnchors[a] =
            PatchBetween(image, length, table, across[a], options, acrossWrites[a], kernels);
      })) {
    return false;
  }

  // Each stretch's regions, then the region from its last entry into the next stretch.
  std::size_t total = 0;
  int anchors = 0;
  for (std::size_t k = 0; k < used; ++k) {
    total += slices[k].writes.size();
    anchors += slices[k].anchors;
  }
  for (std::size_t a = 0; a < across.size(); ++a) {
    total += acrossWrites[a].size();
    anchors += acrossAnchors[a];
  }
  report.writes.reserve(total);
  std::size_t nextAcross = 0;
  for (std::size_t k = 0; k < used; ++k) {
    report.writes.insert(report.writes.end(), slices[k].writes.begin(), slices[k].writes.end());
    std::vector<WordWrite>().swap(slices[k].writes);  // the merged list takes its place
    if (slices[k].table.count > 0 && nextAcross < across.size() &&
        origin[static_cast<std::size_t>(across[nextAcross])] == k) {
      report.writes.insert(report.writes.end(), acrossWrites[nextAcross].begin(),
                           acrossWrites[nextAcross].end());
      ++nextAcross;
    }
  }
  report.anchorsFound = anchors;
  report.outcome = RunOutcome::kPatched;
  return true;
}

}  // namespace gau
