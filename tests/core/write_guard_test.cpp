// The write guard on gauge DLLs of the real shape: every lighting word written, nothing
// outside the gauges' data, and each place a word is kept out of named; files that are no
// well-formed PE image keep what the passes give.
#include "tintgau/rules/write_guard.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>

#include "shared/format/byte_order.h"
#include "shared/samples/sample_gauge.h"
#include "support/image_run.h"

namespace gau::test {
namespace {

const TintOptions kPinkYes = Options(ColorMode::Pink, DigitsMode::Yes);

// Where the sample builder puts the headers (PE/COFF offsets from e_lfanew = 0x80).
constexpr std::size_t kOptional = 0x80 + 24;
constexpr std::size_t kDirectories = kOptional + 96;
constexpr std::size_t kSectionTable = kOptional + 0xE0;

// The section header of the section named `name`.
std::size_t SectionHeader(const std::vector<std::uint8_t>& b, std::string_view name) {
  for (std::size_t h = kSectionTable; h + 40 <= 0x400; h += 40) {
    if (std::string_view(reinterpret_cast<const char*>(&b[h]), name.size()) == name) {
      return h;
    }
  }
  ADD_FAILURE() << "no section " << name;
  return kSectionTable;
}

// The plain run, after checking that every fast variant agrees with it.
ImageRun CheckedRun(const std::vector<std::uint8_t>& bytes, const TintOptions& options) {
  ImageRun plain = RunPlain(bytes, options);
  for (const ScanKernels& kernels : AvailableScanKernels()) {
    for (const std::size_t parts : {std::size_t{1}, std::size_t{3}}) {
      EXPECT_TRUE(RunFast(bytes, options, kernels, {parts, false}) == plain)
          << kernels.name << " in " << parts << " parts";
    }
  }
  return plain;
}

std::multiset<WordPlace> PlacesOf(const ScanReport& r) {
  std::multiset<WordPlace> places;
  for (const LeftAloneWord& w : r.leftAlone) {
    places.insert(w.place);
  }
  return places;
}

TEST(WriteGuardTest, OnRealShapedGaugesEveryLightingWordIsWrittenAndNothingElse) {
  const struct {
    const char* name;
    GaugeShape shape;
    ScanOutcome outcome;
    bool pixelsMatch;  // the passes find words to change in the bitmaps
  } cases[] = {
      {"kit order", {.seed = 5}, ScanOutcome::kPatched, true},
      {"kit order, a callback for an anchor",
       {.seed = 5, .callbackAnchor = true},
       ScanOutcome::kPatched,
       true},
      {"data before the exports",
       {.seed = 6, .layout = GaugeLayout::kDataFirst},
       ScanOutcome::kAllLeftAlone,
       true},
      {"kit order, no bitmaps", {.seed = 7, .bitmaps = false}, ScanOutcome::kPatched, false},
      {"data before the exports, no bitmaps",
       {.seed = 8, .layout = GaugeLayout::kDataFirst, .bitmaps = false},
       ScanOutcome::kTooFewEntries,
       false},
      // 1719 entries, nearly all in the pixels: they take no slot of the table.
      {"one large bitmap",
       {.seed = 9,
        .gauges = 2,
        .bitmaps = false,
        .largeBitmapWidth = 640,
        .largeBitmapHeight = 480},
       ScanOutcome::kPatched,
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    GaugeMap map;
    const std::vector<std::uint8_t> bytes = BuildSampleGauge(c.shape, map);
    ASSERT_TRUE(WriteGuard(bytes).active());
    const ImageRun run = CheckedRun(bytes, kPinkYes);
    EXPECT_EQ(run.report.outcome, c.outcome);
    const std::set<std::int64_t> lighting(map.lightingWords.begin(), map.lightingWords.end());
    for (const WordWrite& w : run.report.matchedWords) {
      EXPECT_TRUE(lighting.contains(OffsetOf(w.position))) << "position " << w.position;
    }
    // No lighting word is left alone.
    for (const LeftAloneWord& w : run.report.leftAlone) {
      EXPECT_FALSE(lighting.contains(OffsetOf(w.position))) << "position " << w.position;
    }
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      if (static_cast<std::int64_t>(i) < map.dataBegin ||
          static_cast<std::int64_t>(i) >= map.dataEnd) {
        ASSERT_EQ(run.bytes[i], bytes[i]) << "offset " << i;
      }
    }
    EXPECT_EQ(PlacesOf(run.report).count(WordPlace::kResources) > 0, c.pixelsMatch);
    if (c.outcome == ScanOutcome::kAllLeftAlone) {
      EXPECT_EQ(run.bytes, bytes);
    }
  }
}

TEST(WriteGuardTest, AGaugeWithMoreHeadersThanTheTableHoldsIsRefused) {
  // 1002 gauge headers in .data, each an entry that takes a slot.
  const std::vector<std::uint8_t> bytes =
      BuildSampleGauge({.seed = 3, .gauges = 1002, .elementsPerGauge = 1, .bitmaps = false});
  const ImageRun run = CheckedRun(bytes, kPinkYes);
  EXPECT_EQ(run.report.outcome, ScanOutcome::kTableFull);
  EXPECT_EQ(run.bytes, bytes);
}

// A gauge with one part of its headers changed, and where its words then lie.
TEST(WriteGuardTest, EachPlaceAWordIsKeptOutOfIsNamed) {
  GaugeMap map;
  const std::vector<std::uint8_t> gauge = BuildSampleGauge({.seed = 7, .bitmaps = false}, map);
  const std::size_t data = SectionHeader(gauge, ".data");
  const std::uint32_t dataRva = LoadU32(&gauge[data + 12]);
  const std::uint32_t dataSize = LoadU32(&gauge[data + 8]);
  const auto withLong = [&](std::size_t at, std::uint32_t v) {
    std::vector<std::uint8_t> b = gauge;
    StoreLong(&b[at], v);
    return b;
  };
  // The relocation that fixes the lighting word's page, moved onto the first lighting word.
  std::vector<std::uint8_t> relocated = gauge;
  const std::int64_t first = map.lightingWords.front();
  const std::uint32_t firstRva = dataRva + static_cast<std::uint32_t>(first - map.dataBegin);
  const std::size_t reloc = LoadU32(&gauge[SectionHeader(gauge, ".reloc") + 20]);
  for (std::size_t block = reloc; LoadU32(&relocated[block + 4]) != 0;
       block += LoadU32(&relocated[block + 4])) {
    if (LoadU32(&relocated[block]) == (firstRva & ~0xFFFu)) {
      StoreWord(&relocated[block + 8], static_cast<std::uint16_t>(0x3000 | (firstRva & 0xFFF)));
      break;
    }
  }
  const struct {
    const char* name;
    std::vector<std::uint8_t> bytes;
    WordPlace place;  // of the first lighting word
  } cases[] = {
      {"as built", gauge, WordPlace::kData},
      {".data is code", withLong(data + 36, LoadU32(&gauge[data + 36]) | 0x20000000u),
       WordPlace::kCode},
      {"the headers reach over .data", withLong(kOptional + 60, 0x8000), WordPlace::kHeaders},
      {"the import address table names .data",
       [&] {
         std::vector<std::uint8_t> b = withLong(kDirectories + 8 * 12, dataRva);
         StoreLong(&b[kDirectories + 8 * 12 + 4], dataSize);
         return b;
       }(),
       WordPlace::kImportTable},
      {"the debug directory names .data",
       [&] {
         std::vector<std::uint8_t> b = withLong(kDirectories + 8 * 6, dataRva);
         StoreLong(&b[kDirectories + 8 * 6 + 4], dataSize);
         return b;
       }(),
       WordPlace::kOtherTables},
      {"a relocation covers it", relocated, WordPlace::kRelocations},
      {".data's size ends before it",
       withLong(data + 8, static_cast<std::uint32_t>(first - map.dataBegin)),
       WordPlace::kOutsideSections},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(WriteGuard(c.bytes).active());
    EXPECT_EQ(WriteGuard(c.bytes).PlaceOf(PositionOf(first)), c.place);
    const ImageRun run = CheckedRun(c.bytes, kPinkYes);
    if (c.place != WordPlace::kData) {
      EXPECT_EQ(run.bytes[static_cast<std::size_t>(first) + 1],
                c.bytes[static_cast<std::size_t>(first) + 1]);
      EXPECT_TRUE(std::any_of(run.report.leftAlone.begin(), run.report.leftAlone.end(),
                              [&](const LeftAloneWord& w) { return w.place == c.place; }));
    }
  }
}

TEST(WriteGuardTest, ResourcesAreFoundThroughTheirTreeAndCallbacksThroughTheRelocations) {
  GaugeMap map;
  const std::vector<std::uint8_t> gauge =
      BuildSampleGauge({.seed = 5, .callbackAnchor = true}, map);
  const ImageRun whole = CheckedRun(gauge, kPinkYes);
  const auto places = PlacesOf(whole.report);
  EXPECT_GT(places.count(WordPlace::kResources), 0u);
  EXPECT_GT(places.count(WordPlace::kNotBesidePointer), 0u);

  // The resource directory cut to its root: the bitmaps are still found from the tree.
  std::vector<std::uint8_t> rootOnly = gauge;
  StoreLong(&rootOnly[kDirectories + 8 * 2 + 4], 16);
  EXPECT_EQ(PlacesOf(CheckedRun(rootOnly, kPinkYes).report).count(WordPlace::kResources),
            places.count(WordPlace::kResources));

  // Without relocations the elements' values cannot be told from code pointers, and are not
  // asked about.
  std::vector<std::uint8_t> noRelocations = gauge;
  StoreLong(&noRelocations[kDirectories + 8 * 5 + 4], 0);
  const ImageRun bare = CheckedRun(noRelocations, kPinkYes);
  EXPECT_EQ(PlacesOf(bare.report).count(WordPlace::kNotBesidePointer), 0u);
  EXPECT_EQ(bare.report.matchedWords.size(),
            whole.report.matchedWords.size() + places.count(WordPlace::kNotBesidePointer));
}

TEST(WriteGuardTest, AFileThatIsNoWellFormedPeImageHasNoGuard) {
  const std::vector<std::uint8_t> gauge = BuildSampleGauge({.seed = 6});
  const auto changed = [&](std::size_t at, std::uint32_t v) {
    std::vector<std::uint8_t> b = gauge;
    StoreLong(&b[at], v);
    return b;
  };
  const struct {
    const char* name;
    std::vector<std::uint8_t> bytes;
  } cases[] = {
      {"e_lfanew past the end", changed(0x3C, static_cast<std::uint32_t>(gauge.size()))},
      {"no PE signature", changed(0x80, 0x00004551)},
      {"a PE32+ optional header", changed(kOptional, 0x0006020B)},
      {"a section table past the end", changed(0x80 + 4, 0x7FFF014C)},
      {"more sections than Windows loads", changed(0x80 + 4, 0x0061014C)},
      {"no MZ", changed(0, 0x00905A4E)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(WriteGuard(c.bytes).active());
    const ImageRun run = CheckedRun(c.bytes, kPinkYes);
    EXPECT_TRUE(run.report.leftAlone.empty());
    EXPECT_EQ(run.report.outcome, ScanOutcome::kPatched);  // the pixels' words are written
    EXPECT_NE(run.bytes, c.bytes);
  }
}

}  // namespace
}  // namespace gau::test
