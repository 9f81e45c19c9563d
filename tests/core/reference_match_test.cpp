// The real run against the plain reference run on many generated files and every option
// combination: same bytes, same report.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "support/generated_file.h"
#include "support/image_run.h"
#include "support/reference_run.h"

namespace gau::test {
namespace {

// Runs 400 generated files through both implementations under all six pairs of colour and digits
// options, 2400 comparisons in total. ReferenceRun patches a copy in place and returns its report,
// while RunOnImage returns bytes and report together; the bytes are compared first, then the
// report field by field.
TEST(ReferenceMatchTest, GeneratedFilesUnderEveryOptionCombination) {
  // The fixed seed repeats the same sequence of random numbers, so the file number in the trace
  // leads back to a failing case.
  std::mt19937 rng(20261222);
  int patchedRuns = 0;
  for (int file = 0; file < 400; ++file) {
    const std::vector<std::uint8_t> bytes = GeneratedFile(rng);
    for (ColorMode color : {ColorMode::Pink, ColorMode::White}) {
      for (DigitsMode digits : {DigitsMode::No, DigitsMode::Yes, DigitsMode::Only}) {
        SCOPED_TRACE("file " + std::to_string(file) + " colour " +
                     std::to_string(static_cast<int>(color)) + " digits " +
                     std::to_string(static_cast<int>(digits)));
        const TintOptions options = Options(color, digits);
        // A fresh copy for each combination, since ReferenceRun overwrites it and bytes must stay
        // unpatched for RunOnImage and the next options.
        std::vector<std::uint8_t> expected = bytes;
        const PatchReport reference = ReferenceRun(expected, options);
        const ImageRun real = RunOnImage(bytes, options);
        ASSERT_EQ(real.bytes, expected);
        ASSERT_EQ(real.report.outcome, reference.outcome);
        ASSERT_EQ(real.report.markerPos, reference.markerPos);
        ASSERT_EQ(real.report.entryCount, reference.entryCount);
        ASSERT_EQ(real.report.anchorsFound, reference.anchorsFound);
        // Must stop the test on a mismatch, because the loop indexes both lists by the reference's
        // length.
        ASSERT_EQ(real.report.writes.size(), reference.writes.size());
        for (std::size_t i = 0; i < reference.writes.size(); ++i) {
          EXPECT_EQ(real.report.writes[i].position, reference.writes[i].position);
          EXPECT_EQ(real.report.writes[i].oldWord, reference.writes[i].oldWord);
          EXPECT_EQ(real.report.writes[i].newWord, reference.writes[i].newWord);
        }
        patchedRuns += real.report.writes.empty() ? 0 : 1;
      }
    }
  }
  // The generator must reach the interesting paths, or the comparison proves little.
  EXPECT_GT(patchedRuns, 100);
}

}  // namespace
}  // namespace gau::test
