// Recovery through a real file system: an interrupted run is undone before the next run, found
// by the file's bytes wherever the file is, and a journal that is damaged, cut short or not
// this file's is handled without guessing.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "shared/format/byte_order.h"
#include "shared/undo/undo_journal.h"
#include "support/image_run.h"
#include "support/temp_dir.h"
#include "support/two_region_file.h"
#include "tintgau/run/failure_text.h"
#include "tintgau/run/journal_fit.h"
#include "tintgau/run/patch_run.h"

namespace gau::test {
namespace {

// A run cut short after some of its words reached the disk: the file holds a mix, and the
// journal beside it says what each word was.
void LeaveInterruptedRun(const std::filesystem::path& file, std::size_t wordsWritten,
                         std::vector<std::uint8_t>& original) {
  // The caller gets the bytes from before the run, to compare with what a recovery brings back.
  original = ManyCallFile();
  WriteFileBytes(file, original);
  // A dry run gives the words a real run would write, with their old and new values, and leaves
  // the file as it is.
  const PatchReport planned = PatchRun(file, TintOptions{}, RunMode::kDryRun);
  UndoJournal journal;
  journal.length = static_cast<std::int64_t>(original.size());
  std::unique_ptr<File> open;
  ASSERT_TRUE(NativeFileSystem().Open(file, Access::kReadOnly, Creation::kMustExist, open).ok());
  ASSERT_TRUE(open->Identity(journal.identity).ok());
  open.reset();
  std::vector<std::uint8_t> mixed = original;
  for (const WordWrite& w : planned.matchedWords) {
    // Matched words that would keep their value stay out of the journal, so `wordsWritten` counts
    // real changes only.
    if (w.Changes()) {
      journal.words.push_back(w);
      // The word is already in the journal here, so its size counts this word too: with 100, words
      // 1 to 100 are stored new and word 101 keeps its old value.
      if (journal.words.size() <= wordsWritten) {
        StoreWord(&mixed[static_cast<std::size_t>(OffsetOf(w.position))], w.newWord);
      }
    }
  }
  // At least one journal word must still be old in the file, or the run would have been complete
  // and not interrupted. A failure here returns from this helper only; the calling test goes on.
  ASSERT_GT(journal.words.size(), wordsWritten);
  // Rewritten in place, so that the file keeps its identity.
  const std::unique_ptr<File> rewrite = [&] {
    std::unique_ptr<File> f;
    // EXPECT, not ASSERT: ASSERT returns without a value, which a lambda that returns the file
    // cannot do.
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

  // A dry run only reports that an undo is due. The journal must outlive it, since the real run
  // below still needs it.
  const PatchReport dry = PatchRun(file, TintOptions{}, RunMode::kDryRun);
  EXPECT_TRUE(dry.undoPending);
  EXPECT_TRUE(std::filesystem::exists(JournalPathOf(file)));

  const PatchReport report = PatchRun(file, TintOptions{});
  EXPECT_EQ(report.outcome, RunOutcome::kPatched);
  // Tinting is not idempotent: in pink, a colour byte of 20 becomes 0x4010 after one run and
  // 0x400C after two. Comparing with one plain run on the original therefore shows that the
  // written words were put back first.
  EXPECT_TRUE(report.undoneBefore);
  // Tinted once from the original, not twice where the first run had reached.
  EXPECT_TRUE(ReadFileBytes(file) == RunPlain(original, TintOptions{}).bytes);
  // The journal is gone once the run is done; left there, it would be taken up again by the next
  // run.
  EXPECT_EQ(NamesIn(dir.path()), std::vector<std::string>{"panel.gau"});
}

// Journal bytes spoiled as a test wants them.
using Spoil = std::function<void(std::vector<std::uint8_t>&)>;

// The journal decoded, changed and encoded again, sealed and with a valid checksum.
Spoil Recoded(std::function<void(UndoJournal&)> change) {
  // Encoding again renews the checksum, so the run gets past that check and meets the changed
  // field itself. Flipped, in contrast, leaves the checksum as it was. The journal must still
  // decode, so this cannot follow another spoiling.
  return [change](std::vector<std::uint8_t>& j) {
    UndoJournal journal;
    ASSERT_TRUE(DecodeJournal(j, journal));
    change(journal);
    j = EncodeJournal(journal);
  };
}

// The journal's words changed as `change` says, the journal encoded again.
Spoil WordsChanged(std::function<void(std::vector<WordWrite>&)> change) {
  return Recoded([change](UndoJournal& j) {
    std::vector<WordWrite> words(j.words.begin(), j.words.end());
    change(words);
    // Starts from an empty list, because push_back would otherwise add the changed words after the
    // old ones.
    j.words = WordList();
    for (const WordWrite& w : words) {
      j.words.push_back(w);
    }
  });
}

// `at` is given the journal's size when the spoiling happens, so a case can name a place counted
// from the end, such as n - 1 for the last byte. The default of 0x40 flips a single bit.
Spoil Flipped(std::function<std::size_t(std::size_t size)> at, std::uint8_t bits = 0x40) {
  return [at, bits](std::vector<std::uint8_t>& j) { j[at(j.size())] ^= bits; };
}

// The seal cleared, as a journal is until its words are on the disk.
void Unseal(std::vector<std::uint8_t>& j) {
  // The seal is the eight bytes at offsets 8 to 15, so the journal must be at least 16 bytes long.
  std::fill(j.begin() + 8, j.begin() + 16, 0);
}

// What a run makes of a file beside a journal cut short, torn, damaged, not its own, or
// crafted; `written` is how many of the journal's words the file holds new.
TEST(JournalTest, EachKindOfDamagedOrForeignJournalIsHandledWithoutGuessing) {
  // How the file should end up: put back and then tinted, tinted as it stood with the journal
  // dropped, or untouched with the journal still beside it. Only the last gives a failure text, so
  // only those cases fill in `says`.
  enum class After { kUndoneAndPatched, kPatchedAsFound, kLeft };
  const struct {
    const char* name;
    std::size_t written;
    Spoil spoil;
    RunOutcome outcome;
    After after;
    const char* says = "";  // a part of the failure text
  } cases[] = {
      {"whole", 100, [](auto&) {}, RunOutcome::kPatched, After::kUndoneAndPatched},
      {"of another file number, as FAT under FUSE gives at each mount", 100,
       Recoded([](UndoJournal& j) { j.identity.file ^= 1; }), RunOutcome::kPatched,
       After::kUndoneAndPatched},
      {"of another device number", 100, Recoded([](UndoJournal& j) { j.identity.device ^= 1; }),
       RunOutcome::kPatched, After::kUndoneAndPatched},
      {"its words out of file order", 100, WordsChanged([](std::vector<WordWrite>& words) {
         // The order of the words carries no meaning for the undo: each is put back at its own
         // position.
         std::reverse(words.begin(), words.end());
       }),
       RunOutcome::kPatched, After::kUndoneAndPatched},
      {"two words across each other", 100, WordsChanged([](std::vector<WordWrite>& words) {
         // A word takes two bytes, so one that starts a byte after another shares a byte with it,
         // and the two old values could not both be put back.
         words[1].position = words[0].position + 1;
       }),
       RunOutcome::kJournalDamaged, After::kLeft, "a word lies outside the file or across another"},
      {"written for a file of another length", 100, Recoded([](UndoJournal& j) { j.length += 2; }),
       RunOutcome::kJournalMismatch, After::kLeft,
       "panel.gau.undo does not fit panel.gau (it was written for a file of"},
      {
          "a word the file holds neither way",
          100,
          WordsChanged([](std::vector<WordWrite>& words) {
            // The file holds this word new, being among the 100 written. Changing both values by
            // the same bits makes the file's word match neither, while the two still differ from
            // each other as before.
            words[0].oldWord ^= 0x1111;
            words[0].newWord ^= 0x1111;
          }),
          RunOutcome::kJournalMismatch,
          After::kLeft,
          "1 word of the ",
      },
      {"a bit flipped in the magic", 100, Flipped([](std::size_t) { return 1; }),
       RunOutcome::kJournalDamaged, After::kLeft, "is damaged (not an undo journal)"},
      {"a bit flipped in the seal", 100, Flipped([](std::size_t) { return 9; }),
       RunOutcome::kJournalDamaged, After::kLeft, "its seal is neither set nor clear"},
      {"a bit flipped in the file's length", 100, Flipped([](std::size_t) { return 33; }),
       RunOutcome::kJournalDamaged, After::kLeft, "its checksum does not match"},
      {"its word count off by one", 100, Flipped([](std::size_t) { return 40; }, 0x01),
       RunOutcome::kJournalDamaged, After::kLeft, "its length does not fit its words"},
      {"a bit flipped in the body", 100, Flipped([](std::size_t) { return 1000; }),
       RunOutcome::kJournalDamaged, After::kLeft, "its checksum does not match"},
      {"a bit flipped in the checksum", 100, Flipped([](std::size_t n) { return n - 1; }),
       RunOutcome::kJournalDamaged, After::kLeft, "its checksum does not match"},
      {"sealed, cut short", 100, [](auto& j) { j.resize(j.size() - 8); },
       RunOutcome::kJournalDamaged, After::kLeft, "its length does not fit its words"},
      {"sealed, torn, on a file not yet touched", 0, Flipped([](std::size_t n) { return n / 2; }),
       RunOutcome::kJournalDamaged, After::kLeft, "may hold part of that run"},
      {"unsealed", 0, Unseal, RunOutcome::kPatched, After::kPatchedAsFound},
      {"unsealed, cut short", 0,
       [](auto& j) {
         // Without the seal a short journal is no damage: the words go to the file only after
         // sealing, so there is nothing to undo. The sealed journal cut short above is refused
         // instead.
         Unseal(j);
         j.resize(j.size() / 2);
       },
       RunOutcome::kPatched, After::kPatchedAsFound},
      {"unsealed, a sector of its words never written", 0,
       [](auto& j) {
         Unseal(j);
         // Stands for a disk that wrote the sectors out of order: the length is right, but 512
         // bytes in the middle never arrived.
         std::fill(j.begin() + 512, j.begin() + 1024, 0);
       },
       RunOutcome::kPatched, After::kPatchedAsFound},
      {"empty", 0, [](auto& j) { j.clear(); }, RunOutcome::kPatched, After::kPatchedAsFound},
      {"its first 16 bytes zeros, the rest whole", 100,
       [](auto& j) { std::fill(j.begin(), j.begin() + 16, 0); }, RunOutcome::kPatched,
       After::kUndoneAndPatched},
      {"its first sector zeros, on a file not yet touched", 0,
       [](auto& j) {
         // The journal has to reach beyond the zeros, or this would be the same case as the one
         // that is zeros to its end.
         ASSERT_GT(j.size(), 4096u);
         std::fill(j.begin(), j.begin() + 4096, 0);
       },
       RunOutcome::kPatched, After::kPatchedAsFound},
      {"its first sector zeros, on a file that holds some of its later words new", 100,
       [](auto& j) {
         ASSERT_GT(j.size(), 1024u);
         // Some of the words the file holds new are still readable after the zeros, so the file
         // was evidently touched; the words lost in the first sector cannot be put back, and the
         // run must refuse.
         std::fill(j.begin(), j.begin() + 512, 0);
       },
       RunOutcome::kJournalDamaged, After::kLeft, "it was cut short before any word was written"},
      {"zeros to its end", 0, [](auto& j) { std::fill(j.begin(), j.end(), 0); },
       RunOutcome::kPatched, After::kPatchedAsFound},
      {"unsealed, yet the file holds some of its new words", 100, Unseal,
       RunOutcome::kJournalDamaged, After::kLeft,
       "it was cut short before any word was written under it, yet the file holds 100 of its "},
      {"crafted: an old word that no run changes into its new one", 100,
       WordsChanged([](std::vector<WordWrite>& words) { words[0].oldWord ^= 0x0001; }),
       RunOutcome::kJournalMismatch, After::kLeft, "it does not fit the file: its words are not"},
      {"made by a run with other options than its words are", 100, Recoded([](UndoJournal& j) {
         // Only the options recorded in the journal change; the words stay those of the default
         // run, so the two no longer agree.
         j.maker = TintMaker(TintOptions{.colorMode = ColorMode::White});
       }),
       RunOutcome::kJournalMismatch, After::kLeft,
       "its words are not those a tint run with colour White and digits NO writes"},
      {"made by the run with its options", 100,
       Recoded([](UndoJournal& j) { j.maker = TintMaker(TintOptions{}); }), RunOutcome::kPatched,
       After::kUndoneAndPatched},
      {"100 GB", 100, [](auto& j) { j.resize(j.size() + 8); }, RunOutcome::kJournalDamaged,
       After::kLeft, "more than a journal of a file of"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const auto file = dir / "panel.gau";
    const auto journalPath = JournalPathOf(file);
    std::vector<std::uint8_t> original;
    LeaveInterruptedRun(file, c.written, original);
    // The mixed file as the run will find it, which is also what must remain when the run refuses.
    const std::vector<std::uint8_t> found = ReadFileBytes(file);
    std::vector<std::uint8_t> journal = ReadFileBytes(journalPath);
    c.spoil(journal);
    WriteFileBytes(journalPath, journal);
    // The length is set on the file itself, as a vector of that size could not be held in memory.
    // The shift is done in 64 bits because 100 << 30 does not fit in 32.
    if (std::string(c.name) == "100 GB") {
      ResizeFile(journalPath, std::int64_t{100} << 30);
    }

    const PatchReport report = PatchRun(file, TintOptions{});
    EXPECT_EQ(report.outcome, c.outcome) << report.reason;
    // The cases patched as found all start with no word written, so `found` equals `original`
    // there and the bytes alone could not show whether an undo took place. This flag does.
    EXPECT_EQ(report.undoneBefore, c.after == After::kUndoneAndPatched);
    EXPECT_EQ(std::filesystem::exists(journalPath), c.after == After::kLeft);
    const std::vector<std::uint8_t> now = ReadFileBytes(file);
    switch (c.after) {
      case After::kUndoneAndPatched:
        EXPECT_TRUE(now == RunPlain(original, TintOptions{}).bytes);
        break;
      case After::kPatchedAsFound:
        EXPECT_TRUE(now == RunPlain(found, TintOptions{}).bytes);
        break;
      case After::kLeft:
        EXPECT_TRUE(now == found);
        // The file's bytes must be the same as before even where it holds part of the interrupted
        // run: a journal in doubt is not applied in part.
        EXPECT_NE(FailureText(report).find(c.says), std::string::npos) << FailureText(report);
        EXPECT_TRUE(FailureText(report).ends_with("; file not changed")) << FailureText(report);
        break;
    }
  }
}

// A journal and its file copied to new files, as on a disk that numbers its files anew at
// each mount or a copy of the whole disk: the journal is still the file's.
TEST(JournalTest, AFileAndJournalCopiedToNewFilesAreStillRecovered) {
  TempDir dir;
  const auto file = dir / "panel.gau";
  std::vector<std::uint8_t> original;
  LeaveInterruptedRun(file, 100, original);
  FileIdentity before;
  ASSERT_TRUE(NativeFileSystem().IdentityOf(file, before).ok());
  for (const std::filesystem::path& p : {file, JournalPathOf(file)}) {
    // The copy is made while the first file still exists, so the two cannot share a file number.
    // Removing the first and renaming the copy then puts the new file at the old path.
    std::filesystem::path copy = p;
    copy += ".copy";
    std::filesystem::copy_file(p, copy);
    std::filesystem::remove(p);
    std::filesystem::rename(copy, p);
  }
  FileIdentity after;
  ASSERT_TRUE(NativeFileSystem().IdentityOf(file, after).ok());
  // The test means something only if the file's identity really changed, because the journal still
  // records the former one.
  ASSERT_NE(before, after);

  const PatchReport report = PatchRun(file, TintOptions{});
  EXPECT_EQ(report.outcome, RunOutcome::kPatched) << report.reason;
  EXPECT_TRUE(report.undoneBefore);
  EXPECT_TRUE(ReadFileBytes(file) == RunPlain(original, TintOptions{}).bytes);
  EXPECT_EQ(NamesIn(dir.path()), std::vector<std::string>{"panel.gau"});
}

// A journal too long for its file is refused before it is read, and a batch goes on past it.
TEST(JournalTest, AHugeJournalIsRefusedAndTheBatchGoesOn) {
  TempDir dir;
  std::vector<std::uint8_t> original;
  // With no word written, a.gau still holds its original bytes, which the end of the test relies
  // on.
  LeaveInterruptedRun(dir / "a.gau", 0, original);
  // Makes the journal far longer than one for this file could be, so its length alone is reason to
  // refuse it.
  ResizeFile(JournalPathOf(dir / "a.gau"), std::int64_t{100} << 30);
  WriteFileBytes(dir / "b.gau", TwoFarRegions());
  const RunRequest requests[] = {{dir / "a.gau", {}, {}, {}}, {dir / "b.gau", {}, {}, {}}};
  const std::vector<PatchReport> reports = PatchRuns(requests, TintOptions{});
  // Reports come in the order of the requests. The refused file is first, so the second shows that
  // the batch went on after a failure.
  EXPECT_EQ(reports[0].outcome, RunOutcome::kJournalDamaged);
  EXPECT_EQ(reports[1].outcome, RunOutcome::kPatched);
  EXPECT_TRUE(ReadFileBytes(dir / "a.gau") == original);
  EXPECT_TRUE(ReadFileBytes(dir / "b.gau") == RunPlain(TwoFarRegions(), TintOptions{}).bytes);
}

}  // namespace
}  // namespace gau::test
