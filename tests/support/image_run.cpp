#include "support/image_run.h"

#include "tintgau/scan/patch_scan.h"

namespace gau::test {

ImageRun RunOnImage(const std::vector<std::uint8_t>& bytes, const TintOptions& options) {
  std::vector<std::uint8_t> image(bytes);
  image.resize(bytes.size() + kScanPadding, 0);
  ImageRun run;
  run.report = PatchImage(image, static_cast<std::int32_t>(bytes.size()), options);
  image.resize(bytes.size());
  run.bytes = std::move(image);
  return run;
}

TintOptions Options(ColorMode color, DigitsMode digits) {
  TintOptions options;
  if (color != options.colorMode) {
    options.NextColor();
  }
  while (options.digitsMode != digits) {
    options.NextDigits();
  }
  return options;
}

}  // namespace gau::test
