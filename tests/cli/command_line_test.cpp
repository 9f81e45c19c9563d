// gaulight's command line read in process: each command line gives its command's options as
// the run takes them, or the usage error in the program's words.
#include "gaulight/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

namespace gau {
namespace {

TintOptions Tint(ColorMode color, DigitsMode digits) {
  TintOptions options;
  options.colorMode = color;
  options.SetDigits(digits);
  return options;
}

TEST(CommandLineTest, EachLineGivesItsCommandsOptions) {
  struct Case {
    std::vector<std::string> args;
    CommandOptions options;
  };
  const TintCommandOptions plainTint{.files = {"a.gau"}};
  const Case cases[] = {
      {{"tint", "a.gau"}, plainTint},
      {{"tint", "--color", "white", "--digits", "yes", "a.gau", "b.gau"},
       TintCommandOptions{.tint = Tint(ColorMode::White, DigitsMode::Yes),
                          .files = {"a.gau", "b.gau"}}},
      {{"tint", "--color=pink", "--digits=only", "a.gau"},
       TintCommandOptions{.tint = Tint(ColorMode::Pink, DigitsMode::Only), .files = {"a.gau"}}},
      {{"tint", "-nrq", "--json", "--backup", "dir"},
       TintCommandOptions{.dryRun = true,
                          .json = true,
                          .backup = true,
                          .recursive = true,
                          .quiet = true,
                          .files = {"dir"}}},
      {{"tint", "-n", "--", "-n", "--color"},
       TintCommandOptions{.dryRun = true, .files = {"-n", "--color"}}},
      {{"tint", "-", "a.gau"}, TintCommandOptions{.files = {"-", "a.gau"}}},
      {{"restore", "--force", "-r", "a.gau"},
       RestoreCommandOptions{.force = true, .recursive = true, .files = {"a.gau"}}},
      {{"recover"}, RecoverCommandOptions{}},
      {{"recover", "-q", "x", "y"}, RecoverCommandOptions{.places = {"x", "y"}, .quiet = true}},
      {{"status", "--digits", "yes", "--json", "."},
       StatusCommandOptions{
           .tint = Tint(ColorMode::Pink, DigitsMode::Yes), .json = true, .places = {"."}}},
      {{"status"}, StatusCommandOptions{}},
      {{"gps", "white"}, GpsCommandOptions{.word = BacklightWord::White}},
      {{"gps", "-q", "pink", "--dir", "gauges"},
       GpsCommandOptions{.word = BacklightWord::Pink, .dir = "gauges", .quiet = true}},
      {{"gps", "none", "--dir="}, GpsCommandOptions{.word = BacklightWord::None, .dir = ""}},
      {{"samples", "--overwrite", "out"}, SamplesCommandOptions{.dir = "out", .overwrite = true}},
  };
  for (const Case& c : cases) {
    std::string shown;
    for (const std::string& arg : c.args) {
      shown += arg + " ";
    }
    SCOPED_TRACE(shown);
    const CommandLine line = ReadCommandLine(c.args);
    EXPECT_EQ(line.ask, CommandLine::Ask::kRun);
    ASSERT_NE(line.command, nullptr);
    EXPECT_EQ(line.command->name, c.args.front());
    EXPECT_TRUE(line.options == c.options);
  }
}

TEST(CommandLineTest, HelpAndVersionAreAsked) {
  struct Case {
    std::vector<std::string> args;
    CommandLine::Ask ask;
    const char* command;  // null: the program's own
  };
  const Case cases[] = {
      {{"--help"}, CommandLine::Ask::kHelp, nullptr},
      {{"-h"}, CommandLine::Ask::kHelp, nullptr},
      {{"-V"}, CommandLine::Ask::kVersion, nullptr},
      {{"--version"}, CommandLine::Ask::kVersion, nullptr},
      {{"tint", "--help"}, CommandLine::Ask::kHelp, "tint"},
      {{"tint", "-nh"}, CommandLine::Ask::kHelp, "tint"},
      // Help is asked before the operands are counted or a later option read.
      {{"gps", "--help", "blue"}, CommandLine::Ask::kHelp, "gps"},
      {{"status", "-h", "--bogus"}, CommandLine::Ask::kHelp, "status"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.front());
    const CommandLine line = ReadCommandLine(c.args);
    EXPECT_EQ(line.ask, c.ask);
    if (c.command == nullptr) {
      EXPECT_EQ(line.command, nullptr);
    } else {
      ASSERT_NE(line.command, nullptr);
      EXPECT_EQ(line.command->name, c.command);
    }
  }
}

TEST(CommandLineTest, EachWrongLineSaysWhatIsWrong) {
  struct Case {
    std::vector<std::string> args;
    const char* error;
  };
  const Case cases[] = {
      {{"tint", "--color", "red", "a.gau"}, "--color takes pink or white, not 'red'"},
      {{"tint", "--color", "Pink", "a.gau"}, "--color takes pink or white, not 'Pink'"},
      {{"tint", "--digits=maybe", "a.gau"}, "--digits takes no, yes or only, not 'maybe'"},
      {{"status", "--digits", "all"}, "--digits takes no, yes or only, not 'all'"},
      {{"tint", "--color", "white", "--color=pink", "a.gau"},
       "--color is given twice; give it once"},
      {{"tint", "a.gau", "--color"}, "--color needs a value: pink or white"},
      {{"status", "--digits"}, "--digits needs a value: no, yes or only"},
      {{"gps", "pink", "--dir"}, "--dir needs a value: DIR"},
      {{"gps", "pink", "--dir=a", "--dir", "b"}, "--dir is given twice; give it once"},
      {{"tint", "--json=yes", "a.gau"}, "--json takes no value"},
      {{"tint", "--bogus"},
       "tint has no option --bogus; to name a file that starts with '-', write ./--bogus or put "
       "-- before it"},
      {{"tint", "--colour=white", "a.gau"}, "tint has no option --colour; did you mean '--color'?"},
      {{"tint", "-rx", "a.gau"},
       "tint has no option -x; to name a file that starts with '-', write ./-x or put -- before "
       "it"},
      {{"status", "--color", "white"},
       "status has no option --color; to name a file that starts with '-', write ./--color or "
       "put -- before it"},
      {{"tint"}, "tint needs at least one instrument file or folder"},
      {{"restore", "-r"}, "restore needs at least one instrument file or folder"},
      {{"gps", "blue"}, "gps takes none, pink or white, not 'blue'"},
      {{"gps"}, "gps needs one backlight word: none, pink or white"},
      {{"gps", "pink", "white"}, "gps needs one backlight word: none, pink or white"},
      {{"samples"}, "samples needs one folder to write to"},
      {{"tnt"}, "'tnt' is not a command; did you mean 'tint'?"},
      {{"Status"}, "'Status' is not a command; did you mean 'status'?"},
      {{"repaint"},
       "'repaint' is not a command; the commands are tint, restore, recover, status, gps and "
       "samples"},
      {{"--bogus"},
       "unknown option --bogus; a command comes first: tint, restore, recover, status, gps and "
       "samples"},
      {{},
       "a command is required: tint, restore, recover, status, gps and samples (gaulight "
       "--help tells more)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    try {
      ReadCommandLine(c.args);
      ADD_FAILURE() << "read without an error";
    } catch (const UsageError& e) {
      EXPECT_EQ(std::string(e.what()), c.error);
    }
  }
}

// The option help shows each option's values and default from the tables the run takes them
// from.
TEST(CommandLineTest, HelpNamesTheValuesAndDefaults) {
  const auto command = [](const std::string& name) {
    return ReadCommandLine({name, "--help"}).command;
  };
  const std::string tint = HelpText(command("tint"));
  EXPECT_NE(tint.find("  --color pink|white      Colour to paint (default: pink)\n"),
            std::string::npos)
      << tint;
  EXPECT_NE(tint.find("  --digits no|yes|only    Digit elements: leave out, include, or only "
                      "them\n                          (default: no)\n"),
            std::string::npos)
      << tint;
  EXPECT_EQ(HelpText(command("gps")).rfind("Usage: gaulight gps [OPTIONS] none|pink|white\n", 0),
            0u);
  EXPECT_NE(HelpText(command("gps")).find("--dir DIR               Folder of gps.gau (default: .)"),
            std::string::npos);
}

}  // namespace
}  // namespace gau
