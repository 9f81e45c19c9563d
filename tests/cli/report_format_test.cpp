// The report's wording where a run could not finish: what became of the file.
#include "gaulight/report_format.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace gau {
namespace {

// Fills in patch reports by hand and checks the text and JSON made of them, so no instrument file
// is read or written here. FailedAfterScan gives the tests of failed and unconfirmed runs a common
// report, which they alter field by field; the other tests fill in only the fields their outcome
// needs. The text is compared to the letter, while the JSON is parsed again and checked by key.
// The last test takes the same reports through a sink, to see in what pieces they arrive.
PatchReport FailedAfterScan(bool partly) {
  PatchReport r;
  r.outcome = RunOutcome::kWriteFailed;
  r.reason = "No space left on device";
  r.markerPos = 515;
  r.entryCount = 8;
  r.anchorsFound = 7;
  // Position, old value, new value. The third word has 0x4001 on both sides, so it counts as
  // already having the new value, and the other two as changes.
  r.matchedWords = {{611, 0x000B, 0x4007}, {659, 0x000D, 0x4009}, {707, 0x4001, 0x4001}};
  r.partlyWritten = partly;
  if (partly) {
    // Repeats the second matched word, so its position and values must stay in step with the list
    // above.
    r.leftChanged = {{659, 0x000D, 0x4009}};
  }
  return r;
}

TEST(ReportFormatTest, AFailedRunSaysWhetherTheFileIsPartlyChangedAndWhere) {
  RunSubject subject;
  subject.file = "airspeed.gau";
  // With nothing left changed, the two words are still told as "would change", since the failed
  // run left the file as it was.
  EXPECT_EQ(FormatRunText(subject, FailedAfterScan(false)),
            "airspeed.gau: marker at 515, 8 entries, 7 anchors, 2 words would change, 1 already "
            "had the new value; cannot write: No space left on device; file not changed\n");
  EXPECT_EQ(FormatRunText(subject, FailedAfterScan(true)),
            "airspeed.gau: marker at 515, 8 entries, 7 anchors, 2 words would change, 1 already "
            "had the new value; cannot write: No space left on device; file partly changed: 1 "
            "word could not be put back; the next run puts it back first\n"
            "  position 659: 0x000D -> 0x4009\n");

  const nlohmann::json j = nlohmann::json::parse(FormatRunJson(subject, FailedAfterScan(true)));
  EXPECT_EQ(j["ok"], false);
  EXPECT_EQ(j["partlyWritten"], true);
  // Counts the one word left changed, not the two that the run meant to change.
  EXPECT_EQ(j["written"], 1);
  // An ASSERT, because indexing a missing element of a const json is undefined: the test must stop
  // before the next line.
  ASSERT_EQ(j["leftChanged"].size(), 1u);
  EXPECT_EQ(j["leftChanged"][0]["position"], 659);
}

// A run whose journal's removal could not be made sure of on the disk has patched the file:
// it says so, with the power loss that may still undo it, and is no failure.
TEST(ReportFormatTest, APatchNotConfirmedOnTheDiskSaysThatAPowerLossMayUndoIt) {
  RunSubject subject;
  subject.file = "airspeed.gau";
  // Turns a failed run that left nothing changed into a patched one. The reason then no longer
  // explains a failure but stands in brackets at the end of the line.
  PatchReport r = FailedAfterScan(false);
  r.outcome = RunOutcome::kPatched;
  r.reason = "cannot remove the undo journal: Input/output error";
  r.patchedUnconfirmed = true;
  EXPECT_EQ(FormatRunText(subject, r),
            "airspeed.gau: marker at 515, 8 entries, 7 anchors, 2 words changed, 1 already had "
            "the new value; file patched, but a power loss before the system writes its folder "
            "out may undo that at the next start (cannot remove the undo journal: Input/output "
            "error)\n");
  const nlohmann::json j = nlohmann::json::parse(FormatRunJson(subject, r));
  EXPECT_EQ(j["ok"], true);
  EXPECT_EQ(j["outcome"], "patched");
  EXPECT_EQ(j["patchedUnconfirmed"], true);
  // Three words matched, but the one at 707 already had its value, so two were written.
  EXPECT_EQ(j["written"], 2);
}

// The text shows the first ten words and counts the others, 9659 - 10 = 9649, while the JSON keeps
// all 9659.
TEST(ReportFormatTest, ALongListOfWordsLeftChangedIsCutToACount) {
  RunSubject subject;
  subject.file = "airspeed.gau";
  PatchReport r = FailedAfterScan(true);
  // Drops the word the helper put in, which would otherwise head the list and shift the ten lines
  // expected.
  r.leftChanged = {};
  for (int i = 0; i < 9659; ++i) {
    // Positions go up by 48 from 611, so the tenth word, i = 9, is at 611 + 432 = 1043, the last
    // one shown.
    r.leftChanged.push_back({611 + 48 * i, 0x000B, 0x4007});
  }
  // The comparison begins after the first line break; the first line, with its count of words, is
  // checked separately below.
  const std::string text = FormatRunText(subject, r);
  EXPECT_EQ(text.substr(text.find('\n') + 1),
            "  position 611: 0x000B -> 0x4007\n"
            "  position 659: 0x000B -> 0x4007\n"
            "  position 707: 0x000B -> 0x4007\n"
            "  position 755: 0x000B -> 0x4007\n"
            "  position 803: 0x000B -> 0x4007\n"
            "  position 851: 0x000B -> 0x4007\n"
            "  position 899: 0x000B -> 0x4007\n"
            "  position 947: 0x000B -> 0x4007\n"
            "  position 995: 0x000B -> 0x4007\n"
            "  position 1043: 0x000B -> 0x4007\n"
            "  and 9649 more (--json lists them all)\n");
  EXPECT_NE(text.find("9659 words could not be put back"), std::string::npos);
  EXPECT_EQ(nlohmann::json::parse(FormatRunJson(subject, r))["leftChanged"].size(), 9659u);
}

// The two outcomes treat the entry count differently: too few entries shows it, in the singular
// for 1, while a full table leaves it out although the report holds 1001.
TEST(ReportFormatTest, ARunThatFindsNothingToPatchSaysWhyInTheWordsOfItsOutcome) {
  RunSubject subject;
  subject.file = "radio.gau";
  const struct {
    RunOutcome outcome;
    int entries;
    const char* line;
  } cases[] = {
      {RunOutcome::kTooFewEntries, 1,
       "radio.gau: marker at 515, 1 entry: fewer than two entries; file not changed\n"},
      {RunOutcome::kTableFull, 1001,
       "radio.gau: marker at 515: too many table-like patterns to find its lighting safely; file "
       "not changed\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Describe(c.outcome));
    PatchReport r;
    r.outcome = c.outcome;
    r.markerPos = 515;
    r.entryCount = c.entries;
    EXPECT_EQ(FormatRunText(subject, r), c.line);
    // The JSON must carry the very text that Describe gives the outcome, so rewording one without
    // the other fails here.
    EXPECT_EQ(nlohmann::json::parse(FormatRunJson(subject, r))["outcome"], Describe(c.outcome));
  }
}

// The undoing is told apart from the outcome: this run ends without a marker, yet the recovery
// still gets its line, placed first as it happened first.
TEST(ReportFormatTest, AnInterruptedRunUndoneFirstIsALineOfItsOwn) {
  RunSubject subject;
  subject.file = "airspeed.gau";
  PatchReport r;
  r.outcome = RunOutcome::kNoMarker;
  r.undoneBefore = true;
  EXPECT_EQ(FormatRunText(subject, r),
            "airspeed.gau: an interrupted run was undone first\n"
            "airspeed.gau: no marker; file not changed\n");
  EXPECT_EQ(nlohmann::json::parse(FormatRunJson(subject, r))["undoneBefore"], true);
}

// A program that opened the file during the write: it waited, or the system let it in before
// the run had finished; the second is never told as the first.
TEST(ReportFormatTest, AProgramThatOpenedTheFileDuringTheWriteIsToldAsItWent) {
  RunSubject subject;
  subject.file = "airspeed.gau";
  const struct {
    bool letIn;
    const char* line;
  } cases[] = {
      {false,
       "airspeed.gau: a program opened it while it was written; it waited until the run "
       "had finished\n"},
      {true,
       "airspeed.gau: a program opened it while it was written, and the system let it in "
       "before the run had finished (the system's lease break time passed): it may have "
       "read the file part-way patched; open it again to read it as it is now\n"},
  };
  // Both cases have openedWhileWritten set, so letInWhileWritten alone chooses the wording. Unlike
  // the line about an undone run, this one follows the line of the outcome.
  for (const auto& c : cases) {
    PatchReport r;
    r.outcome = RunOutcome::kNoMarker;
    r.openedWhileWritten = true;
    r.letInWhileWritten = c.letIn;
    EXPECT_EQ(FormatRunText(subject, r),
              "airspeed.gau: no marker; file not changed\n" + std::string(c.line));
    const nlohmann::json j = nlohmann::json::parse(FormatRunJson(subject, r));
    EXPECT_EQ(j["openedWhileWritten"], true);
    EXPECT_EQ(j["letInWhileWritten"], c.letIn);
  }
}

// Holds the writers to handing on a long report as they go: 20,000 words must arrive in at least
// as many pieces, none above 400 bytes. A writer that gathered the whole text first would fail
// both limits.
TEST(ReportFormatTest, AListingIsHandedOnALineOrAWordAtATime) {
  PatchReport r;
  r.outcome = RunOutcome::kPatched;
  r.markerPos = 515;
  r.entryCount = 2;
  r.anchorsFound = 1;
  for (int i = 0; i < 20'000; ++i) {
    r.matchedWords.push_back({600 + 48 * i, 0x000B, 0x4007});
  }
  RunSubject subject;
  subject.file = "dense.gau";
  subject.dryRun = true;
  for (const bool json : {false, true}) {
    SCOPED_TRACE(json ? "json" : "text");
    // Declared inside the loop, so the figures and text of one format don't run into the other.
    std::size_t largest = 0;
    std::size_t pieces = 0;
    std::string all;
    const ReportSink sink = [&](std::string_view piece) {
      largest = std::max(largest, piece.size());
      ++pieces;
      // The piece is copied during the call, since a string_view does not own its characters.
      all += piece;
    };
    json ? WriteRunJson(subject, r, sink) : WriteRunText(subject, r, sink);
    EXPECT_LE(largest, 400u);
    EXPECT_GE(pieces, r.matchedWords.size());
    if (json) {
      const nlohmann::json j = nlohmann::json::parse(all);
      // Stops the test if the list is short, before element 19,999 is indexed.
      ASSERT_EQ(j["writes"].size(), r.matchedWords.size());
      EXPECT_EQ(j["writes"][19'999]["position"], 600 + 48 * 19'999);
      EXPECT_EQ(j["writes"][0]["new"], "0x4007");
    } else {
      // The last position is 600 + 48 * 19,999 = 960,552. Finding it at the very end shows that
      // this listing is not cut to ten words as that of words left changed is.
      const std::string last = "  position 960552: 0x000B -> 0x4007\n";
      EXPECT_EQ(all.substr(all.size() - last.size()), last);
    }
  }
}

}  // namespace
}  // namespace gau
