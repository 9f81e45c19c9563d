// gaulight over a tree of folders, as a simulator holds its gauges: folders named, walked with
// -r, links to folders left alone, an interrupted run's journal in a subfolder; and status,
// which tells what each file holds.
#include <gtest/gtest.h>

#include <functional>
#include <nlohmann/json.hpp>

#include "shared/file/directory.h"
#include "shared/file/file_system.h"
#include "shared/undo/undo_journal.h"
#include "support/image_run.h"
#include "support/run_program.h"
#include "support/temp_dir.h"
#include "support/unpacked_words.h"

namespace gau::test {
namespace {

const std::filesystem::path kGaulight = GAULIGHT_PATH;

// What a run killed halfway through its write-back leaves: the first half of its words
// written, and its whole journal beside the file.
void LeaveInterruptedRun(const std::filesystem::path& file, const std::vector<std::uint8_t>& bytes,
                         JournalMaker maker = {}) {
  const ImageRun run = RunPlain(bytes, TintOptions{});
  std::vector<std::uint8_t> half = bytes;
  WordList changing;
  const std::vector<WordWrite> words = Unpacked(run.report.matchedWords);
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (words[i].Changes()) {
      changing.push_back(words[i]);
      if (i < words.size() / 2) {
        const auto at = static_cast<std::size_t>(words[i].position - 1);
        half[at] = static_cast<std::uint8_t>(words[i].newWord & 0xFF);
        half[at + 1] = static_cast<std::uint8_t>(words[i].newWord >> 8);
      }
    }
  }
  WriteFileBytes(file, half);
  UndoJournal journal;
  ASSERT_TRUE(NativeFileSystem().IdentityOf(file, journal.identity).ok());
  journal.length = static_cast<std::int64_t>(bytes.size());
  journal.words = changing;
  journal.maker = maker;
  WriteFileBytes(JournalPathOf(file), EncodeJournal(journal));
}

// tree/
//   Alpha.GAU  beta.gau  readme.txt
//   Empty/
//   panel/  CLOCK.gau  deep/gamma.Gau
//   Zulu/   delta.gau (an interrupted run's, with its journal)
//   link -> panel (POSIX)
class GaulightTreeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(Run({"samples", "-q", "."}).exitCode, 0);
    radio_ = ReadFileBytes(dir_ / "RADIO.GAU");
    airspeed_ = ReadFileBytes(dir_ / "airspeed.gau");
    const std::vector<std::uint8_t> clock = ReadFileBytes(dir_ / "clock.gau");
    for (const char* folder : {"tree/Empty", "tree/panel/deep", "tree/Zulu"}) {
      std::filesystem::create_directories(dir_ / folder);
    }
    WriteFileBytes(dir_ / "tree/Alpha.GAU", radio_);
    WriteFileBytes(dir_ / "tree/beta.gau", airspeed_);
    WriteFileBytes(dir_ / "tree/readme.txt", {'h', 'i'});
    WriteFileBytes(dir_ / "tree/panel/CLOCK.gau", clock);
    WriteFileBytes(dir_ / "tree/panel/deep/gamma.Gau", airspeed_);
    LeaveInterruptedRun(dir_ / "tree/Zulu/delta.gau", airspeed_);
#ifndef _WIN32
    std::filesystem::create_directory_symlink("panel", dir_ / "tree/link");
#endif
  }

  ProgramResult Run(const std::vector<std::string>& args) {
    return RunProgram(kGaulight, args, dir_.path());
  }

  // A path below the test's folder as gaulight shows it.
  static std::string Shown(const std::string& path) {
    return DisplayName(std::filesystem::path(path).make_preferred());
  }

  // What the walk says of the link, where there is one.
  static std::string LinkNote() {
#ifdef _WIN32
    return "";
#else
    return "gaulight: tree/link: a link to a folder; not followed\n";
#endif
  }

  TempDir dir_;
  std::vector<std::uint8_t> radio_;
  std::vector<std::uint8_t> airspeed_;
};

TEST_F(GaulightTreeTest, RecoverLooksIntoSubfoldersWithRAndSaysWhereItLooked) {
  const ProgramResult flat = Run({"recover", "tree"});
  EXPECT_EQ(flat.exitCode, 0) << flat.err;
  EXPECT_EQ(flat.out,
            "tree: no interrupted run to undo; no undo journal in it (2 instrument files); 3 "
            "folders inside not looked into (-r does)\n");
  EXPECT_TRUE(std::filesystem::exists(dir_ / "tree/Zulu/delta.gau.undo"));

  const ProgramResult deep = Run({"recover", "-r", "tree"});
  EXPECT_EQ(deep.exitCode, 0) << deep.err;
  EXPECT_EQ(deep.out, Shown("tree/Zulu/delta.gau") + ": an interrupted run was undone\n");
  EXPECT_EQ(deep.err, LinkNote());
  EXPECT_EQ(ReadFileBytes(dir_ / "tree/Zulu/delta.gau"), airspeed_);

  const ProgramResult again = Run({"recover", "--recursive", "tree"});
  EXPECT_EQ(again.out,
            "tree: no interrupted run to undo; no undo journal in it or the 4 folders below it "
            "(5 instrument files)\n");
}

TEST_F(GaulightTreeTest, TintAndRestoreWalkTheTreeInTheListingsOrder) {
  ASSERT_EQ(Run({"recover", "-r", "-q", "tree"}).exitCode, 0);
  const ProgramResult flat = Run({"tint", "-n", "-q", "tree"});
  EXPECT_EQ(flat.exitCode, 0) << flat.err;
  EXPECT_EQ(flat.err, "");

  const ProgramResult tint = Run({"tint", "-r", "--backup", "tree"});
  EXPECT_EQ(tint.exitCode, 0) << tint.err;
  EXPECT_EQ(tint.err, LinkNote());
  const std::string airspeed =
      ": marker at 515, 8 entries, 7 anchors, 28 words changed; original saved as ";
  EXPECT_EQ(
      Lines(tint.out),
      (std::vector<std::string>{
          Shown("tree/Alpha.GAU") +
              ": marker at 515, 20 entries, 19 anchors, 76 words changed; original saved "
              "as " +
              Shown("tree/Alpha.GAU.orig"),
          Shown("tree/beta.gau") + airspeed + Shown("tree/beta.gau.orig"),
          Shown("tree/panel/CLOCK.gau") + ": no marker; file not changed",
          Shown("tree/panel/deep/gamma.Gau") + airspeed + Shown("tree/panel/deep/gamma.Gau.orig"),
          Shown("tree/Zulu/delta.gau") + airspeed + Shown("tree/Zulu/delta.gau.orig"),
      }));
  EXPECT_NE(ReadFileBytes(dir_ / "tree/panel/deep/gamma.Gau"), airspeed_);

  std::filesystem::remove(dir_ / "tree/beta.gau.orig");
  const ProgramResult restore = Run({"restore", "-r", "tree"});
  EXPECT_EQ(restore.exitCode, 0) << restore.err;
  EXPECT_EQ(
      Lines(restore.out),
      (std::vector<std::string>{
          Shown("tree/Alpha.GAU") + ": restored from " + Shown("tree/Alpha.GAU.orig"),
          Shown("tree/beta.gau") + ": no backup beta.gau.orig; left as it is",
          Shown("tree/panel/CLOCK.gau") + ": no backup CLOCK.gau.orig; left as it is",
          Shown("tree/panel/deep/gamma.Gau") + ": restored from " +
              Shown("tree/panel/deep/gamma.Gau.orig"),
          Shown("tree/Zulu/delta.gau") + ": restored from " + Shown("tree/Zulu/delta.gau.orig"),
      }));
  EXPECT_EQ(ReadFileBytes(dir_ / "tree/Alpha.GAU"), radio_);
  EXPECT_EQ(ReadFileBytes(dir_ / "tree/panel/deep/gamma.Gau"), airspeed_);
  EXPECT_NE(ReadFileBytes(dir_ / "tree/beta.gau"), airspeed_);

  // A file named without a backup is still a failure.
  const ProgramResult named = Run({"restore", "tree/beta.gau"});
  EXPECT_EQ(named.exitCode, 1);
}

TEST_F(GaulightTreeTest, AFolderWithoutInstrumentFilesIsSaidAndIsNoFailure) {
  const ProgramResult r = Run({"tint", "tree/Empty", "-r", "tree/panel/deep"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err, "gaulight: tree/Empty: no instrument file in it or below it\n");  // as named
  EXPECT_EQ(Lines(r.out).size(), 1u);
}

// The words a pink run with `options` would patch, with the pink mark and without, by the
// rules' own scan.
std::pair<int, int> PinkMarks(const std::vector<std::uint8_t>& bytes, const TintOptions& options) {
  int pink = 0;
  int other = 0;
  for (const WordWrite& w : RunPlain(bytes, options).report.matchedWords) {
    (w.oldWord >> 8 == 0x40 ? pink : other) += 1;
  }
  return {pink, other};
}

TEST_F(GaulightTreeTest, StatusTellsWhatEachFileHoldsAndChangesNothing) {
  // tree/Alpha.GAU pink with a backup; tree/beta.gau white; gamma untouched; delta half tinted
  // by a killed run; gps.gau with each word.
  ASSERT_EQ(Run({"tint", "-q", "--backup", "tree/Alpha.GAU"}).exitCode, 0);
  ASSERT_EQ(Run({"tint", "-q", "--color", "white", "tree/beta.gau"}).exitCode, 0);
  WriteFileBytes(dir_ / "tree/beta.gau.orig", {1, 2, 3});  // another version's
  const std::vector<std::uint8_t> alpha = ReadFileBytes(dir_ / "tree/Alpha.GAU");
  const std::vector<std::uint8_t> beta = ReadFileBytes(dir_ / "tree/beta.gau");
  const std::vector<std::uint8_t> delta = ReadFileBytes(dir_ / "tree/Zulu/delta.gau");
  const auto [alphaPink, alphaOther] = PinkMarks(alpha, TintOptions{});
  const auto [betaPink, betaOther] = PinkMarks(beta, TintOptions{});
  const auto [gammaPink, gammaOther] = PinkMarks(airspeed_, TintOptions{});
  const auto [deltaPink, deltaOther] = PinkMarks(delta, TintOptions{});
  EXPECT_EQ(alphaOther, 0);
  EXPECT_EQ(betaPink, 0);
  EXPECT_EQ(gammaPink, 0);
  EXPECT_GT(deltaPink, 0);
  EXPECT_GT(deltaOther, 0);
  const auto counts = [](int pink, int other) {
    return std::to_string(pink + other) + " words to patch: " + std::to_string(pink) +
           " with the pink mark, " + std::to_string(other) + " without";
  };
  const std::string marker = ": marker at 515, 8 entries, 7 anchors, ";
  const ProgramResult r = Run({"status", "-r", "tree"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err, LinkNote());
  EXPECT_EQ(Lines(r.out),
            (std::vector<std::string>{
                Shown("tree/Alpha.GAU") + ": marker at 515, 20 entries, 19 anchors, " +
                    counts(alphaPink, alphaOther) + "; backup Alpha.GAU.orig of the file's length",
                Shown("tree/beta.gau") + marker + counts(betaPink, betaOther) +
                    "; backup beta.gau.orig of another length",
                Shown("tree/panel/CLOCK.gau") + ": no marker; no backup",
                Shown("tree/panel/deep/gamma.Gau") + marker + counts(gammaPink, gammaOther) +
                    "; no backup",
                Shown("tree/Zulu/delta.gau") + marker + counts(deltaPink, deltaOther) +
                    "; no backup; an interrupted run's journal waits: the next writing run undoes "
                    "it",
            }));
  EXPECT_EQ(ReadFileBytes(dir_ / "tree/Alpha.GAU"), alpha);
  EXPECT_EQ(ReadFileBytes(dir_ / "tree/Zulu/delta.gau"), delta);
  EXPECT_TRUE(std::filesystem::exists(dir_ / "tree/Zulu/delta.gau.undo"));

  const ProgramResult json = Run({"status", "--json", "tree/Zulu/delta.gau", "tree/beta.gau"});
  EXPECT_EQ(json.exitCode, 0) << json.err;
  const std::vector<std::string> objects = Lines(json.out);
  ASSERT_EQ(objects.size(), 2u);
  const nlohmann::json d = nlohmann::json::parse(objects[0]);
  EXPECT_EQ(d["version"], 2);
  EXPECT_EQ(d["file"]["text"], "tree/Zulu/delta.gau");
  EXPECT_EQ(d["outcome"], "would patch");
  EXPECT_EQ(d["pinkMarked"], deltaPink);
  EXPECT_EQ(d["notPinkMarked"], deltaOther);
  EXPECT_EQ(d["journalPending"], true);
  EXPECT_EQ(d["backup"]["exists"], false);
  const nlohmann::json b = nlohmann::json::parse(objects[1]);
  EXPECT_EQ(b["backup"]["exists"], true);
  EXPECT_EQ(b["backup"]["sameLength"], false);
  EXPECT_FALSE(b.contains("backlight"));

  const ProgramResult missing = Run({"status", "tree/nosuch.gau"});
  EXPECT_EQ(missing.exitCode, 1);
  EXPECT_EQ(missing.err, "gaulight: tree/nosuch.gau: no such file or folder\n");
}

// Status tells what the next writing run does with a journal, as that run decides it: the
// run that follows does just that, and a journal it refuses is refused for the reason status
// gave.
TEST_F(GaulightTreeTest, StatusSaysWhatTheNextRunDoesWithAJournal) {
  const auto file = dir_ / "tree/Zulu/delta.gau";
  const auto journal = JournalPathOf(file);
  const std::string shown = "tree/Zulu/delta.gau";  // as named
  const struct {
    const char* name;
    std::function<void()> leave;
    const char* next;
    const char* words;
  } cases[] = {
      {"a run cut short", [] {}, "undo",
       "an interrupted run's journal waits: the next writing run undoes it"},
      {"another file's journal",
       [&] {
         LeaveInterruptedRun(dir_ / "other.gau", radio_);
         std::filesystem::rename(JournalPathOf(dir_ / "other.gau"), journal);
       },
       "refuse", "an undo journal that the next writing run refuses: delta.gau.undo does not fit"},
      {"words its maker does not write",
       [&] {
         std::filesystem::remove(journal);
         LeaveInterruptedRun(file, airspeed_, {JournalMaker::kTint, 1, 0});
       },
       "refuse",
       "an undo journal that the next writing run refuses: delta.gau.undo is not to be trusted "
       "(it does not fit the file: its words are not those a tint run with colour White"},
      {"damaged",
       [&] {
         std::vector<std::uint8_t> bytes = ReadFileBytes(journal);
         bytes[bytes.size() / 2] ^= 0x5A;
         WriteFileBytes(journal, bytes);
       },
       "refuse", "an undo journal that the next writing run refuses: delta.gau.undo is damaged"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(journal);
    LeaveInterruptedRun(file, airspeed_);
    c.leave();
    const ProgramResult told = Run({"status", "tree/Zulu/delta.gau"});
    EXPECT_EQ(told.exitCode, 0) << told.err;
    EXPECT_NE(told.out.find("; " + std::string(c.words)), std::string::npos) << told.out;
    const ProgramResult json = Run({"status", "--json", "tree/Zulu/delta.gau"});
    const nlohmann::json j = nlohmann::json::parse(json.out);
    EXPECT_EQ(j["journal"]["next"], c.next);
    const ProgramResult run = Run({"tint", "tree/Zulu/delta.gau"});
    if (std::string(c.next) == "undo") {
      EXPECT_EQ(run.exitCode, 0) << run.err;
      EXPECT_NE(run.out.find(shown + ": an interrupted run was undone first"), std::string::npos)
          << run.out;
      EXPECT_EQ(ReadFileBytes(file), RunPlain(airspeed_, TintOptions{}).bytes);
    } else {
      // The reason the run gives is the one status gave.
      const std::string reason = j["journal"]["reason"];
      EXPECT_EQ(run.exitCode, 1);
      EXPECT_NE(run.err.find(shown + ": " + reason), std::string::npos) << run.err;
      EXPECT_NE(told.out.find(reason), std::string::npos);
      EXPECT_TRUE(std::filesystem::exists(journal));
    }
  }
}

TEST_F(GaulightTreeTest, StatusReadsTheGpsBacklightWord) {
  struct Case {
    const char* word;
    const char* said;
  };
  const Case cases[] = {
      {"none", "none (0x0000)"}, {"pink", "pink (0x4000)"}, {"white", "white (0x0004)"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word);
    ASSERT_EQ(Run({"gps", "-q", c.word}).exitCode, 0);
    const ProgramResult r = Run({"status", "gps.gau"});
    EXPECT_EQ(r.out,
              "gps.gau: marker at 515, 0 entries: fewer than two entries; backlight word "
              "at 34465: " +
                  std::string(c.said) + "; no backup\n");
    const nlohmann::json j = nlohmann::json::parse(Run({"status", "--json", "gps.gau"}).out);
    EXPECT_EQ(j["backlight"]["setting"], c.word);
  }
  std::vector<std::uint8_t> other = ReadFileBytes(dir_ / "gps.gau");
  other[34464] = 0x34;
  other[34465] = 0x12;
  WriteFileBytes(dir_ / "gps.gau", other);
  EXPECT_EQ(Run({"status", "gps.gau"}).out,
            "gps.gau: marker at 515, 0 entries: fewer than two entries; backlight word at 34465: "
            "other (0x1234); no backup\n");
  other.resize(100);
  WriteFileBytes(dir_ / "gps.gau", other);
  EXPECT_EQ(Run({"status", "gps.gau"}).out,
            "gps.gau: no marker; no backlight word (the file has 100 bytes); no backup\n");
}

}  // namespace
}  // namespace gau::test
