// Kill trials: runs ended at random moments, and what they left.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "shared/format/word_write.h"
#include "support/killable_program.h"
#include "tintgau/rules/tint_options.h"

// Runs ended at random moments, and what they leave: a file is as it was, fully patched, or
// a mix of the two, read word by word; its undo journal is missing, cut short or whole.
namespace gau::test {

// A file before a run, after one whole run and after two, with the words the run changes.
struct RunVersions {
  std::vector<std::uint8_t> old;
  std::vector<std::uint8_t> patched;
  std::vector<std::uint8_t> twice;
  std::vector<WordWrite> changes;  // in file order
};
RunVersions VersionsOf(std::vector<std::uint8_t> original, const TintOptions& options);

enum class Content { kOld, kNew, kMixed };

struct ContentCheck {
  Content content = Content::kMixed;
  std::size_t oldWords = 0;     // changing words that hold their old value
  std::size_t newWords = 0;     // ... their new value
  std::size_t otherWords = 0;   // ... neither (a word torn between two calls, or foreign)
  std::int64_t otherByte = -1;  // the first byte outside the changing words that differs
  std::string Describe() const;
};
ContentCheck CheckContent(const std::vector<std::uint8_t>& bytes, const RunVersions& versions);

enum class JournalState {
  kNone,
  kTorn,     // there, but not a whole journal: cut short while it was written
  kWhole,    // a whole journal of this run's words
  kForeign,  // a whole journal that names other words than the run changes
};
JournalState ReadJournalState(const std::filesystem::path& file, const RunVersions& versions);

// Where a kill landed, as told by what it left.
enum class Landing {
  kBeforeJournal,   // no journal, the file as it was
  kInJournal,       // the journal cut short, the file as it was
  kBeforeWords,     // a whole journal, the file as it was
  kInWords,         // a whole journal, the file a mix
  kBeforeRemoval,   // a whole journal, the file fully patched
  kAfterWriteBack,  // no journal, the file fully patched: killed before the program ended
  kFinished,        // the program ended by itself before the kill
  kImpossible,      // anything else: a state the write protocol must never leave
};
const char* NameOf(Landing landing);
Landing LandingOf(bool killed, JournalState journal, Content content);

// How a trial aims its kill.
enum class Aim {
  kAnyMoment,     // a random moment of the whole run, measured from its start
  kAfterJournal,  // a random moment after the journal first shows
  kAtWord,        // as soon as a random changing word is seen written
};
const char* NameOf(Aim aim);

struct KillPlan {
  Aim aim = Aim::kAnyMoment;
  double share = 0;      // of the measured span, for kAnyMoment and kAfterJournal
  std::size_t word = 0;  // the index into RunVersions::changes, for kAtWord
  std::string Describe() const;
};

// How long one whole run took: from its start to its end, and from the journal's first
// showing to the end. Measured on the machine at hand, to spread the kills over the run.
struct RunSpan {
  std::chrono::microseconds run{0};
  std::chrono::microseconds rest{0};
};

// Starts the run to be ended; true once it is under way.
using RunStarter = std::function<bool(KillableProgram&)>;

// A whole run of `start` on `file`, watched for its journal.
struct WholeRun {
  bool started = false;
  bool hung = false;
  KillableProgram::Ending ending;
  RunSpan span;
};
WholeRun RunToTheEnd(const RunStarter& start, const std::filesystem::path& file);

// One run of `start` on `file` ended by a kill aimed as `plan` says, and what it left.
struct KillOutcome {
  bool started = false;
  bool hung = false;
  KillableProgram::Ending ending;
  JournalState journal = JournalState::kNone;
  ContentCheck content;
  Landing landing = Landing::kImpossible;
};
KillOutcome KillOneRun(const RunStarter& start, const std::filesystem::path& file,
                       const RunVersions& versions, const KillPlan& plan, const RunSpan& span);

// A plan drawn from `random`: each aim as often, the moment or the word uniform.
KillPlan DrawPlan(std::mt19937_64& random, std::size_t words);

// The seed of the trials: GAU_KILL_SEED when set (to repeat a failed series), else a fresh
// one. Printed by the tests, with how to repeat it.
std::uint64_t KillSeed();

// Counts by name, for the line a series prints at its end.
struct Tally {
  std::map<std::string, int> counts;
  void Add(const std::string& what) { ++counts[what]; }
  std::string Describe() const;
};

}  // namespace gau::test
