// Recovery through a real file system: an interrupted run is undone before the next run, and a
// journal that is not whole or not this file's is handled without guessing.
#include <gtest/gtest.h>

#include <functional>

#include "shared/format/byte_order.h"
#include "shared/undo/undo_journal.h"
#include "support/image_run.h"
#include "support/temp_dir.h"
#include "support/two_region_file.h"
#include "tintgau/run/failure_text.h"
#include "tintgau/run/patch_run.h"

namespace gau::test {
namespace {

// A run cut short after some of its words reached the disk: the file holds a mix, and the
// journal beside it says what each word was.
void LeaveInterruptedRun(const std::filesystem::path& file, std::size_t wordsWritten,
                         std::vector<std::uint8_t>& original) {
  original = ManyCallFile();
  WriteFileBytes(file, original);
  const PatchReport planned = PatchRun(file, TintOptions{}, RunMode::kDryRun);
  UndoJournal journal;
  journal.length = static_cast<std::int64_t>(original.size());
  std::unique_ptr<File> open;
  ASSERT_TRUE(NativeFileSystem().Open(file, Access::kReadOnly, Creation::kMustExist, open).ok());
  ASSERT_TRUE(open->Identity(journal.identity).ok());
  open.reset();
  std::vector<std::uint8_t> mixed = original;
  for (const WordWrite& w : planned.matchedWords) {
    if (w.Changes()) {
      journal.words.push_back(w);
      if (journal.words.size() <= wordsWritten) {
        StoreWord(&mixed[static_cast<std::size_t>(OffsetOf(w.position))], w.newWord);
      }
    }
  }
  ASSERT_GT(journal.words.size(), wordsWritten);
  // Rewritten in place, so that the file keeps its identity.
  const std::unique_ptr<File> rewrite = [&] {
    std::unique_ptr<File> f;
    EXPECT_TRUE(NativeFileSystem().Open(file, Access::kReadWrite, Creation::kMustExist, f).ok());
    return f;
  }();
  ASSERT_TRUE(rewrite->WriteAt(0, mixed.data(), mixed.size()).ok());
  WriteFileBytes(JournalPathOf(file), EncodeJournal(journal));
}

TEST(JournalTest, AnInterruptedRunIsUndoneBeforeTheNextRunAndSaidSo) {
  TempDir dir;
  const auto file = dir / "panel.gau";
  std::vector<std::uint8_t> original;
  LeaveInterruptedRun(file, 100, original);

  const PatchReport dry = PatchRun(file, TintOptions{}, RunMode::kDryRun);
  EXPECT_TRUE(dry.undoPending);
  EXPECT_TRUE(std::filesystem::exists(JournalPathOf(file)));

  const PatchReport report = PatchRun(file, TintOptions{});
  EXPECT_EQ(report.outcome, RunOutcome::kPatched);
  EXPECT_TRUE(report.undoneBefore);
  // Tinted once from the original, not twice where the first run had reached.
  EXPECT_TRUE(ReadFileBytes(file) == RunPlain(original, TintOptions{}).bytes);
  EXPECT_EQ(NamesIn(dir.path()), std::vector<std::string>{"panel.gau"});
}

TEST(JournalTest, AJournalThatIsNotWholeOrNotThisFilesIsHandledWithoutGuessing) {
  const struct {
    const char* name;
    std::function<void(std::vector<std::uint8_t>&)> spoil;  // of the journal's bytes
    RunOutcome outcome;
    bool undone;
    bool journalStays;
  } cases[] = {
      {"cut short", [](auto& j) { j.resize(j.size() - 3); }, RunOutcome::kPatched, false, false},
      {"empty", [](auto& j) { j.clear(); }, RunOutcome::kPatched, false, false},
      {"one byte torn", [](auto& j) { j[j.size() / 2] ^= 0x40; }, RunOutcome::kPatched, false,
       false},
      {"of another file",
       [](auto& j) {
         UndoJournal other;
         ASSERT_TRUE(DecodeJournal(j, other));
         other.identity.file ^= 1;
         j = EncodeJournal(other);
       },
       RunOutcome::kJournalMismatch, false, true},
      // A disk may come back under another device number after a restart.
      {"of this file on a disk mounted again",
       [](auto& j) {
         UndoJournal same;
         ASSERT_TRUE(DecodeJournal(j, same));
         same.identity.device ^= 1;
         j = EncodeJournal(same);
       },
       RunOutcome::kPatched, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const auto file = dir / "panel.gau";
    std::vector<std::uint8_t> original;
    LeaveInterruptedRun(file, 0, original);  // the journal was cut before any word went out
    std::vector<std::uint8_t> journal = ReadFileBytes(JournalPathOf(file));
    c.spoil(journal);
    WriteFileBytes(JournalPathOf(file), journal);

    const PatchReport report = PatchRun(file, TintOptions{});
    EXPECT_EQ(report.outcome, c.outcome);
    EXPECT_EQ(report.undoneBefore, c.undone);
    EXPECT_EQ(std::filesystem::exists(JournalPathOf(file)), c.journalStays);
    EXPECT_TRUE(ReadFileBytes(file) ==
                (c.journalStays ? original : RunPlain(original, TintOptions{}).bytes));
    if (c.journalStays) {
      EXPECT_EQ(FailureText(report),
                "panel.gau.undo is the undo journal of another file of this name; move it away "
                "to use this file; file not changed");
    }
  }
}

}  // namespace
}  // namespace gau::test
