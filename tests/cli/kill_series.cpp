// Series of runs killed at random moments, each followed by the next start of a writing program.
#include "kill_series.h"

#include <gtest/gtest.h>

#include <iostream>

#include "shared/samples/sample_files.h"
#include "shared/undo/undo_journal.h"
#include "shared/undo/write_spans.h"
#include "support/gau_builder.h"
#include "support/run_program.h"

namespace gau::test {

namespace {

// Repeats one experiment: a program writing big.gau is killed, the state it left is classified,
// another program is started on that state, and the file must then match a version known
// beforehand. RunKillSeries drives it with the run, versions and span its caller brings;
// GaulightIn builds starts of gaulight, and RecoveryWords gives the sentence expected of the last
// one. The journal found after a kill settles both that sentence and the bytes expected. One
// generator, seeded once, serves all the trials in turn, so the order of the draws is part of what
// a seed means.
const std::filesystem::path kGaulight = GAULIGHT_PATH;

// Finds the part anywhere, so the expected sentence may stand among other lines of a program's
// output.
bool Has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// The first start after the kill, by each way a writing program starts on the file.
struct NextStart {
  const char* name;
  // The first argument also names the output file when GaulightIn makes the start; RecoveryWords
  // compares the last with "." to tell a folder from a file.
  std::vector<std::string> args;
  bool tints;        // a tint run: it recovers the file first, then patches it
  bool killedFirst;  // killed itself at a random moment, then started once more
};

// One row is drawn for each trial with equal chance. The number of rows bounds that draw, so a row
// added here changes what a known seed picks.
const NextStart kNextStarts[] = {
    {"recover FILE", {"recover", "big.gau"}, false, false},
    {"recover FOLDER", {"recover", "."}, false, false},
    {"tint FILE", {"tint", "big.gau"}, true, false},
    {"recover FILE killed, then again", {"recover", "big.gau"}, false, true},
};

// What a start must say of the journal it found.
// `wordless`: a journal cut short before any of its words reached it, which tells nothing of
// the file.
std::string RecoveryWords(const NextStart& next, JournalState journal, bool wordless) {
  // With a whole or torn journal, recovering the folder names big.gau just as recovering the file
  // does; the folder has a sentence of its own only where no journal was found.
  switch (journal) {
    case JournalState::kWhole:
      return next.tints ? "big.gau: an interrupted run was undone first"
                        : "big.gau: an interrupted run was undone";
    case JournalState::kTorn:
      return next.tints ? ""
             : wordless ? "big.gau: an interrupted run had left an unfinished undo journal, now "
                          "removed"
                        : "big.gau: an interrupted run had not changed it";
    case JournalState::kNone:
    case JournalState::kForeign:
      break;
  }
  // The count is 1 because big.gau is the one instrument file a trial puts in its folder; the .out
  // files beside it don't count.
  return next.tints ? ""
         : next.args.back() == "."
             ? ".: no interrupted run to undo; no undo journal in it (1 instrument file)"
             : "big.gau: nothing to undo: no undo journal beside it";
}

std::string Describe(const KillOutcome& k) {
  // Indexed by the value of JournalState, so these texts must keep the enum's order and number: a
  // state added there without a text here would read past the end.
  static const char* const kJournal[] = {"no journal", "a journal cut short", "a whole journal",
                                         "a journal of other words"};
  return std::string(kJournal[static_cast<int>(k.journal)]) + ", the file " + k.content.Describe();
}

}  // namespace

// The fixed seed gives the same bytes on every call: 1000 entries of 30 elements, 30,000 in all.
std::vector<std::uint8_t> DenseFile() {
  SampleShape shape;
  shape.seed = 18;
  shape.entries = 1000;
  shape.elementsPerEntry = 30;
  shape.matchEveryNth = 1;
  return BuildSampleInstrument(shape);
}

// Builds 20 entries of 25 elements, 500 in all. A gap of two blocks contains one whole aligned
// block wherever it happens to begin, which a gap of a single block would not.
std::vector<std::uint8_t> ScatteredFile() {
  GauBuilder b;
  b.Gap(40, 0x5A).Marker();
  for (int entry = 0; entry < 20; ++entry) {
    const auto key = static_cast<std::int16_t>(0x1000 + entry);
    b.Entry(key);
    for (int element = 0; element < 25; ++element) {
      // The last argument runs from 0 to 23 and is 0 again for the twenty-fifth element.
      b.Element(3, GauBuilder::Keyed(key), static_cast<std::uint8_t>(element % 24))
          .Gap(2 * kHoleBlock);
    }
  }
  return b.Entry(0x7000).Terminator().Bytes();
}

// The starter keeps its own copy of args but only a reference to dir, so it must not outlive the
// folder. args must not be empty, as front() names the output file.
RunStarter GaulightIn(const TempDir& dir, std::vector<std::string> args) {
  return [&dir, args](KillableProgram& p) {
    return p.Start(kGaulight, args, dir.path(), dir / (args.front() + ".out"));
  };
}

std::string TextOf(const std::filesystem::path& file) {
  const std::vector<std::uint8_t> bytes = ReadFileBytes(file);
  return std::string(bytes.begin(), bytes.end());
}

// series.versions must be set: it is read at once and without a check. A failed ASSERT leaves the
// function, ending the series without its closing tallies, while a failed EXPECT lets the
// remaining trials run.
void RunKillSeries(const KillSeries& series) {
  const std::uint64_t seed = KillSeed();
  std::cout << series.name << ": seed " << seed << " (GAU_KILL_SEED=" << seed
            << " draws the same kills), " << series.versions->old.size() << " bytes, "
            << series.versions->changes.size() << " changing words\n";
  SCOPED_TRACE(series.name + ": seed " + std::to_string(seed) +
               "; GAU_KILL_SEED=" + std::to_string(seed) + " draws the same kills");
  std::mt19937_64 random(seed);
  // A recovery is killed at a moment of its own span: that of a start that finds nothing to
  // undo, and as much again for the undoing.
  RunSpan recovery;
  {
    TempDir dir;
    WriteFileBytes(dir / "big.gau", series.versions->old);
    const WholeRun whole = RunToTheEnd(GaulightIn(dir, {"recover", "big.gau"}), dir / "big.gau");
    ASSERT_TRUE(whole.started);
    ASSERT_EQ(whole.ending.exitCode, 0) << TextOf(dir / "recover.out");
    // A start that took 20 ms gives a span of 40 ms.
    recovery.run = 2 * whole.span.run;
  }
  Tally landed;
  Tally recovered;
  Tally recoveriesCut;  // of those killed with a journal to undo
  const auto began = std::chrono::steady_clock::now();
  for (int trial = 0; trial < series.trials; ++trial) {
    const KillPlan plan = DrawPlan(random, series.versions->changes.size());
    const NextStart& next = kNextStarts[std::uniform_int_distribution<std::size_t>(
        0, std::size(kNextStarts) - 1)(random)];
    // Drawn in every trial, used or not, so that changing a row's killedFirst does not shift the
    // draws of later trials.
    const double recoveryKilledAt = std::uniform_real_distribution<double>(0.0, 1.0)(random);
    SCOPED_TRACE("trial " + std::to_string(trial) + ": " + plan.Describe() + ", then " + next.name);
    // A new folder for each trial keeps the journal and output of the last one out of this one.
    TempDir dir;
    const auto file = dir / "big.gau";
    WriteFileBytes(file, series.versions->old);
    const KillOutcome killed =
        KillOneRun(series.runIn(dir), file, *series.versions, plan, series.span);
    ASSERT_TRUE(killed.started);
    EXPECT_FALSE(killed.hung);
    // The run may be over before its kill comes; it must then have succeeded.
    if (!killed.ending.killed) {
      EXPECT_EQ(killed.ending.exitCode, 0) << TextOf(dir / "tint.out");
    }
    EXPECT_NE(killed.landing, Landing::kImpossible) << "the run left " << Describe(killed);
    landed.Add(NameOf(killed.landing));
    // Put back where a whole journal was, as it was left where there was none.
    const bool backToOld =
        killed.journal == JournalState::kWhole || killed.content.content == Content::kOld;

    // The journal the last start will meet, which a killed recovery may change. The words expected
    // follow this one, but the bytes expected stay with backToOld, settled by the first kill.
    JournalState found = killed.journal;
    if (next.killedFirst) {
      // The recovery cut short in turn: it must leave what a write cut short may leave.
      const KillOutcome again = KillOneRun(GaulightIn(dir, next.args), file, *series.versions,
                                           {Aim::kAnyMoment, recoveryKilledAt, 0}, recovery);
      ASSERT_TRUE(again.started);
      EXPECT_FALSE(again.hung);
      EXPECT_NE(LandingOf(true, again.journal, again.content.content), Landing::kImpossible)
          << "the recovery left " << Describe(again);
      EXPECT_TRUE(again.ending.killed || again.ending.exitCode == 0) << TextOf(dir / "recover.out");
      // Without a whole journal from the first kill, the recovery had no words to put back, so its
      // end says nothing about an undo cut short.
      if (killed.journal == JournalState::kWhole) {
        recoveriesCut.Add(again.journal == JournalState::kNone       ? "ended before the kill"
                          : again.content.content == Content::kMixed ? "cut inside its writes"
                                                                     : "cut short");
      }
      found = again.journal;
    }
    // Must be read before the next start, which removes the journal. The file is opened only when
    // the state is torn, so a missing journal is never read.
    const bool wordless = found == JournalState::kTorn &&
                          ReadJournal(ReadFileBytes(JournalPathOf(file)), -1).journal.words.empty();
    const ProgramResult r = RunProgram(kGaulight, next.args, dir.path());
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_TRUE(Has(r.out, RecoveryWords(next, found, wordless))) << r.out;
    EXPECT_EQ(ReadJournalState(file, *series.versions), JournalState::kNone);
    const std::vector<std::uint8_t> now = ReadFileBytes(file);
    Content after = Content::kMixed;
    // A tint patches after recovering, so the file ends one step further on: put back to old it
    // ends as `patched`, already patched it ends as `twice`. Mapping these to kOld and kNew lets
    // both kinds of start share the check against backToOld.
    if (next.tints) {
      after = now == series.versions->patched ? Content::kOld
              : now == series.versions->twice ? Content::kNew
                                              : Content::kMixed;
      EXPECT_NE(after, Content::kMixed) << "the second run patched a file left mixed";
    } else {
      const ContentCheck check = CheckContent(now, *series.versions);
      after = check.content;
      EXPECT_NE(after, Content::kMixed) << check.Describe();
    }
    // An impossible landing has failed above and gives no expected version. Otherwise a whole
    // journal beside mixed content must end as old, while no journal beside new content must stay
    // new.
    if (killed.landing != Landing::kImpossible) {
      EXPECT_EQ(after, backToOld ? Content::kOld : Content::kNew);
    }
    recovered.Add(after == Content::kOld ? "old" : after == Content::kNew ? "new" : "MIXED");
  }
  const auto took = std::chrono::steady_clock::now() - began;
  std::cout << series.name << ": " << series.trials << " kills in "
            << std::chrono::duration_cast<std::chrono::milliseconds>(took).count()
            << " ms; a whole run " << series.span.run.count() / 1000.0
            << " ms, from the journal on " << series.span.rest.count() / 1000.0
            << " ms, a recovery's span " << recovery.run.count() / 1000.0
            << " ms\n  landed: " << landed.Describe()
            << "\n  after the next start: " << recovered.Describe()
            << "\n  recoveries killed with a journal to undo: " << recoveriesCut.Describe() << "\n";
}

}  // namespace gau::test
