// gaulight ended as a crash ends it (SIGKILL on POSIX, TerminateProcess on Windows) at random
// moments of a long write-back: after the next start of a writing program every file is as
// it was or fully patched, word for word, never a mix; a run that ended by itself with
// success left the file fully patched.
#include <gtest/gtest.h>

#include <iostream>

#include "shared/samples/sample_files.h"
#include "shared/undo/write_spans.h"
#include "support/gau_builder.h"
#include "support/kill_trials.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

namespace gau::test {
namespace {

const std::filesystem::path kGaulight = GAULIGHT_PATH;

bool Has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

std::string Text(const std::filesystem::path& file) {
  const std::vector<std::uint8_t> bytes = ReadFileBytes(file);
  return std::string(bytes.begin(), bytes.end());
}

// Megabytes of elements, most of them patched: a write-back of a few calls of the largest
// size, each carrying thousands of words.
std::vector<std::uint8_t> DenseFile() {
  SampleShape shape;
  shape.seed = 18;
  shape.entries = 1000;
  shape.elementsPerEntry = 30;
  shape.matchEveryNth = 1;
  return BuildSampleInstrument(shape);
}

// Patched elements with a block of zeros between each two, which the write-back never joins
// across: one write call a word, thousands of calls.
std::vector<std::uint8_t> ScatteredFile() {
  GauBuilder b;
  b.Gap(40, 0x5A).Marker();
  for (int entry = 0; entry < 20; ++entry) {
    const auto key = static_cast<std::int16_t>(0x1000 + entry);
    b.Entry(key);
    for (int element = 0; element < 25; ++element) {
      b.Element(3, GauBuilder::Keyed(key), static_cast<std::uint8_t>(element % 24))
          .Gap(2 * kHoleBlock);
    }
  }
  return b.Entry(0x7000).Terminator().Bytes();
}

struct KillShape {
  const char* name;
  std::vector<std::uint8_t> (*build)();
  int trials;
  friend void PrintTo(const KillShape& shape, std::ostream* out) { *out << shape.name; }
};

// The first start after the kill, by each way a writing program starts on the file.
struct NextStart {
  const char* name;
  std::vector<std::string> args;
  bool tints;        // a tint run: it recovers the file first, then patches it
  bool killedFirst;  // killed itself at a random moment, then started once more
};

const NextStart kNextStarts[] = {
    {"recover FILE", {"recover", "big.gau"}, false, false},
    {"recover FOLDER", {"recover", "."}, false, false},
    {"tint FILE", {"tint", "big.gau"}, true, false},
    {"recover FILE killed, then again", {"recover", "big.gau"}, false, true},
};

// What a start must say of the journal it found.
std::string RecoveryWords(const NextStart& next, JournalState journal) {
  switch (journal) {
    case JournalState::kWhole:
      return next.tints ? "big.gau: an interrupted run was undone first"
                        : "big.gau: an interrupted run was undone";
    case JournalState::kTorn:
      return next.tints ? "" : "big.gau: an interrupted run had not changed it";
    case JournalState::kNone:
    case JournalState::kForeign:
      break;
  }
  return next.tints                ? ""
         : next.args.back() == "." ? ".: no interrupted run to undo"
                                   : "big.gau: nothing to undo";
}

std::string Describe(const KillOutcome& k) {
  static const char* const kJournal[] = {"no journal", "a journal cut short", "a whole journal",
                                         "a journal of other words"};
  return std::string(kJournal[static_cast<int>(k.journal)]) + ", the file " + k.content.Describe();
}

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
  const std::uint64_t seed = KillSeed();
  std::cout << shape.name << ": seed " << seed << " (GAU_KILL_SEED=" << seed
            << " draws the same kills), " << versions.old.size() << " bytes, "
            << versions.changes.size() << " changing words\n";
  SCOPED_TRACE("seed " + std::to_string(seed) + "; GAU_KILL_SEED=" + std::to_string(seed) +
               " draws the same kills");
  std::mt19937_64 random(seed);
  // Each start its own output file: on Windows a program killed at its start can leave a
  // console process behind that holds the one it inherited a little longer.
  const auto gaulight = [](const TempDir& dir, std::vector<std::string> args) -> RunStarter {
    return [&dir, args](KillableProgram& p) {
      return p.Start(kGaulight, args, dir.path(), dir / (args.front() + ".out"));
    };
  };

  // Whole runs first: a success exit must leave the file fully patched, and their span is
  // what the kills are spread over.
  RunSpan span;
  for (int run = 0; run < 2; ++run) {
    TempDir dir;
    const auto file = dir / "big.gau";
    WriteFileBytes(file, versions.old);
    const WholeRun whole = RunToTheEnd(gaulight(dir, {"tint", "big.gau"}), file);
    ASSERT_TRUE(whole.started);
    ASSERT_FALSE(whole.hung);
    ASSERT_EQ(whole.ending.exitCode, 0) << Text(dir / "tint.out");
    EXPECT_TRUE(Has(Text(dir / "tint.out"), "big.gau: marker at")) << Text(dir / "tint.out");
    const ContentCheck after = CheckContent(ReadFileBytes(file), versions);
    ASSERT_EQ(after.content, Content::kNew) << after.Describe();
    ASSERT_EQ(ReadJournalState(file, versions), JournalState::kNone);
    span.run = std::max(span.run, whole.span.run);
    span.rest = std::max(span.rest, whole.span.rest);
  }

  Tally landed;
  Tally recovered;
  Tally recoveriesCut;  // of those killed with a journal to undo
  const auto began = std::chrono::steady_clock::now();
  for (int trial = 0; trial < shape.trials; ++trial) {
    const KillPlan plan = DrawPlan(random, versions.changes.size());
    const NextStart& next = kNextStarts[std::uniform_int_distribution<std::size_t>(
        0, std::size(kNextStarts) - 1)(random)];
    const double recoveryKilledAt = std::uniform_real_distribution<double>(0.0, 1.0)(random);
    SCOPED_TRACE("trial " + std::to_string(trial) + ": " + plan.Describe() + ", then " + next.name);
    TempDir dir;
    const auto file = dir / "big.gau";
    WriteFileBytes(file, versions.old);
    const KillOutcome killed =
        KillOneRun(gaulight(dir, {"tint", "big.gau"}), file, versions, plan, span);
    ASSERT_TRUE(killed.started);
    EXPECT_FALSE(killed.hung);
    if (!killed.ending.killed) {
      EXPECT_EQ(killed.ending.exitCode, 0) << Text(dir / "tint.out");
    }
    EXPECT_NE(killed.landing, Landing::kImpossible) << "the run left " << Describe(killed);
    landed.Add(NameOf(killed.landing));
    // Put back where a whole journal was, as it was left where there was none.
    const bool backToOld =
        killed.journal == JournalState::kWhole || killed.content.content == Content::kOld;

    JournalState found = killed.journal;
    if (next.killedFirst) {
      // The recovery cut short in turn: it must leave what a write cut short may leave.
      const KillOutcome again = KillOneRun(gaulight(dir, next.args), file, versions,
                                           {Aim::kAnyMoment, recoveryKilledAt, 0}, span);
      ASSERT_TRUE(again.started);
      EXPECT_FALSE(again.hung);
      EXPECT_NE(LandingOf(true, again.journal, again.content.content), Landing::kImpossible)
          << "the recovery left " << Describe(again);
      EXPECT_TRUE(again.ending.killed || again.ending.exitCode == 0) << Text(dir / "recover.out");
      if (killed.journal == JournalState::kWhole) {
        recoveriesCut.Add(again.journal == JournalState::kNone       ? "ended before the kill"
                          : again.content.content == Content::kMixed ? "cut inside its writes"
                                                                     : "cut short");
      }
      found = again.journal;
    }
    const ProgramResult r = RunProgram(kGaulight, next.args, dir.path());
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_TRUE(Has(r.out, RecoveryWords(next, found))) << r.out;
    EXPECT_EQ(ReadJournalState(file, versions), JournalState::kNone);
    const std::vector<std::uint8_t> now = ReadFileBytes(file);
    Content after = Content::kMixed;
    if (next.tints) {
      after = now == versions.patched ? Content::kOld
              : now == versions.twice ? Content::kNew
                                      : Content::kMixed;
      EXPECT_NE(after, Content::kMixed) << "the second run patched a file left mixed";
    } else {
      const ContentCheck check = CheckContent(now, versions);
      after = check.content;
      EXPECT_NE(after, Content::kMixed) << check.Describe();
    }
    if (killed.landing != Landing::kImpossible) {
      EXPECT_EQ(after, backToOld ? Content::kOld : Content::kNew);
    }
    recovered.Add(after == Content::kOld ? "old" : after == Content::kNew ? "new" : "MIXED");
  }
  const auto took = std::chrono::steady_clock::now() - began;
  std::cout << shape.name << ": " << shape.trials << " kills in "
            << std::chrono::duration_cast<std::chrono::milliseconds>(took).count()
            << " ms; a whole run " << span.run.count() / 1000.0 << " ms, from the journal on "
            << span.rest.count() / 1000.0 << " ms\n  landed: " << landed.Describe()
            << "\n  after the next start: " << recovered.Describe()
            << "\n  recoveries killed with a journal to undo: " << recoveriesCut.Describe() << "\n";
}

// Sizes and counts are kept to what a sanitizer build runs through in about a minute.
INSTANTIATE_TEST_SUITE_P(Shapes, GaulightKillTest,
                         ::testing::Values(KillShape{"dense", DenseFile, kTrials},
                                           KillShape{"scattered", ScatteredFile, kTrials}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace gau::test
