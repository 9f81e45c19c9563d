// The real run against the plain reference run on many generated files and every option
// combination: same bytes, same report.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "support/gau_builder.h"
#include "support/image_run.h"
#include "support/reference_run.h"

namespace gau::test {
namespace {

// A file that mixes real structure with near misses: entries that share keys, elements
// with every kind of flag and colour byte, half terminators, stray marker texts, noise.
std::vector<std::uint8_t> GeneratedFile(std::mt19937& rng) {
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  const std::int16_t keys[] = {0x1234, 0x0100, 0x7FFF, 0x2345};
  const std::int16_t flags[] = {0, 1, 3, 0x7FFF, -1, -1, -2, static_cast<std::int16_t>(0x8000)};
  GauBuilder b;
  b.Gap(static_cast<std::size_t>(pick(40)));
  if (pick(8) != 0) {
    b.Marker();
  }
  const int pieces = pick(60);
  for (int i = 0; i < pieces; ++i) {
    const std::int16_t key = keys[pick(4)];
    switch (pick(10)) {
      case 0:
      case 1:
        b.Entry(key, 0x01000000u + static_cast<std::uint32_t>(pick(0x7F000000)));
        break;
      case 2:
      case 3:
      case 4:
        b.Element(flags[pick(8)], GauBuilder::Keyed(key, static_cast<std::uint16_t>(pick(3))),
                  static_cast<std::uint8_t>(pick(30)), static_cast<std::uint8_t>(pick(3) * 0x20));
        break;
      case 5:
        b.Gap(static_cast<std::size_t>(pick(80)));
        break;
      case 6:
        b.Long(0x00530056).Long(pick(4) == 0 ? 0x0056005F : 0x0056005E);
        break;
      case 7:
        b.Text(pick(2) == 0 ? "Linkage" : "linkage");
        break;
      default:
        for (int k = pick(64); k > 0; --k) {
          b.Gap(1, static_cast<std::uint8_t>(pick(256)));
        }
        break;
    }
  }
  if (pick(3) == 0) {
    // End in the middle of a structure, where reads run past the end of the file.
    std::vector<std::uint8_t> bytes = b.Bytes();
    bytes.resize(bytes.size() - std::min<std::size_t>(bytes.size(), pick(40)));
    return bytes;
  }
  return b.Bytes();
}

TEST(ReferenceMatchTest, GeneratedFilesUnderEveryOptionCombination) {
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
        std::vector<std::uint8_t> expected = bytes;
        const PatchReport reference = ReferenceRun(expected, options);
        const ImageRun real = RunOnImage(bytes, options);
        ASSERT_EQ(real.bytes, expected);
        ASSERT_EQ(real.report.outcome, reference.outcome);
        ASSERT_EQ(real.report.markerPos, reference.markerPos);
        ASSERT_EQ(real.report.entryCount, reference.entryCount);
        ASSERT_EQ(real.report.anchorsFound, reference.anchorsFound);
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
