// Runs the plain and the fast passes over a copy of a file's bytes, for the tests.
#include "support/image_run.h"

#include "shared/format/byte_order.h"
#include "tintgau/rules/plain_passes.h"
#include "tintgau/scan/fast_passes.h"

namespace gau::test {

// Runs either form of the passes over a copy, so that the caller's bytes stay as they are and the
// two results can be compared with ==. The plain form works on run.bytes itself; the fast form's
// reported words are stored into its image afterwards.
ImageRun RunPlain(const std::vector<std::uint8_t>& bytes, const TintOptions& options) {
  ImageRun run;
  run.bytes = bytes;
  run.report = RunPlainPasses(run.bytes, options);
  return run;
}

ImageRun RunFast(const std::vector<std::uint8_t>& bytes, const TintOptions& options,
                 const ScanKernels& kernels, const ScanShares& shares) {
  std::vector<std::uint8_t> image(bytes);
  // The passes get the true length beside the padded image. The zeros are cut off again below, or
  // the bytes could not equal a plain run's.
  image.resize(bytes.size() + kScanPadding, 0);
  ImageRun run;
  run.report =
      RunFastPasses(image, static_cast<std::int32_t>(bytes.size()), options, kernels, shares);
  image.resize(bytes.size());
  for (const WordWrite& w : run.report.matchedWords) {
    StoreWord(&image[static_cast<std::size_t>(OffsetOf(w.position))], w.newWord);
  }
  run.bytes = std::move(image);
  return run;
}

TintOptions Options(ColorMode color, DigitsMode digits) {
  TintOptions options;
  options.colorMode = color;
  options.SetDigits(digits);
  return options;
}

}  // namespace gau::test
