// Runs ended at random moments, and the reading of what they left in the file and its journal.
#include "support/kill_trials.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sstream>
#include <thread>

#include "shared/file/file_system.h"
#include "shared/format/byte_order.h"
#include "shared/undo/undo_journal.h"
#include "support/image_run.h"
#include "support/temp_dir.h"
#include "support/unpacked_words.h"

namespace gau::test {

namespace {

using Clock = std::chrono::steady_clock;

// No wait in the trials lasts longer: a program that runs on is killed and reported.
constexpr auto kPatience = std::chrono::minutes(1);

// Between two looks at the journal: short against a write-back, long enough to leave the
// processor to the program.
constexpr auto kLookInterval = std::chrono::microseconds(50);

template <typename Duration>
std::chrono::microseconds Micros(Duration d) {
  return std::chrono::duration_cast<std::chrono::microseconds>(d);
}

// Tells only that the journal exists, not that it is complete: a kill right after this may still
// find it half written.
bool JournalShows(const std::filesystem::path& file) {
  return NativeFileSystem().Exists(JournalPathOf(file));
}

// Waits until the journal shows or the program ends; true for the journal.
bool AwaitJournal(KillableProgram& program, const std::filesystem::path& file) {
  // False also means that the time ran out; the caller kills the program in either case.
  const auto deadline = Clock::now() + kPatience;
  while (Clock::now() < deadline) {
    if (JournalShows(file)) {
      return true;
    }
    if (program.Ended()) {
      return false;
    }
    std::this_thread::sleep_for(kLookInterval);
  }
  return false;
}

// Waits, reading the word over and over through a file of its own, until it reads other than
// its old value or the program ends.
void AwaitWord(KillableProgram& program, const std::filesystem::path& file, const WordWrite& w) {
  // If the file cannot be opened there is nothing to watch, and the caller's kill follows at once.
  std::unique_ptr<File> reader;
  if (!NativeFileSystem().Open(file, Access::kReadOnly, Creation::kMustExist, reader).ok()) {
    return;
  }
  const auto deadline = Clock::now() + kPatience;
  for (unsigned round = 0;; ++round) {
    std::uint8_t now[2] = {};
    std::size_t got = 0;
    // Only a full two-byte read counts, as a short one would leave zeros in the buffer that look
    // like a change.
    if (reader->ReadAt(OffsetOf(w.position), now, sizeof now, got).ok() && got == sizeof now &&
        LoadU16(now) != w.oldWord) {
      return;
    }
    // The program and the clock are looked at in every 16th round only (15, 31, 47), which keeps
    // the reads close together and the kill close to the write.
    if (round % 16 == 15 && (program.Ended() || Clock::now() > deadline)) {
      return;
    }
    std::this_thread::yield();
  }
}

}  // namespace

// Works out what a run on this file should leave, for the trials to compare with. The original is
// moved into the result only after the plain run has read it.
RunVersions VersionsOf(std::vector<std::uint8_t> original, const TintOptions& options) {
  RunVersions v;
  const ImageRun once = RunPlain(original, options);
  v.patched = once.bytes;
  // The second run in the fast form, as the program makes it (checked against the plain
  // form elsewhere): the plain form takes far longer over files of megabytes.
  v.twice = RunFast(v.patched, options, BestScanKernels()).bytes;
  v.old = std::move(original);
  // The report also lists matched words that already hold their new value. They are dropped, since
  // such a word could not show whether the run had written it.
  std::copy_if(once.report.matchedWords.begin(), once.report.matchedWords.end(),
               std::back_inserter(v.changes), [](const WordWrite& w) { return w.Changes(); });
  // CheckContent walks the file once from front to back and needs the words in this order.
  std::sort(v.changes.begin(), v.changes.end(),
            [](const WordWrite& a, const WordWrite& b) { return a.position < b.position; });
  return v;
}

std::string ContentCheck::Describe() const {
  std::ostringstream out;
  out << (content == Content::kOld   ? "old"
          : content == Content::kNew ? "new"
                                     : "MIXED")
      << " (" << oldWords << " words old, " << newWords << " new, " << otherWords << " neither";
  if (otherByte >= 0) {
    out << ", a byte outside them changed at offset " << otherByte;
  }
  out << ")";
  return out.str();
}

// Sorts the file's words into old, new and neither, and compares the stretches between them with
// the original. One changed byte outside the words, or one word that is neither, keeps the content
// from being called old or new.
ContentCheck CheckContent(const std::vector<std::uint8_t>& bytes, const RunVersions& versions) {
  ContentCheck check;
  const std::vector<std::uint8_t>& old = versions.old;
  if (bytes.size() != old.size()) {
    // The first offset that only one of the two has: 96 for a file cut from 100 bytes to 96.
    check.otherByte = static_cast<std::int64_t>(std::min(bytes.size(), old.size()));
    return check;
  }
  std::size_t from = 0;  // the first byte not yet compared
  // Compares from the last word's end up to the given offset and keeps only the first difference.
  // memcmp passes over equal stretches quickly, and mismatch runs just once, to find the place.
  // Words that adjoin leave an empty stretch, which is skipped.
  const auto compareUpTo = [&](std::size_t end) {
    if (check.otherByte < 0 && end > from &&
        std::memcmp(bytes.data() + from, old.data() + from, end - from) != 0) {
      const auto at = std::mismatch(bytes.begin() + static_cast<std::ptrdiff_t>(from),
                                    bytes.begin() + static_cast<std::ptrdiff_t>(end),
                                    old.begin() + static_cast<std::ptrdiff_t>(from));
      check.otherByte = at.first - bytes.begin();
    }
  };
  for (const WordWrite& w : versions.changes) {
    const auto at = static_cast<std::size_t>(OffsetOf(w.position));
    compareUpTo(at);
    const std::uint16_t now = LoadU16(bytes.data() + at);
    if (now == w.oldWord) {
      ++check.oldWords;
    } else if (now == w.newWord) {
      ++check.newWords;
    } else {
      ++check.otherWords;
    }
    // A word at position 11 has offset 10: bytes up to 9 were compared as a stretch, 10 and 11 as
    // the word, and the next stretch starts at 12.
    from = at + 2;
  }
  compareUpTo(bytes.size());
  // Without any changed words both counts are zero and the content is old, because that test comes
  // first.
  if (check.otherByte < 0 && check.otherWords == 0) {
    check.content = check.newWords == 0   ? Content::kOld
                    : check.oldWords == 0 ? Content::kNew
                                          : Content::kMixed;
  }
  return check;
}

// A journal that does not decode counts as torn. One that decodes must list exactly the expected
// changes and the original's length to be whole; otherwise it is foreign, which LandingOf treats
// as impossible after a kill.
JournalState ReadJournalState(const std::filesystem::path& file, const RunVersions& versions) {
  const std::filesystem::path journalPath = JournalPathOf(file);
  if (!NativeFileSystem().Exists(journalPath)) {
    return JournalState::kNone;
  }
  UndoJournal journal;
  if (!DecodeJournal(ReadFileBytes(journalPath), journal)) {
    return JournalState::kTorn;
  }
  return Unpacked(journal.words) == versions.changes &&
                 journal.length == static_cast<std::int64_t>(versions.old.size())
             ? JournalState::kWhole
             : JournalState::kForeign;
}

const char* NameOf(Landing landing) {
  switch (landing) {
    case Landing::kBeforeJournal:
      return "before the journal";
    case Landing::kInJournal:
      return "while the journal was written";
    case Landing::kBeforeWords:
      return "journal whole, no word written";
    case Landing::kInWords:
      return "inside the word writes";
    case Landing::kBeforeRemoval:
      return "words written, journal not yet removed";
    case Landing::kAfterWriteBack:
      return "after the write-back";
    case Landing::kFinished:
      return "after the program ended";
    case Landing::kImpossible:
      break;
  }
  return "IMPOSSIBLE STATE";
}

// Combines the journal and the content into the point the run had reached. The journal is complete
// before the first word is written and goes after the last, so changed words beside a torn
// journal, or a mixture without a journal, cannot come from a correct run. A run that was not
// killed must leave new words and no journal.
Landing LandingOf(bool killed, JournalState journal, Content content) {
  if (!killed) {
    return journal == JournalState::kNone && content == Content::kNew ? Landing::kFinished
                                                                      : Landing::kImpossible;
  }
  switch (journal) {
    case JournalState::kNone:
      return content == Content::kOld   ? Landing::kBeforeJournal
             : content == Content::kNew ? Landing::kAfterWriteBack
                                        : Landing::kImpossible;
    case JournalState::kTorn:
      return content == Content::kOld ? Landing::kInJournal : Landing::kImpossible;
    case JournalState::kWhole:
      return content == Content::kOld   ? Landing::kBeforeWords
             : content == Content::kNew ? Landing::kBeforeRemoval
                                        : Landing::kInWords;
    case JournalState::kForeign:
      break;
  }
  return Landing::kImpossible;
}

const char* NameOf(Aim aim) {
  switch (aim) {
    case Aim::kAnyMoment:
      return "a moment of the run";
    case Aim::kAfterJournal:
      return "a moment after the journal showed";
    case Aim::kAtWord:
      break;
  }
  return "once a word was written";
}

// Prints only the number that the aim uses: the word for kAtWord, the share for the others.
std::string KillPlan::Describe() const {
  std::ostringstream out;
  out << "kill at " << NameOf(aim);
  if (aim == Aim::kAtWord) {
    out << " (word " << word << ")";
  } else {
    out << " (" << share << " of its span)";
  }
  return out.str();
}

// Times an undisturbed run, so that kills can be aimed at shares of its length. The journal is
// seen only by polling, so its moment may be late by a look or missed altogether.
WholeRun RunToTheEnd(const RunStarter& start, const std::filesystem::path& file) {
  WholeRun whole;
  KillableProgram program;
  const auto begun = Clock::now();
  if (!(whole.started = start(program))) {
    return whole;
  }
  // The clock's zero stands for a journal not seen yet; once it is set, the file system is no
  // longer asked.
  auto journalAt = Clock::time_point{};
  const auto deadline = begun + kPatience;
  while (!program.Ended() && Clock::now() < deadline) {
    if (journalAt == Clock::time_point{} && JournalShows(file)) {
      journalAt = Clock::now();
    }
    std::this_thread::sleep_for(kLookInterval);
  }
  // Taken before Wait, so that the time spent there does not count as part of the run.
  const auto ended = Clock::now();
  whole.ending = program.Wait(&whole.hung);
  whole.span.run = Micros(ended - begun);
  // A run of 80 ms whose journal showed after 30 ms has a rest of 50 ms. If no journal was seen,
  // the rest is the whole run.
  whole.span.rest = journalAt == Clock::time_point{} ? whole.span.run : Micros(ended - journalAt);
  return whole;
}

// Starts a run, kills it at the planned moment and classifies what is left. The span should come
// from RunToTheEnd on the same kind of run, as the shares are taken of it.
KillOutcome KillOneRun(const RunStarter& start, const std::filesystem::path& file,
                       const RunVersions& versions, const KillPlan& plan, const RunSpan& span) {
  KillOutcome outcome;
  {
    // This scope ends the program object before the file and journal are read, so that the
    // readings below are of a finished state.
    KillableProgram program;
    const auto begun = Clock::now();
    if (!(outcome.started = start(program))) {
      return outcome;
    }
    switch (plan.aim) {
      case Aim::kAnyMoment:
        // Counted from before the start, as the span was: a share of 0.5 of 80 ms kills 40 ms
        // after begun, however long the start itself took.
        std::this_thread::sleep_until(begun + Micros(span.run * plan.share));
        break;
      case Aim::kAfterJournal:
        if (AwaitJournal(program, file)) {
          std::this_thread::sleep_for(Micros(span.rest * plan.share));
        }
        break;
      case Aim::kAtWord:
        if (AwaitJournal(program, file)) {
          // at() throws if the plan's word is outside the changes, so the plan must be drawn with
          // their count.
          AwaitWord(program, file, versions.changes.at(plan.word));
        }
        break;
    }
    // The program may have ended by itself before this. The ending from Wait tells which it was,
    // and LandingOf judges the two cases differently.
    program.Kill();
    outcome.ending = program.Wait(&outcome.hung);
  }
  outcome.journal = ReadJournalState(file, versions);
  outcome.content = CheckContent(ReadFileBytes(file), versions);
  outcome.landing = LandingOf(outcome.ending.killed, outcome.journal, outcome.content.content);
  return outcome;
}

// words must be at least 1, since words - 1 would wrap around for 0. Share and word are both drawn
// whatever the aim, and the aim decides which one is used.
KillPlan DrawPlan(std::mt19937_64& random, std::size_t words) {
  KillPlan plan;
  plan.aim = static_cast<Aim>(std::uniform_int_distribution<int>(0, 2)(random));
  // A little past the span, so that some kills come after the end.
  plan.share = std::uniform_real_distribution<double>(0.0, 1.2)(random);
  plan.word = std::uniform_int_distribution<std::size_t>(0, words - 1)(random);
  return plan;
}

// A seed given in the environment is read as a decimal number, which lets a series of plans be
// drawn again. An empty value counts as not given, while text that is no number gives seed 0.
std::uint64_t KillSeed() {
  if (const char* given = std::getenv("GAU_KILL_SEED"); given != nullptr && *given != '\0') {
    return std::strtoull(given, nullptr, 10);
  }
  std::random_device device;
  // One draw of the device fills 32 bits, so two are joined for a 64-bit seed.
  return (std::uint64_t{device()} << 32) | device();
}

std::string Tally::Describe() const {
  std::string text;
  for (const auto& [what, count] : counts) {
    // The separator goes before every item but the first, as in "a: 3; b: 1"; an empty tally gives
    // an empty text.
    text += (text.empty() ? "" : "; ") + what + ": " + std::to_string(count);
  }
  return text;
}

}  // namespace gau::test
