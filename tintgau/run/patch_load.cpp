/*
 * Loads a file into an image, scans it on a crew of threads and, if asked, applies the writes
 * found to that image. The shorter LoadAndPatch makes a crew for the one call and forwards to the
 * longer, which passes it to ScanImage through ThreadedWorkers. A failed scan or apply resets the
 * report, so no partial list of writes gets out.
 */
#include "tintgau/run/patch_load.h"

#include <algorithm>
#include <vector>

#include "tintgau/scan/patch_scan.h"

namespace gau {

ScanWorkers ThreadedWorkers(const FileImage& image, WorkCrew& crew) {
  ScanWorkers workers;
  workers.slices = static_cast<int>(crew.Size());
  // The lambda keeps references, so image and crew must outlive the returned workers.
  workers.runAll = [&image, &crew](std::size_t count,
                                   const std::function<void(std::size_t)>& work) {
    // Each member's pieces under its own guard, which only catches faults on its own thread.
    const unsigned members = static_cast<unsigned>(std::min<std::size_t>(count, crew.Size()));
    std::vector<char> cut(members, 0);  // not vector<bool>: members write neighbours
    crew.RunOnEach(members, [&](unsigned m) {
      // With 3 members and 8 pieces, member 0 runs 0, 3 and 6. With no pieces, member 0 is still
      // called, but its loop ends before the empty cut is touched.
      for (std::size_t i = m; i < count; i += members) {
        auto call = [&] { work(i); };
        if (!image.Guarded(call).ok()) {
          cut[m] = 1;
          return;
        }
      }
    });
    return std::find(cut.begin(), cut.end(), 1) == cut.end();
  };
  return workers;
}

FileError LoadAndPatch(const InstrumentFile& file, const TintOptions& options, ImageWrites writes,
                       FileImage& image, PatchReport& report, ImageLoad how) {
  WorkCrew crew(CrewHelpersFor(file.Length()));
  return LoadAndPatch(file, options, writes, image, report, crew, how);
}

FileError LoadAndPatch(const InstrumentFile& file, const TintOptions& options, ImageWrites writes,
                       FileImage& image, PatchReport& report, WorkCrew& crew, ImageLoad how) {
  if (FileError e = FileImage::Load(file.Native(), file.Length(), kScanPadding, how, image);
      !e.ok()) {
    return e;
  }
  const auto length = static_cast<std::int32_t>(file.Length());
  const ScanKernels& kernels = BestScanKernels();  // chosen before the guards, once
  if (!ScanImage(image.Bytes(), length, options, kernels, report, ThreadedWorkers(image, crew))) {
    report = PatchReport{};
    return {FileErrorKind::kChanged, kChangedByOther};
  }
  if (writes == ImageWrites::kApply) {
    // Writing to a mapped page can still read it from the file, so this step needs the guard too.
    auto apply = [&] { ApplyWrites(image.Bytes(), report.writes); };
    if (FileError e = image.Guarded(apply); !e.ok()) {
      report = PatchReport{};
      return e;
    }
  }
  return {};
}

}  // namespace gau
