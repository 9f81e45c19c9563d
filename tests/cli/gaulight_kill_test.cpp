// gaulight ended as a crash ends it (SIGKILL on POSIX, TerminateProcess on Windows) at random
// moments of a long write-back: after the next start of a writing program every file is as
// it was or fully patched, word for word, never a mix; a run that ended by itself with
// success left the file fully patched.
#include <gtest/gtest.h>

#include "kill_series.h"

namespace gau::test {
namespace {

struct KillShape {
  const char* name;
  std::vector<std::uint8_t> (*build)();
  friend void PrintTo(const KillShape& shape, std::ostream* out) { *out << shape.name; }
};

#ifdef _WIN32
constexpr int kTrials = 30;  // each program start costs more under Wine
#else
constexpr int kTrials = 100;
#endif

class GaulightKillTest : public ::testing::TestWithParam<KillShape> {};

TEST_P(GaulightKillTest, AKilledRunIsOldOrNewAfterTheNextStartNeverMixed) {
  const KillShape& shape = GetParam();
  const RunVersions versions = VersionsOf(shape.build(), TintOptions{});
  ASSERT_GE(versions.changes.size(), 500u);
  const auto tint = [](const TempDir& dir) { return GaulightIn(dir, {"tint", "big.gau"}); };

  // Whole runs first: a success exit must leave the file fully patched, and their span is
  // what the kills are spread over.
  RunSpan span;
  for (int run = 0; run < 2; ++run) {
    TempDir dir;
    const auto file = dir / "big.gau";
    WriteFileBytes(file, versions.old);
    const WholeRun whole = RunToTheEnd(tint(dir), file);
    ASSERT_TRUE(whole.started);
    ASSERT_FALSE(whole.hung);
    ASSERT_EQ(whole.ending.exitCode, 0) << TextOf(dir / "tint.out");
    EXPECT_NE(TextOf(dir / "tint.out").find("big.gau: marker at"), std::string::npos)
        << TextOf(dir / "tint.out");
    const ContentCheck after = CheckContent(ReadFileBytes(file), versions);
    ASSERT_EQ(after.content, Content::kNew) << after.Describe();
    ASSERT_EQ(ReadJournalState(file, versions), JournalState::kNone);
    span.run = std::max(span.run, whole.span.run);
    span.rest = std::max(span.rest, whole.span.rest);
  }
  RunKillSeries({shape.name, &versions, tint, span, kTrials});
}

// Sizes and counts are kept to what a sanitizer build runs through in about a minute.
INSTANTIATE_TEST_SUITE_P(Shapes, GaulightKillTest,
                         ::testing::Values(KillShape{"dense", DenseFile},
                                           KillShape{"scattered", ScatteredFile}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace gau::test
