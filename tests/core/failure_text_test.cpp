// The one wording of every outcome, which gaulight and both windows show, checked over every
// row of the outcome table.
#include "tintgau/run/failure_text.h"

#include <gtest/gtest.h>

#include <set>

#include "shared/file/file_error.h"

namespace gau::test {
namespace {

// Works in two passes: the first compares the whole text for each report in the list and notes its
// outcome, the second walks the outcome table and fails for a row that no report covered. A new
// row in the table therefore needs a case here as well.
TEST(FailureTextTest, EachOutcomeSaysWhatWentWrongAndWhatBecameOfTheFile) {
  // Builds a report by hand, without a run or a file. `partlyWritten` is derived from
  // `leftChanged`, so a case cannot claim a partly written file with no words left over, or the
  // reverse.
  const auto report = [](RunOutcome outcome, std::string reason, std::size_t leftChanged = 0) {
    PatchReport r;
    r.outcome = outcome;
    r.reason = std::move(reason);
    r.partlyWritten = leftChanged > 0;
    for (std::size_t i = 0; i < leftChanged; ++i) {
      // One entry for each word that could not be put back, at distinct positions: a count of 3
      // gives 100, 148 and 196. The expected texts show only how many entries there are, not their
      // positions or values.
      r.leftChanged.push_back({static_cast<Position>(100 + 48 * i), 0x000A, 0x4006});
    }
    return r;
  };
  // The expected texts are spelled out even where the reason is a shared constant, so rewording
  // such a constant fails here too. Counts of 3 and 1 pin the plural and the singular ("puts them
  // back", "puts it back"). The reason given for `kInterrupted` does not appear in its text.
  const struct {
    PatchReport report;
    const char* text;
  } cases[] = {
      {report(RunOutcome::kNoMarker, ""), "no marker; file not changed"},
      {report(RunOutcome::kTooFewEntries, ""), "fewer than two entries; file not changed"},
      {report(RunOutcome::kInUse, kInUseByProgram),
       "in use by another program; close the simulator and try again; file not changed"},
      {report(RunOutcome::kInUse, kLockedByOther),
       "locked by another run or program; file not changed"},
      {report(RunOutcome::kChanged, kChangedByOther),
       "changed by another program while it was being patched; file not changed"},
      {report(RunOutcome::kChanged, kChangedByOther, 3),
       "changed by another program while it was being patched; file partly changed: 3 words "
       "could not be put back; the next run puts them back first"},
      {report(RunOutcome::kWriteFailed, "No space left on device", 1),
       "cannot write: No space left on device; file partly changed: 1 word could not be put "
       "back; the next run puts it back first"},
      {report(RunOutcome::kWriteFailed, "Input/output error"),
       "cannot write: Input/output error; file not changed"},
      {report(RunOutcome::kReplaced, ""),
       "replaced by another program while it was being patched; the file now at that name was "
       "not changed"},
      {report(RunOutcome::kReplaced,
              "what was written went to the file now named a-moved.gau and was put back"),
       "replaced by another program while it was being patched: what was written went to the "
       "file now named a-moved.gau and was put back; the file now at that name was not "
       "changed"},
      {report(RunOutcome::kCannotOpen, "Permission denied"),
       "cannot open: Permission denied; file not changed"},
      {report(RunOutcome::kCannotRead, "Input/output error"),
       "cannot read: Input/output error; file not changed"},
      {report(RunOutcome::kNoPermission, kNoPermissionInFolder),
       "no permission to change files in this folder; file not changed"},
      {report(RunOutcome::kNotRegularFile, "it is a directory"),
       "not a regular file: it is a directory; file not changed"},
      {report(RunOutcome::kSeveralNames, "it has 2 names (hard links)"),
       "it has 2 names (hard links); file not changed"},
      {report(RunOutcome::kTooLarge, "not enough memory to read the file"),
       "too large: not enough memory to read the file; file not changed"},
      {report(RunOutcome::kTableFull, ""),
       "too many table-like patterns to find its lighting safely; file not changed"},
      {report(RunOutcome::kAllLeftAlone, ""),
       "every word to change lies where no lighting lives, and was left alone; file not changed"},
      {report(RunOutcome::kInterrupted, "stopped before anything was written"),
       "interrupted before anything was written; file not changed"},
      {report(RunOutcome::kBackupFailed, "cannot write a.gau.orig: Disk quota exceeded"),
       "no backup: cannot write a.gau.orig: Disk quota exceeded; file not changed"},
      {report(RunOutcome::kJournalMismatch, "a.gau.undo is the undo journal of another file"),
       "a.gau.undo is the undo journal of another file; file not changed"},
      {report(RunOutcome::kJournalDamaged, "a.gau.undo is damaged (its checksum does not match)"),
       "a.gau.undo is damaged (its checksum does not match); file not changed"},
  };
  std::set<RunOutcome> covered{RunOutcome::kPatched};  // a patched run has no such text
  for (const auto& c : cases) {
    SCOPED_TRACE(Describe(c.report.outcome));
    EXPECT_EQ(FailureText(c.report), c.text);
    // A set, because some outcomes have several cases, such as `kInUse` with two different
    // reasons.
    covered.insert(c.report.outcome);
  }
  // EXPECT rather than ASSERT, so one run names every row that lacks a case.
  for (const OutcomeRow& row : OutcomeRows()) {
    EXPECT_TRUE(covered.contains(row.outcome))
        << "no case for the row \"" << row.tag << "\": add one above";
  }
}

TEST(FailureTextTest, EveryRowHasItsOwnTagAndOnlyTheRulesOutcomesAreNoFailure) {
  // `kNoMarker` and `kTooFewEntries` have a failure text above and yet do not count as failures.
  // An outcome missing from this set is expected to be a failure.
  const std::set<RunOutcome> notFailures{RunOutcome::kPatched, RunOutcome::kNoMarker,
                                         RunOutcome::kTooFewEntries};
  std::set<std::string_view> tags;
  for (const OutcomeRow& row : OutcomeRows()) {
    SCOPED_TRACE(row.tag);
    // Compares addresses, not contents: the lookup must return this very element of the table. Two
    // rows with the same outcome would fail here, since `RowOf` can return only one of them.
    EXPECT_EQ(&RowOf(row.outcome), &row);
    EXPECT_FALSE(row.tag.empty());
    // `insert` gives false in `second` when the tag is already in the set, so the later of two
    // equal tags is the one reported.
    EXPECT_TRUE(tags.insert(row.tag).second) << "the tag is another row's too";
    EXPECT_EQ(IsFailure(row.outcome), !notFailures.contains(row.outcome));
    EXPECT_EQ(Describe(row.outcome), row.tag);
    EXPECT_FALSE(row.file.empty());
    // A row may go without words of its own only if it takes the report's reason, as a text like
    // that of `kJournalDamaged` needs nothing else before the file's fate.
    EXPECT_TRUE(!row.words.empty() || row.withReason) << "it would say nothing";
  }
}

}  // namespace
}  // namespace gau::test
