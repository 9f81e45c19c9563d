#include "tintgau/core/patch_load.h"

#include "tintgau/core/patch_scan.h"

namespace gau {

FileError LoadAndPatch(const InstrumentFile& file, const TintOptions& options, ImageWrites writes,
                       FileImage& image, PatchReport& report, ImageLoad how) {
  if (FileError e = FileImage::Load(file.Native(), file.Length(), kScanPadding, how, image);
      !e.ok()) {
    return e;
  }
  const auto length = static_cast<std::int32_t>(file.Length());
  const ScanKernels& kernels = BestScanKernels();  // chosen before the guard, once
  auto passes = [&] {
    ScanImage(image.Bytes(), length, options, kernels, report);
    if (writes == ImageWrites::kApply) {
      ApplyWrites(image.Bytes(), report.writes);
    }
  };
  if (FileError e = image.Guarded(passes); !e.ok()) {
    report = PatchReport{};
    return e;
  }
  return {};
}

}  // namespace gau
