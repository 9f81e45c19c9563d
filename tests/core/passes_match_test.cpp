// The fast passes with every kernel variant this processor runs, under every option set, on
// generated files, whole and shared out in parts: the same bytes and the same report as the
// passes in plain form, which define them. The fuzzer makes the same comparison on the files
// it finds.
#include <gtest/gtest.h>

#include <ostream>
#include <random>
#include <string>
#include <tuple>

#include "support/generated_file.h"
#include "support/image_run.h"
#include "tintgau/scan/scan_kernels.h"

namespace gau {
// Test names and failure messages show the variant by name.
void PrintTo(const ScanKernels& kernels, std::ostream* os) {
  *os << kernels.name;
}
}  // namespace gau

namespace gau::test {
namespace {

std::vector<std::vector<std::uint8_t>> FilesToCompare() {
  std::mt19937 rng(20261225);
  std::vector<std::vector<std::uint8_t>> files;
  for (int i = 0; i < 300; ++i) {
    files.push_back(GeneratedFile(rng));
    files.push_back(BoundaryFile(rng));
    files.push_back(TrickyFile(rng));
  }
  for (int i = 0; i < 4; ++i) {
    files.push_back(CrowdedFile(rng));
  }
  for (const std::uint8_t background :
       {std::uint8_t{0x00}, std::uint8_t{0x7F}, std::uint8_t{'V'}}) {
    for (const int odd : {0x00, 0x01, 0x7F, 0x80, 0xFF, int{'V'}}) {
      for (std::size_t place = 0; place < 192; ++place) {
        files.push_back(OddByteFile(background, static_cast<std::uint8_t>(odd), place));
      }
    }
  }
  return files;
}

// A kernel variant, and the parts the passes are shared out in (one after the other: where
// the parts run does not change what they find, and threads would only slow the test).
class PassesMatchTest : public ::testing::TestWithParam<std::tuple<ScanKernels, std::size_t>> {};

TEST_P(PassesMatchTest, FastFormLeavesWhatThePlainFormDefines) {
  const auto& [kernels, parts] = GetParam();
  const std::vector<std::vector<std::uint8_t>> files = FilesToCompare();
  int patched = 0;
  for (std::size_t f = 0; f < files.size(); ++f) {
    for (ColorMode color : {ColorMode::Pink, ColorMode::White}) {
      for (DigitsMode digits : {DigitsMode::No, DigitsMode::Yes, DigitsMode::Only}) {
        const TintOptions options = Options(color, digits);
        const ImageRun plain = RunPlain(files[f], options);
        ASSERT_TRUE(RunFast(files[f], options, kernels, {parts, false}) == plain)
            << "file " << f << ", colour " << static_cast<int>(color) << ", digits "
            << static_cast<int>(digits);
        patched += plain.report.matchedWords.empty() ? 0 : 1;
      }
    }
  }
  // The generators must reach the interesting paths, or the comparison proves little.
  EXPECT_GT(patched, 1000);
}

INSTANTIATE_TEST_SUITE_P(EveryVariant, PassesMatchTest,
                         ::testing::Combine(::testing::ValuesIn(AvailableScanKernels().begin(),
                                                                AvailableScanKernels().end()),
                                            ::testing::Values(std::size_t{1}, std::size_t{2},
                                                              std::size_t{3}, std::size_t{8})),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).name) + "_in_" +
                                  std::to_string(std::get<1>(info.param)) + "_parts";
                         });

TEST(PassesInPartsTest, PartsOnThreadsFindWhatOnePartDoes) {
  const std::vector<std::vector<std::uint8_t>> files = FilesToCompare();
  for (std::size_t f = 0; f < files.size(); f += 25) {
    const TintOptions options = Options(ColorMode::Pink, DigitsMode::Yes);
    EXPECT_TRUE(RunFast(files[f], options, BestScanKernels(), {4, true}) ==
                RunPlain(files[f], options))
        << "file " << f;
  }
}

TEST(ScanKernelsTest, PlainFirstAndTheBestLast) {
  const auto variants = AvailableScanKernels();
  ASSERT_FALSE(variants.empty());
  EXPECT_STREQ(variants.front().name, "plain");
  EXPECT_EQ(&BestScanKernels(), &variants.back());
}

}  // namespace
}  // namespace gau::test
