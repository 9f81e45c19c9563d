// The passes on files built to show one rule each: the plain form, which defines them, and
// every fast variant, which must leave the same bytes and the same report.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "shared/format/byte_order.h"
#include "support/gau_builder.h"
#include "support/image_run.h"

namespace gau::test {
namespace {

constexpr std::int16_t kKey = 0x1234;
constexpr std::int16_t kOtherKey = 0x2345;

const TintOptions kPinkNo = Options(ColorMode::Pink, DigitsMode::No);

// The plain run, after checking that every fast variant agrees with it.
ImageRun CheckedRun(const std::vector<std::uint8_t>& bytes, const TintOptions& options = kPinkNo) {
  ImageRun plain = RunPlain(bytes, options);
  for (const ScanKernels& kernels : AvailableScanKernels()) {
    EXPECT_TRUE(RunFast(bytes, options, kernels) == plain) << kernels.name;
  }
  return plain;
}

// Marker, a first entry, whatever `region` adds, a second entry, then the terminator.
// The gap of 16 in front of the second entry puts the value of an element that ends
// there on the last position that can still give an anchor.
GauBuilder TwoEntryFile(const std::function<void(GauBuilder&)>& region) {
  GauBuilder b;
  b.Gap(16).Marker().Gap(9).Entry(kKey);
  region(b);
  b.Gap(16).Entry(kOtherKey).Gap(80).Terminator().Gap(8);
  return b;
}

std::uint16_t WordAt(const std::vector<std::uint8_t>& bytes, Position p) {
  return LoadU16(&bytes[static_cast<std::size_t>(OffsetOf(p))]);
}

TEST(PassesTest, FileWithoutMarkerIsUnchanged) {
  GauBuilder b;
  b.Gap(40).Text("linkage").Text("LINKAGE").Gap(3).Entry(kKey).Element(3, GauBuilder::Keyed(kKey),
                                                                       6);
  b.Gap(16).Entry(kOtherKey).Text("Linkag");
  const ImageRun run = CheckedRun(b.Bytes());
  EXPECT_EQ(run.report.outcome, ScanOutcome::kNoMarker);
  EXPECT_EQ(run.bytes, b.Bytes());
}

TEST(PassesTest, FirstExactMarkerIsUsed) {
  GauBuilder b;
  b.Gap(5).Text("linkage").Gap(2);
  const Position first = b.Here();
  b.Marker().Gap(3).Marker();
  EXPECT_EQ(CheckedRun(b.Bytes()).report.markerPos, first);
}

TEST(PassesTest, MarkerAtTheVeryEndIsFoundAndEndsTheRunQuietly) {
  GauBuilder b;
  b.Gap(30);
  const Position marker = b.Here();
  b.Marker();
  const ImageRun run = CheckedRun(b.Bytes());
  EXPECT_EQ(run.report.markerPos, marker);
  EXPECT_EQ(run.report.outcome, ScanOutcome::kTooFewEntries);
}

TEST(PassesTest, EntryValuesMustLieBetween0x01000000And0x7FFFFFFF) {
  struct Case {
    std::uint32_t value;
    int entries;
  };
  const Case cases[] = {
      {0x01000000, 1}, {0x7FFFFFFF, 1}, {0x00FFFFFF, 0}, {0x80000000, 0}, {0xFFFFFFFF, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE("first long " + std::to_string(c.value));
    GauBuilder b;
    b.Marker().Long(c.value);
    for (int i = 0; i < 6; ++i) {
      b.Long(0x22334455);
    }
    b.Long(0x12340101).Long(0).Gap(8);
    EXPECT_EQ(CheckedRun(b.Bytes()).report.entryCount, c.entries);
  }
}

TEST(PassesTest, EntryNeedsAZeroLongAfterItsEightValues) {
  GauBuilder b;
  b.Marker();
  for (int i = 0; i < 8; ++i) {
    b.Long(0x22334455);
  }
  b.Long(0x00000100).Gap(8, 0xEE);
  EXPECT_EQ(CheckedRun(b.Bytes()).report.entryCount, 0);
}

TEST(PassesTest, OnlyTheWholeTerminatorEndsTheEntryList) {
  GauBuilder halfTerminator;
  halfTerminator.Marker().Entry(kKey).Long(0x00530056).Long(0x0056005E).Entry(kOtherKey).Gap(4);
  EXPECT_EQ(CheckedRun(halfTerminator.Bytes()).report.entryCount, 2);

  GauBuilder wholeTerminator;
  wholeTerminator.Marker().Entry(kKey).Entry(kKey).Terminator().Entry(kOtherKey).Entry(kKey);
  EXPECT_EQ(CheckedRun(wholeTerminator.Bytes()).report.entryCount, 2);
}

TEST(PassesTest, TerminatorInsideARunOfCandidatesCutsItShort) {
  // The terminator's first long is the sixth of eight candidate values.
  GauBuilder b;
  b.Marker().Entry(kKey);
  for (int i = 0; i < 5; ++i) {
    b.Long(0x22334455);
  }
  b.Terminator().Long(0x12340101).Long(0).Gap(8);
  EXPECT_EQ(CheckedRun(b.Bytes()).report.entryCount, 1);
}

TEST(PassesTest, AnEntryWhoseZeroLongLiesPastTheEndCounts) {
  // Bytes past the end read as zeros: the last entry's zero long is not in the file at all.
  for (std::size_t cut = 0; cut <= 4; ++cut) {
    SCOPED_TRACE("zero long bytes left: " + std::to_string(4 - cut));
    GauBuilder b;
    b.Marker().Entry(kKey).Element(3, GauBuilder::Keyed(kKey), 6).Gap(16).Entry(kOtherKey);
    std::vector<std::uint8_t> bytes = b.Bytes();
    bytes.resize(bytes.size() - cut);
    const ImageRun run = CheckedRun(bytes);
    EXPECT_EQ(run.report.entryCount, 2);
    EXPECT_EQ(run.report.matchedWords.size(), 1u);
  }
}

TEST(PassesTest, OneEntryWritesNothing) {
  GauBuilder b;
  b.Marker().Entry(kKey).Element(3, GauBuilder::Keyed(kKey), 6).Gap(64);
  const ImageRun run = CheckedRun(b.Bytes());
  EXPECT_EQ(run.report.outcome, ScanOutcome::kTooFewEntries);
  EXPECT_EQ(run.bytes, b.Bytes());
}

TEST(PassesTest, TwoEntriesPatchOnlyTheRegionBetweenThem) {
  GauBuilder b;
  b.Gap(16).Marker().Gap(9).Entry(kKey).Element(3, GauBuilder::Keyed(kKey), 6);
  const Position inside = b.lastLightPos;
  b.Gap(16)
      .Entry(kOtherKey)
      .Element(3, GauBuilder::Keyed(kKey), 6)
      .Element(3, GauBuilder::Keyed(kOtherKey), 6);
  b.Gap(64).Terminator();
  const ImageRun run = CheckedRun(b.Bytes());
  ASSERT_EQ(run.report.outcome, ScanOutcome::kPatched);
  ASSERT_EQ(run.report.matchedWords.size(), 1u);
  EXPECT_EQ(run.report.matchedWords.begin()->position, inside);
  std::vector<std::uint8_t> expected = b.Bytes();
  expected[OffsetOf(inside)] = 0x02;
  expected[OffsetOf(inside) + 1] = 0x40;
  EXPECT_EQ(run.bytes, expected);
}

TEST(PassesTest, EveryElementWithTheAnchorValueIsPatched) {
  const std::uint32_t anchor = GauBuilder::Keyed(kKey, 7);
  std::vector<Position> lights;
  const GauBuilder b = TwoEntryFile([&](GauBuilder& r) {
    for (std::uint8_t colour : {5, 9, 0}) {
      r.Element(2, anchor, colour);
      lights.push_back(r.lastLightPos);
    }
    r.Element(2, GauBuilder::Keyed(kKey, 8), 5);  // same key, other value: not the anchor
  });
  const ImageRun run = CheckedRun(b.Bytes());
  EXPECT_EQ(run.report.anchorsFound, 1);
  EXPECT_EQ(WordAt(run.bytes, lights[0]), 0x4001);
  EXPECT_EQ(WordAt(run.bytes, lights[1]), 0x4005);
  EXPECT_EQ(WordAt(run.bytes, lights[2]), 0x4000);
  EXPECT_EQ(run.report.matchedWords.size(), 3u);
}

TEST(PassesTest, ColourByteAbove23IsNeitherAnchorNorPatched) {
  Position tooBright = 0;
  Position anchorLight = 0;
  Position sameAsFirst = 0;
  const GauBuilder b = TwoEntryFile([&](GauBuilder& r) {
    r.Element(3, GauBuilder::Keyed(kKey, 1), 24);
    tooBright = r.lastLightPos;
    r.Element(3, GauBuilder::Keyed(kKey, 2), 5);
    anchorLight = r.lastLightPos;
    r.Element(3, GauBuilder::Keyed(kKey, 1), 5);
    sameAsFirst = r.lastLightPos;
  });
  const ImageRun run = CheckedRun(b.Bytes());
  EXPECT_EQ(WordAt(run.bytes, tooBright), 24);
  EXPECT_EQ(WordAt(run.bytes, anchorLight), 0x4001);
  EXPECT_EQ(WordAt(run.bytes, sameAsFirst), 5);
}

TEST(PassesTest, RegionWithoutAnchorIsUnchanged) {
  const GauBuilder b = TwoEntryFile([](GauBuilder& r) {
    r.Element(0, GauBuilder::Keyed(kKey), 5);       // flag 0: no element
    r.Element(3, GauBuilder::Keyed(kOtherKey), 5);  // other key
  });
  const ImageRun run = CheckedRun(b.Bytes());
  EXPECT_EQ(run.report.outcome, ScanOutcome::kPatched);
  EXPECT_EQ(run.report.anchorsFound, 0);
  EXPECT_EQ(run.bytes, b.Bytes());
}

TEST(PassesTest, DigitsOptionChoosesTheElements) {
  struct Case {
    const char* name;
    DigitsMode mode;
    bool plainPatched, digitPatched;
  };
  const Case cases[] = {{"no", DigitsMode::No, true, false},
                        {"yes", DigitsMode::Yes, true, true},
                        {"only", DigitsMode::Only, false, true}};
  Position plain = 0;
  Position digit = 0;
  Position belowDigit = 0;
  const std::uint32_t anchor = GauBuilder::Keyed(kKey);
  const GauBuilder b = TwoEntryFile([&](GauBuilder& r) {
    r.Element(3, anchor, 6);
    plain = r.lastLightPos;
    r.Element(kDigitFlag, anchor, 6);
    digit = r.lastLightPos;
    r.Element(-2, anchor, 6);
    belowDigit = r.lastLightPos;
  });
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ImageRun run = CheckedRun(b.Bytes(), Options(ColorMode::Pink, c.mode));
    EXPECT_EQ(WordAt(run.bytes, plain), c.plainPatched ? 0x4002 : 6);
    EXPECT_EQ(WordAt(run.bytes, digit), c.digitPatched ? 0x4002 : 6);
    EXPECT_EQ(WordAt(run.bytes, belowDigit), 6);
  }
}

TEST(PassesTest, AWrittenWordIsSeenByThePositionsAfterIt) {
  // White turns the first element's lighting word 0x4005 into 0x0005. Together with the key
  // stored right after it, that word becomes a value equal to the anchor, so a second element
  // appears 16 bytes after the first: only a run that reads its own writes patches it.
  const std::uint32_t anchor = GauBuilder::Keyed(kKey, 0x0005);
  Position second = 0;
  const GauBuilder b = TwoEntryFile([&](GauBuilder& r) {
    r.Word(3).Gap(14).Word(3).Gap(10);  // flags of the first and of the second element
    r.Long(anchor).Long(0).Gap(8);
    r.Gap(1, 5).Gap(1, 0x40).Word(static_cast<std::uint16_t>(kKey));  // lighting word, key
    r.Long(0).Gap(8);
    second = r.Here();
    r.Gap(1, 2).Gap(1, 0x40).Gap(2);  // the second element's lighting word
  });
  const ImageRun run = CheckedRun(b.Bytes(), Options(ColorMode::White, DigitsMode::No));
  ASSERT_EQ(run.report.matchedWords.size(), 2u);
  EXPECT_EQ(WordAt(run.bytes, second), 0x0006);
}

TEST(PassesTest, AWrittenWordIsSeenByEveryValueItBecomesPartOf) {
  // A second element's value starts `d` bytes after the first one's, so that the first one's
  // new lighting word makes up part of it: only then does the value equal the anchor, and the
  // second element is patched too. White turns 0x4002 into 0x0006, pink 0x0006 into 0x4002;
  // each d takes the colour whose word also leaves an entry key and a zero long where the
  // second element needs them.
  const struct {
    int d;
    ColorMode color;
  } cases[] = {{13, ColorMode::White},
               {14, ColorMode::Pink},
               {15, ColorMode::Pink},
               {16, ColorMode::White},
               {17, ColorMode::Pink}};
  for (const auto& c : cases) {
    SCOPED_TRACE("second value " + std::to_string(c.d) + " bytes after the first");
    const bool white = c.color == ColorMode::White;
    const std::uint16_t oldWord = white ? 0x4002 : 0x0006;
    const std::uint16_t newWord = white ? 0x0006 : 0x4002;
    constexpr int kFirst = 32;  // the first element's value, into the region's bytes
    const int second = kFirst + c.d;
    // The anchor's bytes, low first, with the new word's bytes where they fall into it.
    std::uint8_t anchor[4] = {0x42, 0x00, 0x12, 0x07};
    for (int k = 0; k < 4; ++k) {
      const int at = second + k - (kFirst + 16);
      if (at == 0 || at == 1) {
        anchor[k] = static_cast<std::uint8_t>(newWord >> (8 * at));
      }
    }
    std::vector<std::uint8_t> r(96, 0);
    StoreWord(&r[kFirst - 28], 3);  // the first element's flag
    std::copy(anchor, anchor + 4, r.begin() + kFirst);
    StoreWord(&r[kFirst + 16], oldWord);
    StoreWord(&r[second - 28], 0x0101);  // the second element's flag
    for (int k = 0; k < 4; ++k) {
      if (second + k != kFirst + 16 && second + k != kFirst + 17) {
        r[second + k] = anchor[k];
      }
    }
    StoreWord(&r[second + 16], 0x4009);
    GauBuilder b;
    b.Gap(16).Marker().Gap(9).Entry(static_cast<std::int16_t>(LoadU16(anchor + 2)));
    const Position region = b.Here();
    b.Text({reinterpret_cast<const char*>(r.data()), r.size()});
    b.Gap(16).Entry(kOtherKey).Gap(80).Terminator().Gap(8);
    const ImageRun run = CheckedRun(b.Bytes(), Options(c.color, DigitsMode::No));
    ASSERT_EQ(run.report.matchedWords.size(), 2u);
    EXPECT_EQ(WordAt(run.bytes, region + kFirst + 16), newWord);
    EXPECT_EQ(WordAt(run.bytes, region + second + 16), white ? 0x0009 : 0x4005);
  }
}

TEST(PassesTest, AWordWrittenOnlyThroughAnEarlierOneMakesTheNextValueToo) {
  // A chain: white turns each element's lighting word 0x4002 into 0x0006, whose low byte
  // completes the value of an element 13 bytes on (and whose zero high byte its zero long).
  // The second element is there only after the first is patched, the third only after the
  // second: a word written while the positions after an earlier one are tested afresh must
  // have the positions after it tested too.
  const std::uint8_t anchor[4] = {0x42, 0x00, 0x12, 0x06};  // the new word's low byte last
  constexpr int kFirst = 32;  // the first element's value, into the region's bytes
  std::vector<std::uint8_t> r(112, 0);
  for (int e = 0; e < 3; ++e) {
    const int v = kFirst + 13 * e;
    StoreWord(&r[v - 28], e == 0 ? 3 : 0x0101);    // flag
    std::copy(anchor, anchor + 3, r.begin() + v);  // the value but its last byte
    StoreWord(&r[v + 16], 0x4002);                 // lighting word
  }
  r[kFirst + 3] = anchor[3];  // only the first value is whole before the run
  GauBuilder b;
  b.Gap(16).Marker().Gap(9).Entry(static_cast<std::int16_t>(LoadU16(anchor + 2)));
  const Position region = b.Here();
  b.Text({reinterpret_cast<const char*>(r.data()), r.size()});
  b.Gap(16).Entry(kOtherKey).Gap(80).Terminator().Gap(8);
  const ImageRun run = CheckedRun(b.Bytes(), Options(ColorMode::White, DigitsMode::No));
  ASSERT_EQ(run.report.matchedWords.size(), 3u);
  for (int e = 0; e < 3; ++e) {
    EXPECT_EQ(WordAt(run.bytes, region + kFirst + 13 * e + 16), 0x0006) << "element " << e;
  }
}

// Colour byte (and high byte) of one element after each of several runs in a row.
std::vector<std::uint16_t> RepeatedRuns(std::uint8_t colour, const TintOptions& options, int runs) {
  Position light = 0;
  const GauBuilder b = TwoEntryFile([&](GauBuilder& r) {
    r.Element(3, GauBuilder::Keyed(kKey), colour);
    light = r.lastLightPos;
  });
  std::vector<std::uint8_t> bytes = b.Bytes();
  std::vector<std::uint16_t> words;
  for (int i = 0; i < runs; ++i) {
    bytes = CheckedRun(bytes, options).bytes;
    words.push_back(WordAt(bytes, light));
  }
  return words;
}

TEST(PassesTest, RepeatedRunsRepeatTheArithmetic) {
  EXPECT_EQ(RepeatedRuns(20, kPinkNo, 6),
            (std::vector<std::uint16_t>{0x4010, 0x400C, 0x4008, 0x4004, 0x4000, 0x4000}));
  const TintOptions white = Options(ColorMode::White, DigitsMode::No);
  EXPECT_EQ(RepeatedRuns(2, white, 2), (std::vector<std::uint16_t>{0x0006, 0x0006}));
}

TEST(PassesTest, RegionEndsSixtyFourBeforeTheNextEntry) {
  // The anchor comes from an early element; a second element with that value lies at the
  // region's last position, or one past it.
  for (int past : {0, 1}) {
    SCOPED_TRACE("one past the end: " + std::to_string(past));
    const std::uint32_t anchor = GauBuilder::Keyed(kKey);
    GauBuilder b;
    b.Marker().Entry(kKey).Element(3, anchor, 9).Element(3, anchor, 9);
    const Position value = b.lastValuePos;
    const Position light = b.lastLightPos;
    const Position nextEntry = value + 64 - past;
    // An entry's position is 30 bytes into it.
    b.Gap(static_cast<std::size_t>(nextEntry - 30 - b.Here())).Entry(kOtherKey).Gap(40);
    ASSERT_EQ(b.lastEntryPos, nextEntry);
    const ImageRun run = CheckedRun(b.Bytes());
    EXPECT_EQ(WordAt(run.bytes, light), past == 0 ? 0x4005 : 9);
  }
}

// Marker, then `entries` entries back to back (their regions are empty) except for one
// element in the region of entry `patchedRegion`.
std::vector<std::uint8_t> ManyEntries(int entries, int patchedRegion, Position& light) {
  GauBuilder b;
  b.Marker();
  for (int i = 0; i < entries; ++i) {
    b.Entry(kKey);
    if (i == patchedRegion) {
      b.Element(3, GauBuilder::Keyed(kKey), 9).Gap(16);
      light = b.lastLightPos;
    }
  }
  b.Terminator();
  return b.Bytes();
}

TEST(PassesTest, TableHolds1001Entries) {
  Position light = 0;
  const ImageRun full = CheckedRun(ManyEntries(1001, 999, light));
  EXPECT_EQ(full.report.outcome, ScanOutcome::kPatched);
  EXPECT_EQ(full.report.entryCount, 1001);
  EXPECT_EQ(WordAt(full.bytes, light), 0x4005);

  const std::vector<std::uint8_t> tooMany = ManyEntries(1002, 0, light);
  const ImageRun refused = CheckedRun(tooMany);
  EXPECT_EQ(refused.report.outcome, ScanOutcome::kTableFull);
  EXPECT_TRUE(refused.report.matchedWords.empty());
  EXPECT_EQ(refused.bytes, tooMany);
}

}  // namespace
}  // namespace gau::test
