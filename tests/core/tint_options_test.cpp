// The tint options: their cycles, which flags they accept and the word each patches in.
#include "tintgau/rules/tint_options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace gau {
namespace {

// The other tests count their steps from this default state, so a changed default would shift
// their expected cycles.
TEST(TintOptionsTest, StartsPinkWithoutDigits) {
  const TintOptions options;
  EXPECT_EQ(options.ColorLabel(), "Pink");
  EXPECT_EQ(options.DigitsLabel(), "NO");
  EXPECT_EQ(options.minFlag, 0);
}

TEST(TintOptionsTest, ColorCyclesPinkWhitePink) {
  TintOptions options;
  options.NextColor();
  EXPECT_EQ(options.ColorLabel(), "White");
  EXPECT_EQ(options.colorMode, ColorMode::White);
  options.NextColor();
  EXPECT_EQ(options.ColorLabel(), "Pink");
}

// The cycle starts from NO, so the first step gives YES. YES and ONLY share the minimum -1, which
// means that minFlag alone cannot tell them apart.
TEST(TintOptionsTest, DigitsCycleKeepsMinFlagInStep) {
  struct Step {
    const char* label;
    DigitsMode mode;
    std::int16_t minFlag;
  };
  const std::vector<Step> cycle = {
      {"YES", DigitsMode::Yes, -1}, {"ONLY", DigitsMode::Only, -1}, {"NO", DigitsMode::No, 0}};
  TintOptions options;
  for (const Step& step : cycle) {
    options.NextDigits();
    SCOPED_TRACE(step.label);
    EXPECT_EQ(options.DigitsLabel(), step.label);
    EXPECT_EQ(options.digitsMode, step.mode);
    EXPECT_EQ(options.minFlag, step.minFlag);
  }
}

// Comparing whole objects catches a SetDigits that changes the mode but leaves minFlag behind.
TEST(TintOptionsTest, SetDigitsKeepsMinFlagInStepAsTheCycleDoes) {
  for (const OptionValue<DigitsMode>& row : kDigitsValues) {
    SCOPED_TRACE(std::string(row.name));
    TintOptions set;
    set.SetDigits(row.value);
    TintOptions stepped;
    // For the default mode this loop makes no step, so the row for NO compares SetDigits with
    // untouched options.
    while (stepped.digitsMode != row.value) {
      stepped.NextDigits();
    }
    EXPECT_EQ(set, stepped);
    EXPECT_EQ(set.DigitsLabel(), row.label);
  }
}

TEST(TintOptionsTest, ThePinkMarkIsTheHighByteOfAPinkRunsWord) {
  struct Case {
    std::uint16_t word;
    bool marked;
  };
  // The whole high byte must equal 0x40. Testing that one bit would not do: 0xC000 and 0x4100 both
  // have it set and are not marked.
  const Case cases[] = {{0x4000, true},  {0x4013, true},  {0x40FF, true}, {0x0004, false},
                        {0x4100, false}, {0x3FFF, false}, {0xC000, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.word));
    EXPECT_EQ(HasPinkMark(c.word), c.marked);
  }
  TintOptions pink;
  for (std::uint8_t colour = 0; colour <= 23; ++colour) {
    EXPECT_TRUE(HasPinkMark(pink.PatchWord(colour)));
  }
}

// The mode is reached through NextDigits, so the flag table below runs with the minFlag that the
// cycle leaves.
TintOptions WithDigits(DigitsMode mode) {
  TintOptions options;
  while (options.digitsMode != mode) {
    options.NextDigits();
  }
  return options;
}

TEST(TintOptionsTest, AcceptsFlagTable) {
  struct Case {
    std::int16_t flag;
    bool no, yes, only;
  };
  // NO takes the positive flags, YES adds -1, and ONLY takes -1 but none of the positive ones.
  // Flags below -1 are refused in all three modes, down to the lowest 16-bit value.
  const Case cases[] = {
      {-1, false, true, true},    {5, true, true, false},    {1, true, true, false},
      {32767, true, true, false}, {-2, false, false, false}, {-32768, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("flag " + std::to_string(c.flag));
    EXPECT_EQ(WithDigits(DigitsMode::No).AcceptsFlag(c.flag), c.no);
    EXPECT_EQ(WithDigits(DigitsMode::Yes).AcceptsFlag(c.flag), c.yes);
    EXPECT_EQ(WithDigits(DigitsMode::Only).AcceptsFlag(c.flag), c.only);
  }
}

TEST(TintOptionsTest, PatchWordTable) {
  struct Case {
    std::uint8_t colour;
    std::uint16_t pink, white;
  };
  // Colours 0 to 3 give the same words as 4 to 7. From 4 on, white is the colour itself and pink
  // is 0x4000 plus the colour less 4: 23 gives 0x0017 and 0x4000 + 19 = 0x4013.
  const Case cases[] = {
      {0, 0x4000, 0x0004}, {3, 0x4003, 0x0007},  {4, 0x4000, 0x0004},  {7, 0x4003, 0x0007},
      {8, 0x4004, 0x0008}, {20, 0x4010, 0x0014}, {23, 0x4013, 0x0017},
  };
  TintOptions pink;
  TintOptions white;
  white.NextColor();
  for (const Case& c : cases) {
    SCOPED_TRACE("colour byte " + std::to_string(c.colour));
    EXPECT_EQ(pink.PatchWord(c.colour), c.pink);
    EXPECT_EQ(white.PatchWord(c.colour), c.white);
  }
}

}  // namespace
}  // namespace gau
