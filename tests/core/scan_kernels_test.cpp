// Every kernel variant this processor runs against the plain one, and the plain one against
// the tests written out position by position, so that a wrong vector path cannot hide behind
// the choice of the fastest variant.
#include <gtest/gtest.h>

#include <ostream>
#include <random>
#include <string>

#include "support/gau_builder.h"
#include "support/reference_run.h"
#include "tintgau/scan/patch_scan.h"
#include "tintgau/scan/scan_kernels.h"

namespace gau {
// Test names and failure messages show the variant by name.
void PrintTo(const ScanKernels& kernels, std::ostream* os) {
  *os << kernels.name;
}
}  // namespace gau

namespace gau::test {
namespace {

// The tests as the passes state them, for the position at b[i].
bool EntryAt(const std::vector<std::uint8_t>& b, std::size_t i) {
  for (std::size_t k = 0; k < 32; k += 4) {
    if (b[i + k + 3] < 1 || b[i + k + 3] > 127) {
      return false;
    }
  }
  return b[i + 32] == 0 && b[i + 33] == 0 && b[i + 34] == 0 && b[i + 35] == 0;
}

bool TerminatorCandidateAt(const std::vector<std::uint8_t>& b, std::size_t i) {
  return b[i] == 'V' && b[i + 1] == 0 && b[i + 3] == 0 && b[i + 5] == 0 && b[i + 6] == 'V' &&
         b[i + 7] == 0;
}

// Bytes drawn mostly from the few values the tests look for, so that every test holds
// often and fails in every way, with whole entries and terminators stamped across the
// boundaries of 64-position groups.
std::vector<std::uint8_t> TrickyBytes(std::mt19937& rng, std::size_t n) {
  const std::uint8_t common[] = {0, 0, 0, 1, 0x7F, 0x80, 0xFF, 'V', 'S', '_', 0x12, 0x34};
  std::vector<std::uint8_t> b(n);
  for (auto& v : b) {
    v = rng() % 4 == 0 ? static_cast<std::uint8_t>(rng()) : common[rng() % sizeof common];
  }
  const std::size_t stamps[] = {0, 1, 27, 28, 29, 31, 32, 33, 60, 61, 63, 64, 65, 92, 127, 128};
  for (int k = 0; k < 6 && n > 200; ++k) {
    const std::size_t at = (64 * (rng() % (n / 64 - 2)) + stamps[rng() % 16]) % (n - 40);
    if (rng() % 2 == 0) {
      for (std::size_t i = 0; i < 32; i += 4) {
        b[at + i + 3] = static_cast<std::uint8_t>(1 + rng() % 127);
      }
      std::fill_n(b.begin() + static_cast<std::ptrdiff_t>(at + 32), 4, std::uint8_t{0});
    } else {
      const char text[] = {'V', 0, 'S', 0, '_', 0, 'V', 0};
      std::copy(text, text + 8, b.begin() + static_cast<std::ptrdiff_t>(at));
    }
  }
  return b;
}

class ScanKernelsTest : public ::testing::TestWithParam<ScanKernels> {};

TEST(ScanKernelsListTest, PlainFirstAndTheBestIsListed) {
  const auto kernels = AvailableScanKernels();
  ASSERT_FALSE(kernels.empty());
  EXPECT_EQ(std::string(kernels.front().name), "plain");
  EXPECT_EQ(std::string(BestScanKernels().name), std::string(kernels.back().name));
#if defined(__x86_64__)
  EXPECT_GE(kernels.size(), 2u) << "every x86-64 processor has SSE2";
#endif
}

TEST(ScanKernelsPlainTest, MasksFollowThePositionByPositionTests) {
  const ScanKernels& plain = AvailableScanKernels().front();
  std::mt19937 rng(7);
  for (int round = 0; round < 200; ++round) {
    const std::size_t words = 1 + rng() % 5;
    const std::vector<std::uint8_t> b = TrickyBytes(rng, 64 * words + 64);
    std::vector<std::uint64_t> entry(words), terminator(words), word(words), longs(words);
    plain.entryMasks(b.data(), words, entry.data(), terminator.data());
    const auto w16 = static_cast<std::uint16_t>(b[rng() % 64] | (b[rng() % 64] << 8));
    const std::uint32_t w32 = LoadU32(&b[rng() % 64]);
    plain.wordMasks(b.data(), words, w16, word.data());
    plain.longMasks(b.data(), words, w32, longs.data());
    for (std::size_t i = 0; i < 64 * words; ++i) {
      SCOPED_TRACE("round " + std::to_string(round) + ", position " + std::to_string(i));
      const auto has = [&](const std::vector<std::uint64_t>& m) {
        return ((m[i / 64] >> (i % 64)) & 1) == 1;
      };
      EXPECT_EQ(has(entry), EntryAt(b, i));
      EXPECT_EQ(has(terminator), TerminatorCandidateAt(b, i));
      EXPECT_EQ(has(word), b[i] == (w16 & 0xFF) && b[i + 1] == (w16 >> 8));
      EXPECT_EQ(has(longs), LoadU32(&b[i]) == w32);
    }
  }
}

TEST_P(ScanKernelsTest, SameMasksAsThePlainKernel) {
  const ScanKernels& plain = AvailableScanKernels().front();
  const ScanKernels& tried = GetParam();
  std::mt19937 rng(11);
  for (int round = 0; round < 500; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const std::size_t words = 1 + rng() % 9;
    // Start off any alignment, as regions do.
    const std::size_t skew = rng() % 64;
    const std::vector<std::uint8_t> all = TrickyBytes(rng, 64 * words + 64 + skew);
    const std::uint8_t* b = all.data() + skew;
    std::vector<std::uint64_t> e1(words), t1(words), e2(words), t2(words);
    plain.entryMasks(b, words, e1.data(), t1.data());
    tried.entryMasks(b, words, e2.data(), t2.data());
    EXPECT_EQ(e1, e2);
    EXPECT_EQ(t1, t2);
    // Values taken from the bytes, so that they match somewhere.
    const std::size_t from = rng() % (64 * words);
    const std::uint16_t w16 = LoadU16(b + from);
    const std::uint32_t w32 = LoadU32(b + from);
    std::vector<std::uint64_t> m1(words), m2(words);
    plain.wordMasks(b, words, w16, m1.data());
    tried.wordMasks(b, words, w16, m2.data());
    EXPECT_EQ(m1, m2);
    EXPECT_NE(m1[from / 64] & (std::uint64_t{1} << (from % 64)), 0u);
    plain.longMasks(b, words, w32, m1.data());
    tried.longMasks(b, words, w32, m2.data());
    EXPECT_EQ(m1, m2);
    EXPECT_NE(m1[from / 64] & (std::uint64_t{1} << (from % 64)), 0u);
  }
}

TEST_P(ScanKernelsTest, ByteValuesAtEveryPlaceOfAGroup) {
  // One odd byte moved through every place of a zero or all-0x7F background, where the
  // carry from one 64-bit word to the next decides the answer.
  const ScanKernels& plain = AvailableScanKernels().front();
  const ScanKernels& tried = GetParam();
  const std::uint8_t backgrounds[] = {0x00, 0x7F, 'V'};
  const std::uint8_t odd[] = {0x00, 0x01, 0x7F, 0x80, 0xFF, 'V'};
  for (std::uint8_t bg : backgrounds) {
    for (std::uint8_t v : odd) {
      for (std::size_t at = 0; at < 192; ++at) {
        std::vector<std::uint8_t> b(192, bg);
        b[at] = v;
        std::uint64_t e1[2], t1[2], e2[2], t2[2];
        plain.entryMasks(b.data(), 2, e1, t1);
        tried.entryMasks(b.data(), 2, e2, t2);
        ASSERT_TRUE(e1[0] == e2[0] && e1[1] == e2[1] && t1[0] == t2[0] && t1[1] == t2[1])
            << "background " << int(bg) << ", byte " << int(v) << " at " << at;
      }
    }
  }
}

// Whole runs with each variant against the reference run, on files whose entries, elements
// and ends fall at every distance from a group boundary and from the end of the file.
std::vector<std::uint8_t> BoundaryFile(std::mt19937& rng) {
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  const std::int16_t key = 0x1234;
  GauBuilder b;
  b.Gap(static_cast<std::size_t>(pick(70))).Marker().Gap(static_cast<std::size_t>(pick(70)));
  const int entries = 1 + pick(5);
  for (int e = 0; e < entries; ++e) {
    b.Entry(key, 0x01000000u + static_cast<std::uint32_t>(pick(0x7F000000)));
    b.Gap(static_cast<std::size_t>(pick(64)));
    for (int k = pick(6); k > 0; --k) {
      b.Element(static_cast<std::int16_t>(pick(3) - 1), GauBuilder::Keyed(key, 0x42),
                static_cast<std::uint8_t>(pick(26)));
      b.Gap(static_cast<std::size_t>(pick(3)));
    }
  }
  if (pick(3) == 0) {
    b.Terminator();
  }
  std::vector<std::uint8_t> bytes = b.Bytes();
  // Cut anywhere in the last 100 bytes, so that entries sit right at the end.
  bytes.resize(bytes.size() - std::min<std::size_t>(bytes.size(), pick(100)));
  return bytes;
}

TEST_P(ScanKernelsTest, WholeRunsMatchTheReferenceRun) {
  std::mt19937 rng(2024);
  TintOptions options;
  int patched = 0;
  for (int round = 0; round < 600; ++round) {
    std::vector<std::uint8_t> bytes = round % 2 == 0 ? BoundaryFile(rng) : [&] {
      std::vector<std::uint8_t> t = TrickyBytes(rng, 64 + rng() % 400);
      const char marker[] = "Linkage";
      std::copy(marker, marker + 7, t.begin() + static_cast<std::ptrdiff_t>(rng() % 50));
      return t;
    }();
    options.NextColor();
    if (round % 3 == 0) {
      options.NextDigits();
    }
    std::vector<std::uint8_t> image(bytes);
    image.resize(bytes.size() + kScanPadding, 0);
    const PatchReport real =
        PatchImage(image, static_cast<std::int32_t>(bytes.size()), options, GetParam());
    std::vector<std::uint8_t> original = bytes;
    const PatchReport reference = ReferenceRun(bytes, options);
    // The words laid over the unpatched bytes give the patched bytes, from any position.
    std::vector<std::uint8_t> laid(bytes.size() + 8);
    const auto from = static_cast<Position>(1 + rng() % 4);
    original.resize(original.size() + kScanPadding, 0);
    CopyPatched(original, real.writes, from, laid);
    for (std::size_t i = 0; i < laid.size(); ++i) {
      const std::size_t at = i + static_cast<std::size_t>(from - 1);
      ASSERT_EQ(laid[i], at < bytes.size() ? bytes[at] : 0) << "round " << round << ", " << at;
    }
    image.resize(bytes.size());
    ASSERT_EQ(image, bytes) << "round " << round;
    ASSERT_EQ(real.outcome, reference.outcome) << "round " << round;
    ASSERT_EQ(real.entryCount, reference.entryCount) << "round " << round;
    ASSERT_EQ(real.anchorsFound, reference.anchorsFound) << "round " << round;
    ASSERT_EQ(real.writes.size(), reference.writes.size()) << "round " << round;
    for (std::size_t i = 0; i < real.writes.size(); ++i) {
      ASSERT_EQ(real.writes[i].position, reference.writes[i].position) << "round " << round;
      ASSERT_EQ(real.writes[i].oldWord, reference.writes[i].oldWord) << "round " << round;
      ASSERT_EQ(real.writes[i].newWord, reference.writes[i].newWord) << "round " << round;
    }
    patched += real.writes.empty() ? 0 : 1;
  }
  // The files are built to be patched often; a generator that stopped doing so would make
  // this test prove little.
  EXPECT_GT(patched, 100);
}

INSTANTIATE_TEST_SUITE_P(EveryVariant, ScanKernelsTest,
                         ::testing::ValuesIn(AvailableScanKernels().begin(),
                                             AvailableScanKernels().end()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace gau::test
