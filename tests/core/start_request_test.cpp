// A window program's start arguments: the request composed for the start again as
// administrator, and read back by it; the file names it refuses.
#include "shared/file/start_request.h"

#include <gtest/gtest.h>

#include "shared/file/file_names.h"

#ifdef _WIN32
#include <windows.h>

#include <shellapi.h>
#endif

namespace gau::test {
namespace {

// Options stand here in the order the command line must give them, each with the values it
// accepts; the closing flag says whether a file name follows after "--". The usage text checked
// further down shows the same: kTint ends in "-- FILE", kNavglow after its one option.
const StartShape kTint{{{L"color", {L"pink", L"white"}}, {L"digits", {L"no", L"yes", L"only"}}},
                       true};
const StartShape kNavglow{{{L"backlight", {L"none", L"pink", L"white"}}}, false};

// Neither value is the first its option lists in kTint, so a parser that fell back to a first
// value would fail the value checks of the round trip.
StartRequest TintRequest(std::wstring folder, std::wstring name) {
  return {std::move(folder), {{L"color", L"white"}, {L"digits", L"yes"}}, std::move(name)};
}

#ifdef _WIN32
// What the new process makes of the command line.
std::vector<std::wstring> ReadBack(const std::wstring& line) {
  int count = 0;
  // CommandLineToArgvW takes the first token as the program's own name and reads it by other
  // quoting rules, so a name has to stand before the line under test.
  const std::wstring whole = L"tintgau.exe " + line;
  LPWSTR* read = CommandLineToArgvW(whole.c_str(), &count);
  // The strings are copied, without the program name, before LocalFree releases the one block that
  // holds both the pointers and the text.
  std::vector<std::wstring> arguments(read + 1, read + count);
  LocalFree(read);
  return arguments;
}
#endif

// Each request is turned into arguments, joined into one quoted line and parsed again. On Windows
// the system's own splitter must also give back the same arguments.
TEST(StartRequestTest, ARequestComesBackAsItWasComposedWhateverItsNames) {
  const struct {
    const char* name;
    StartRequest request;
    std::wstring line;  // as composed
  } cases[] = {
      {"spaces", TintRequest(L"C:\\Program Files\\FS2000\\Gauges", L"RADIO 2.GAU"),
       L"\"C:\\Program Files\\FS2000\\Gauges\" \"--color\" \"white\" \"--digits\" \"yes\" \"--\" "
       L"\"RADIO 2.GAU\""},
      {"Unicode", TintRequest(L"D:\\Sim\\\u8A08\u5668 caf\u00E9", L"\u8A08\u5668.gau"),
       L"\"D:\\Sim\\\u8A08\u5668 caf\u00E9\" \"--color\" \"white\" \"--digits\" \"yes\" \"--\" "
       L"\"\u8A08\u5668.gau\""},
      {"a UNC folder", TintRequest(L"\\\\server\\share\\Gauges", L"RADIO.GAU"),
       L"\"\\\\server\\share\\Gauges\" \"--color\" \"white\" \"--digits\" \"yes\" \"--\" "
       L"\"RADIO.GAU\""},
      // The closing quote would be escaped by the backslash before it: it is doubled.
      {"a drive's root", TintRequest(L"C:\\", L"RADIO.GAU"),
       L"\"C:\\\\\" \"--color\" \"white\" \"--digits\" \"yes\" \"--\" \"RADIO.GAU\""},
      {"a name that looks like an option", TintRequest(L"C:\\G", L"--color"),
       L"\"C:\\G\" \"--color\" \"white\" \"--digits\" \"yes\" \"--\" \"--color\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<std::wstring> arguments = StartArguments(c.request);
    const std::wstring line = CommandLineOf(arguments);
    EXPECT_EQ(line, c.line);
#ifdef _WIN32
    EXPECT_EQ(ReadBack(line), arguments);
#endif
    // The parser gets the separate arguments, not the quoted line, so this half of the round trip
    // runs on other platforms too.
    const ParsedStart parsed = ParseStartArguments(arguments, kTint, L"tintgau.exe");
    EXPECT_EQ(parsed.problem, L"");
    EXPECT_EQ(parsed.request.folder, c.request.folder);
    // Stops the test here when the count is wrong, as the next checks index both options.
    ASSERT_EQ(parsed.request.options.size(), 2u);
    EXPECT_EQ(parsed.request.options[0].value, L"white");
    EXPECT_EQ(parsed.request.options[1].value, L"yes");
    EXPECT_EQ(parsed.request.fileName, c.request.fileName);
    EXPECT_TRUE(parsed.request.Carried());
  }
  // A quote (which no Windows name holds) is escaped too.
  EXPECT_EQ(CommandLineOf({L"a\\\"b"}), L"\"a\\\\\\\"b\"");
#ifdef _WIN32
  EXPECT_EQ(ReadBack(CommandLineOf({L"a\\\"b", L"\\\\x\\"})),
            (std::vector<std::wstring>{L"a\\\"b", L"\\\\x\\"}));
#endif
}

// Without arguments the folder is the current one, ".", and a folder alone asks for no run, so
// Carried() stays false.
TEST(StartRequestTest, AStartWithoutARequestIsAFolderAlone) {
  const ParsedStart none = ParseStartArguments({}, kTint, L"tintgau.exe");
  EXPECT_EQ(none.problem, L"");
  EXPECT_EQ(none.request.folder, L".");
  EXPECT_FALSE(none.request.Carried());
  const ParsedStart folder = ParseStartArguments({L"C:\\G"}, kTint, L"tintgau.exe");
  EXPECT_EQ(folder.request.folder, L"C:\\G");
  EXPECT_FALSE(folder.request.Carried());
  // The request has no file name and kNavglow takes none, so the folder and one option already
  // make it whole.
  const ParsedStart navglow = ParseStartArguments(
      StartArguments({L"C:\\G", {{L"backlight", L"pink"}}, {}}), kNavglow, L"navglow.exe");
  EXPECT_EQ(navglow.problem, L"");
  ASSERT_EQ(navglow.request.options.size(), 1u);
  EXPECT_EQ(navglow.request.options[0].value, L"pink");
}

TEST(StartRequestTest, ANameOtherThanOneFileOfTheFolderIsRefused) {
  // By turns these reach another folder (a separator, or a drive letter with a relative name),
  // name a stream, or name a device. A device name counts in either case, with an extension, with
  // a superscript digit, or with a space before the dot. The dots and the empty name are no file
  // at all.
  for (const std::wstring name :
       {L"..\\RADIO.GAU", L"sub/RADIO.GAU", L"C:RADIO.GAU", L"RADIO.GAU:hidden", L"nul.gau", L"NUL",
        L"con", L"COM1.gau", L"lpt9", L"com\u00B9.gau", L"CONOUT$", L"aux .gau", L".", L"..",
        L""}) {
    SCOPED_TRACE(std::string(name.begin(), name.end()));
    EXPECT_FALSE(IsSingleFileName(name));
    // Everything before the name is a valid request, so the name alone causes the refusal, and the
    // message must be the one about names and not the usage text.
    const ParsedStart parsed = ParseStartArguments(
        {L"C:\\G", L"--color", L"pink", L"--digits", L"no", L"--", name}, kTint, L"tintgau.exe");
    EXPECT_EQ(parsed.problem, L"\"" + name +
                                  L"\" is not the name of one file in the folder: it names "
                                  L"another folder, a stream or a device.");
    EXPECT_FALSE(parsed.request.Carried());
  }
  // Near misses of the device names: "console" merely begins with "con", "com10" has two digits
  // and "lpt" has none.
  for (const std::wstring name : {L"RADIO.GAU", L"console.gau", L"com10.gau", L"lpt.gau",
                                  L"\u8A08\u5668.gau", L"my gauge.gau"}) {
    EXPECT_TRUE(IsSingleFileName(name)) << std::string(name.begin(), name.end());
  }
}

TEST(StartRequestTest, AnythingButTheWholeRequestIsAUsageError) {
  const std::wstring usage =
      L"Usage: tintgau.exe [FOLDER [--color pink|white --digits no|yes|only -- FILE]]\n\nOne "
      L"folder at most; what follows it carries a run asked for before.";
  // In order: a second folder, options without a file, an unknown value, options swapped, "--"
  // missing, nothing after "--", two files, a file without options, and a value in the wrong case.
  const std::vector<std::vector<std::wstring>> refused = {
      {L"C:\\G", L"D:\\H"},
      {L"C:\\G", L"--color", L"white"},
      {L"C:\\G", L"--color", L"green", L"--digits", L"no", L"--", L"RADIO.GAU"},
      {L"C:\\G", L"--digits", L"no", L"--color", L"white", L"--", L"RADIO.GAU"},
      {L"C:\\G", L"--color", L"white", L"--digits", L"no", L"RADIO.GAU"},
      {L"C:\\G", L"--color", L"white", L"--digits", L"no", L"--"},
      {L"C:\\G", L"--color", L"white", L"--digits", L"no", L"--", L"a.gau", L"b.gau"},
      {L"C:\\G", L"--", L"RADIO.GAU"},
      {L"C:\\G", L"--color", L"White", L"--digits", L"no", L"--", L"RADIO.GAU"},
  };
  for (const auto& arguments : refused) {
    const ParsedStart parsed = ParseStartArguments(arguments, kTint, L"tintgau.exe");
    EXPECT_EQ(parsed.problem, usage) << arguments.size();
    EXPECT_FALSE(parsed.request.Carried());
  }
  // The usage text follows the shape passed in: one option, no file part.
  EXPECT_EQ(
      ParseStartArguments({L"C:\\G", L"--backlight", L"blue"}, kNavglow, L"navglow.exe").problem,
      L"Usage: navglow.exe [FOLDER [--backlight none|pink|white]]\n\nOne folder at most; "
      L"what follows it carries a run asked for before.");
  // With an empty shape nothing may follow the folder, so the words about a carried run are gone
  // too.
  EXPECT_EQ(ParseStartArguments({L"C:\\G", L"D:\\H"}, {}, L"x.exe").problem,
            L"Usage: x.exe [FOLDER]\n\nOne folder at most.");
}

}  // namespace
}  // namespace gau::test
