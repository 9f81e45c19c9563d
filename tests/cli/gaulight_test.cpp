// gaulight run as a user runs it: the built program, its output and its exit status.
#include <gtest/gtest.h>

#include <algorithm>

#include <nlohmann/json.hpp>

#include "shared/file/directory.h"
#include "shared/file/file_system.h"
#include "support/image_run.h"
#include "support/run_program.h"
#include "support/temp_dir.h"
#include "support/unpacked_words.h"
#include "tintgau/run/patch_run.h"

namespace gau::test {
namespace {

// Lets the program make its own sample files in a temporary folder, runs its commands on them as a
// user would, and checks output, exit status and file contents. SetUp records the samples in
// originals_, which serves both as the input for computing expected results and as the proof that
// a file was left alone. For tint, the expected bytes and counts come from calling the core in
// this process with the same options. Reports are read line by line, one line or JSON object per
// file in the order of the arguments, with a dry run's text adding a line per word.
const std::filesystem::path kGaulight = GAULIGHT_PATH;

// The system's words for a name that is not there, as the file layer gives them.
std::string NoSuchFileReason() {
#ifdef _WIN32
  // Windows words its messages in the language of the system, so the text is obtained from a real
  // failed open instead of being written down here.
  std::unique_ptr<File> none;
  return NativeFileSystem()
      .Open("no such file.gau", Access::kReadOnly, Creation::kMustExist, none)
      .reason;
#else
  return "No such file or directory";
#endif
}

class GaulightTest : public ::testing::Test {
 protected:
  // A fatal failure here keeps the test body from running, so no test works on samples that were
  // not made.
  void SetUp() override {
    const ProgramResult made = Run({"samples", "."});
    ASSERT_EQ(made.exitCode, 0) << made.err;
    // The names are spelled as the samples command writes them, since letter case counts on most
    // POSIX file systems.
    for (const char* name : {"airspeed.gau", "RADIO.GAU", "clock.gau", "gps.gau"}) {
      originals_[name] = ReadFileBytes(dir_ / name);
    }
  }

  ProgramResult Run(const std::vector<std::string>& args) {
    return RunProgram(kGaulight, args, dir_.path());
  }

  TempDir dir_;
  std::map<std::string, std::vector<std::uint8_t>> originals_;
};

TEST_F(GaulightTest, TintPatchesEachFileAsTheCoreDoesAndSaysWhat) {
  const ProgramResult r = Run(
      {"tint", "--color", "white", "--digits", "yes", "airspeed.gau", "RADIO.GAU", "clock.gau"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err, "");
  const TintOptions options = Options(ColorMode::White, DigitsMode::Yes);
  const std::vector<std::string> lines = Lines(r.out);
  ASSERT_EQ(lines.size(), 3u);
  // The sample files' figures, written out: a change of the report's form shows here.
  const struct {
    const char* name;
    const char* line;
  } files[] = {
      {"airspeed.gau",
       "airspeed.gau: marker at 515, 8 entries, 7 anchors, 4 words changed, 31 already had the "
       "new value"},
      {"RADIO.GAU",
       "RADIO.GAU: marker at 515, 20 entries, 19 anchors, 23 words changed, 129 already had the "
       "new value"},
  };
  for (std::size_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(files[i].name);
    const ImageRun core = RunPlain(originals_[files[i].name], options);
    EXPECT_EQ(ReadFileBytes(dir_ / files[i].name), core.bytes);
    EXPECT_EQ(lines[i], files[i].line);
  }
  EXPECT_EQ(lines[2], "clock.gau: no marker; file not changed");
  EXPECT_EQ(ReadFileBytes(dir_ / "clock.gau"), originals_["clock.gau"]);
}

TEST_F(GaulightTest, DryRunListsEveryWordInBothFormsAndChangesNothing) {
  const PatchReport core = PatchRun(dir_ / "RADIO.GAU", TintOptions{}, RunMode::kDryRun);
  ASSERT_FALSE(core.matchedWords.empty());

  const ProgramResult text = Run({"tint", "--dry-run", "RADIO.GAU"});
  EXPECT_EQ(text.exitCode, 0);
  const std::vector<std::string> lines = Lines(text.out);
  ASSERT_EQ(lines.size(), core.matchedWords.size() + 1);
  const std::vector<WordWrite> words = Unpacked(core.matchedWords);
  EXPECT_EQ(lines[0], "RADIO.GAU: marker at 515, 20 entries, 19 anchors, 76 words would change");
  EXPECT_EQ(lines[1], "  position 611: 0x0006 -> 0x4002");
  EXPECT_EQ(lines[2], "  position 707: 0x0012 -> 0x400E");
  EXPECT_EQ(lines.back(), "  position 9020: 0x0002 -> 0x4002");

  const ProgramResult json = Run({"tint", "--dry-run", "--json", "RADIO.GAU", "airspeed.gau"});
  EXPECT_EQ(json.exitCode, 0);
  const std::vector<std::string> objects = Lines(json.out);
  ASSERT_EQ(objects.size(), 2u);
  const nlohmann::json radio = nlohmann::json::parse(objects[0]);
  EXPECT_EQ(radio["version"], 2);
  EXPECT_EQ(radio["file"], nlohmann::json({{"text", "RADIO.GAU"}}));
  EXPECT_EQ(radio["outcome"], "would patch");  // a dry run changed nothing
  EXPECT_EQ(radio["marker"], core.markerPos);
  EXPECT_EQ(radio["entries"], core.entryCount);
  ASSERT_EQ(radio["writes"].size(), core.matchedWords.size());
  for (std::size_t i = 0; i < words.size(); ++i) {
    EXPECT_EQ(radio["writes"][i]["position"], words[i].position);
  }
  EXPECT_EQ(objects[0].substr(objects[0].find(R"("writes":[)"), 80),
            R"("writes":[{"position":611,"old":"0x0006","new":"0x4002","changes":true},{"positi)");
  for (const auto& [name, bytes] : originals_) {
    EXPECT_EQ(ReadFileBytes(dir_ / name), bytes) << name;
  }
}

// The samples of the real shape: the kit-order panel is patched where its lighting lives and
// its bitmaps' words are left alone; the panel linked with its data first has words in its
// bitmaps alone, and is left unchanged.
TEST_F(GaulightTest, OnRealGaugesOnlyLightingWordsAreWrittenAndTheOthersAreToldWhere) {
  const std::vector<std::uint8_t> panel = ReadFileBytes(dir_ / "panel.gau");
  const std::vector<std::uint8_t> compass = ReadFileBytes(dir_ / "compass.gau");
  const std::string leftAlone =
      "39 left alone: 32 in the file's bitmaps (resources), 7 not beside a pointer to a gauge";

  const ProgramResult dry = Run({"tint", "-n", "panel.gau"});
  EXPECT_EQ(dry.exitCode, 0) << dry.err;
  const std::vector<std::string> lines = Lines(dry.out);
  ASSERT_EQ(lines.size(), 1u + 15 + 39);
  EXPECT_EQ(
      lines[0],
      "panel.gau: marker at 2303, 661 entries, 38 anchors, 15 words would change, " + leftAlone);
  EXPECT_EQ(lines.back(),
            "  position 125521: 0x0000 -> 0x4000 left alone, in the file's bitmaps (resources)");
  const nlohmann::json json = nlohmann::json::parse(Run({"tint", "-n", "--json", "panel.gau"}).out);
  ASSERT_EQ(json["leftAlone"].size(), 39u);
  EXPECT_EQ(json["leftAlone"][0]["where"], "not beside a pointer to a gauge");
  EXPECT_EQ(json["writes"].size(), 15u);

  const ProgramResult status = Run({"status", "panel.gau"});
  EXPECT_NE(status.out.find("15 words to patch: 0 with the pink mark, 15 without; " + leftAlone),
            std::string::npos)
      << status.out;
  EXPECT_EQ(
      nlohmann::json::parse(Run({"status", "--json", "compass.gau"}).out)["leftAlone"],
      nlohmann::json::parse(R"j([{"where":"in the file's bitmaps (resources)","words":32}])j"));

  const ProgramResult r = Run({"tint", "panel.gau", "compass.gau"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, "panel.gau: marker at 2303, 661 entries, 38 anchors, 15 words changed, " +
                       leftAlone + "\n");
  EXPECT_EQ(r.err,
            "gaulight: compass.gau: marker at 12543, 655 entries, 32 anchors, 0 words would "
            "change, 32 left alone: 32 in the file's bitmaps (resources); every word to change "
            "lies where no lighting lives, and was left alone; file not changed\n");
  const std::vector<std::uint8_t> pink = RunPlain(panel, TintOptions{}).bytes;
  EXPECT_EQ(ReadFileBytes(dir_ / "panel.gau"), pink);
  EXPECT_EQ(ReadFileBytes(dir_ / "compass.gau"), compass);

  // The backup of the pink panel, kept by a later run as it differs at lighting words alone,
  // and put back.
  EXPECT_EQ(Run({"tint", "--backup", "--color", "white", "panel.gau"}).exitCode, 0);
  const ProgramResult again = Run({"tint", "--backup", "panel.gau"});
  EXPECT_EQ(again.exitCode, 0) << again.err;
  EXPECT_NE(again.out.find("panel.gau.orig kept from before"), std::string::npos) << again.out;
  EXPECT_EQ(Run({"restore", "panel.gau"}).exitCode, 0);
  EXPECT_EQ(ReadFileBytes(dir_ / "panel.gau"), pink);
}

TEST_F(GaulightTest, BadFileAmongGoodOnesFailsTheBatchButNotTheOthers) {
#ifdef _WIN32
  const std::string device = "NUL";
#else
  const std::string device = "/dev/null";
#endif
  const ProgramResult r =
      Run({"tint", "--json", "airspeed.gau", "missing.gau", device, "RADIO.GAU"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("missing.gau: cannot open: " + NoSuchFileReason()), std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find(device + ": not a regular file"), std::string::npos) << r.err;
  const std::vector<std::string> objects = Lines(r.out);
  ASSERT_EQ(objects.size(), 4u);
  EXPECT_EQ(nlohmann::json::parse(objects[1])["ok"], false);
  EXPECT_NE(ReadFileBytes(dir_ / "airspeed.gau"), originals_["airspeed.gau"]);
  EXPECT_NE(ReadFileBytes(dir_ / "RADIO.GAU"), originals_["RADIO.GAU"]);
  EXPECT_FALSE(std::filesystem::exists(dir_ / "missing.gau"));
}

TEST_F(GaulightTest, UsageErrorsSayWhatIsWrongInOurWordsAndExitWithTwo) {
  struct Case {
    std::vector<std::string> args;
    const char* firstLine;
  };
  const Case cases[] = {
      {{"tint", "--color", "red", "clock.gau"}, "gaulight: --color takes pink or white, not 'red'"},
      {{"tint", "--digits", "maybe", "clock.gau"},
       "gaulight: --digits takes no, yes or only, not 'maybe'"},
      {{"tint", "--color", "white", "--color", "pink", "clock.gau"},
       "gaulight: --color is given twice; give it once"},
      {{"tint", "clock.gau", "--color"}, "gaulight: --color needs a value: pink or white"},
      {{"tint", "--json=yes", "clock.gau"}, "gaulight: --json takes no value"},
      {{"tint", "--bright", "clock.gau"},
       "gaulight: tint has no option --bright; to name a file that starts with '-', write "
       "./--bright or put -- before it"},
      {{"tint", "--bogus"},
       "gaulight: tint has no option --bogus; to name a file that starts with '-', write "
       "./--bogus or put -- before it"},
      {{"tint", "--colour", "white", "clock.gau"},
       "gaulight: tint has no option --colour; did you mean '--color'?"},
      {{"tint", "-x", "clock.gau"},
       "gaulight: tint has no option -x; to name a file that starts with '-', write ./-x or put "
       "-- before it"},
      {{"tint"}, "gaulight: tint needs at least one instrument file or folder"},
      {{"restore"}, "gaulight: restore needs at least one instrument file or folder"},
      {{"gps", "blue"}, "gaulight: gps takes none, pink or white, not 'blue'"},
      {{"gps"}, "gaulight: gps needs one backlight word: none, pink or white"},
      {{"gps", "pink", "--dir", "no such dir"}, "gaulight: --dir: no folder named no such dir"},
      {{"samples", "a", "b"}, "gaulight: samples needs one folder to write to"},
      {{"tnt", "clock.gau"}, "gaulight: 'tnt' is not a command; did you mean 'tint'?"},
      {{"gsp", "pink"}, "gaulight: 'gsp' is not a command; did you mean 'gps'?"},
      {{"stats"}, "gaulight: 'stats' is not a command; did you mean 'status'?"},
      {{"status", "--recursiv"},
       "gaulight: status has no option --recursiv; did you mean '--recursive'?"},
      {{"Restore", "clock.gau"}, "gaulight: 'Restore' is not a command; did you mean 'restore'?"},
      {{"repaint"},
       "gaulight: 'repaint' is not a command; the commands are tint, restore, recover, status, "
       "gps and samples"},
      {{"--bogus"},
       "gaulight: unknown option --bogus; a command comes first: tint, restore, recover, status, "
       "gps and samples"},
      {{},
       "gaulight: a command is required: tint, restore, recover, status, gps and samples "
       "(gaulight --help tells more)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.firstLine);
    const ProgramResult r = Run(c.args);
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.out, "");
    ASSERT_FALSE(Lines(r.err).empty());
    EXPECT_EQ(Lines(r.err)[0], c.firstLine);
  }
  for (const auto& [name, bytes] : originals_) {
    EXPECT_EQ(ReadFileBytes(dir_ / name), bytes) << name;
  }
}

TEST_F(GaulightTest, APathThatIsNotThereIsAnErrorWhereNothingWouldBeMade) {
  struct Case {
    std::vector<std::string> args;
    std::string firstLine;
  };
  const std::string nested = DisplayName(std::filesystem::path("no such") / "x");
  const Case cases[] = {
      {{"recover", "nosuch.gau"}, "gaulight: nosuch.gau: no such file or folder"},
      {{"recover", ".", "nosuch"}, "gaulight: nosuch: no such file or folder"},
      {{"status", "nosuch"}, "gaulight: nosuch: no such file or folder"},
      {{"status", "-r", "clock.gau", "nosuch.gau"}, "gaulight: nosuch.gau: no such file or folder"},
      {{"samples", nested},
       "gaulight: " + nested + ": no folder no such to make it in; make that first"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.firstLine);
    const ProgramResult r = Run(c.args);
    EXPECT_EQ(r.exitCode, 1);
    ASSERT_FALSE(Lines(r.err).empty());
    EXPECT_EQ(Lines(r.err)[0], c.firstLine);
  }
  EXPECT_FALSE(std::filesystem::exists(dir_ / "no such"));
  EXPECT_FALSE(std::filesystem::exists(dir_ / "nosuch.gau"));
}

TEST_F(GaulightTest, RecoverSaysWhatItLookedAt) {
  const ProgramResult r = Run({"recover", ".", "clock.gau"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out,
            ".: no interrupted run to undo; no undo journal in it (6 instrument files)\n"
            "clock.gau: nothing to undo: no undo journal beside it\n");
}

TEST_F(GaulightTest, SamplesMakesTheFolderNamedWhenItsParentIsThere) {
  const ProgramResult r = Run({"samples", "-q", "fresh"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(ReadFileBytes(dir_ / "fresh" / "RADIO.GAU"), originals_["RADIO.GAU"]);
}

TEST_F(GaulightTest, ShortOptionsAreTheLongOnes) {
  // -n is --dry-run, -q leaves out all but failures; letters go together.
  const ProgramResult dry = Run({"tint", "-nq", "RADIO.GAU", "missing.gau"});
  EXPECT_EQ(dry.exitCode, 1);
  EXPECT_EQ(dry.out, "");
  EXPECT_EQ(Lines(dry.err), std::vector<std::string>{"gaulight: missing.gau: cannot open: " +
                                                     NoSuchFileReason() + "; file not changed"});
  EXPECT_EQ(ReadFileBytes(dir_ / "RADIO.GAU"), originals_["RADIO.GAU"]);
  // What is asked for in JSON stays: quiet leaves out text only.
  const ProgramResult json = Run({"tint", "-nq", "--json", "RADIO.GAU"});
  EXPECT_EQ(json.exitCode, 0) << json.err;
  ASSERT_EQ(Lines(json.out).size(), 1u) << json.out;
  EXPECT_FALSE(nlohmann::json::parse(json.out)["writes"].empty());
  const ProgramResult version = Run({"-V"});
  EXPECT_EQ(version.exitCode, 0);
  EXPECT_EQ(version.out, "gaulight 1.1\n");
  const ProgramResult help = Run({"tint", "-h"});
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_EQ(Lines(help.out)[0], "Usage: gaulight tint [OPTIONS] FILE|FOLDER...");
}

TEST_F(GaulightTest, GpsWritesTheWordWhereTheBacklightToolDoes) {
  // Removed and written anew: Windows keeps the old letter case on a rename that changes
  // only the case.
  std::filesystem::remove(dir_ / "gps.gau");
  WriteFileBytes(dir_ / "GPS.GAU", originals_["gps.gau"]);
  // The command gets only the folder and has to find the file there whatever the letter case of
  // its name.
  const ProgramResult r = Run({"gps", "pink", "--dir", "."});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, DisplayName(std::filesystem::path(".") / "GPS.GAU") +
                       ": wrote 0x4000 (pink) at position 34465\n");
  // Positions count from 1, so position 34465 is index 34464. The word is stored low byte first:
  // 0x4000 becomes 00 and then 40.
  std::vector<std::uint8_t> expected = originals_["gps.gau"];
  expected[34464] = 0x00;
  expected[34465] = 0x40;
  EXPECT_EQ(ReadFileBytes(dir_ / "GPS.GAU"), expected);
  // No "gps.gau" was made beside it.
  EXPECT_EQ(NamesIgnoringCase(dir_.path(), "gps.gau"),
            std::vector<std::filesystem::path>{"GPS.GAU"});
}

TEST_F(GaulightTest, SamplesAreNeverWrittenOverExistingFiles) {
  const ProgramResult r = Run({"samples", "."});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("already there"), std::string::npos);
}

// One name taken, the last one written: nothing is written, and the message names it.
TEST_F(GaulightTest, SamplesWhereOneNameIsTakenWriteNone) {
  std::filesystem::create_directory(dir_ / "fresh");
  WriteFileBytes(dir_ / "fresh" / "gps.gau", {1, 2, 3});
  const ProgramResult r = Run({"samples", "fresh"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("gps.gau: already there, and no sample was written (--overwrite "
                       "replaces them)"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(r.err.find("airspeed"), std::string::npos) << r.err;
  EXPECT_EQ(NamesIn(dir_ / "fresh"), std::vector<std::string>{"gps.gau"});
  EXPECT_EQ(ReadFileBytes(dir_ / "fresh" / "gps.gau"), (std::vector<std::uint8_t>{1, 2, 3}));
}

TEST_F(GaulightTest, HelpAndVersionGoToStandardOutput) {
  const ProgramResult help = Run({"--help"});
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_NE(help.out.find("tint"), std::string::npos);
  const ProgramResult version = Run({"--version"});
  EXPECT_EQ(version.exitCode, 0);
  // The full text is compared, so this line has to change together with the program's version.
  EXPECT_EQ(version.out, "gaulight 1.1\n");
}

// Characters, not bytes: what a console's columns hold.
std::size_t Columns(const std::string& line) {
  return static_cast<std::size_t>(std::count_if(line.begin(), line.end(), [](char c) {
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  }));
}

// Every help fits a console of 80 columns without a line wrapped by the console (79 at
// most), broken between words; the program's help ends by pointing to the whole manual.
TEST_F(GaulightTest, EveryHelpFitsSeventyNineColumnsBrokenBetweenWords) {
  const std::vector<std::vector<std::string>> helps = {{"--help"},
                                                       {"-h"},
                                                       {"tint", "--help"},
                                                       {"restore", "--help"},
                                                       {"recover", "--help"},
                                                       {"status", "-h"},
                                                       {"gps", "--help"},
                                                       {"samples", "--help"}};
  for (const std::vector<std::string>& args : helps) {
    const std::string what = args.front();
    const ProgramResult r = Run(args);
    EXPECT_EQ(r.exitCode, 0) << what;
    const std::vector<std::string> lines = Lines(r.out);
    ASSERT_GT(lines.size(), 3u) << what;
    for (std::size_t i = 0; i < lines.size(); ++i) {
      EXPECT_LE(Columns(lines[i]), 79u) << what << ": " << lines[i];
      EXPECT_TRUE(lines[i].empty() || lines[i].back() != ' ') << what << ": " << lines[i];
      // A line indented deeper than an entry goes on with the entry above: its first word
      // would not have fitted there.
      if (i > 0 && lines[i].rfind("   ", 0) == 0) {
        const std::size_t start = lines[i].find_first_not_of(' ');
        const std::string word = lines[i].substr(start, lines[i].find(' ', start) - start);
        EXPECT_GT(Columns(lines[i - 1]) + 1 + Columns(word), 79u)
            << what << ": \"" << word << "\" fits on: " << lines[i - 1];
      }
    }
  }
  const std::vector<std::string> program = Lines(Run({"--help"}).out);
#ifdef _WIN32
  EXPECT_NE(program.back().find("gaulight.txt"), std::string::npos) << program.back();
  EXPECT_NE((program.end() - 2)->find("README.txt"), std::string::npos) << *(program.end() - 2);
#else
  EXPECT_NE(program.back().find("'man gaulight' tells all."), std::string::npos) << program.back();
#endif
}

}  // namespace
}  // namespace gau::test
