// gaulight.exe's wildcards, typed as in cmd.exe: which names each command line reaches.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "shared/file/directory.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

namespace gau::test {
namespace {

const std::filesystem::path kGaulight = GAULIGHT_PATH;

// UTF-8 names, as the tests write them and gaulight prints them.
const char kCafe[] = "caf\xC3\xA9.gau";
const char kOmegaMu[] = "\xCE\xA9\xCE\xBC.gau";
const char kFraktur[] = "\xF0\x9D\x94\xBE.gau";  // one character outside the BMP: two units

// The folder every case runs in.
const std::vector<std::string> kFiles = {
    "a.gau",  "B.GAU", "c d.gau",   "[e].gau",        kCafe,    kOmegaMu,
    kFraktur, "x.txt", "-dash.gau", "longname.gauge", "README", "sub.gau/in.gau"};

struct WildcardCase {
  const char* name;
  const char* arguments;             // after "gaulight tint --dry-run", as typed (UTF-8)
  std::vector<std::string> reached;  // the names the run reports, in the listing's order
  const char* error;                 // what standard error says; empty for none
};

std::vector<WildcardCase> Cases() {
  // A name that starts with "-" stays a name.
  const std::vector<std::string> allGau = {"a.gau", "B.GAU",  "c d.gau", "[e].gau",
                                           kCafe,   kOmegaMu, kFraktur,  ".\\-dash.gau"};
  std::vector<std::string> everyFile = allGau;
  everyFile.insert(everyFile.end(), {"x.txt", "longname.gauge", "README"});
  return {
      {"star_takes_every_gau_file_not_folders_nor_longer_extensions", "*.gau", allGau, ""},
      {"case_is_ignored", "*.GaU", allGau, ""},
      {"star_dot_star_takes_every_file_also_without_a_dot", "*.*", everyFile, ""},
      {"dot_star_takes_a_name_without_a_dot", "READ*.*", {"README"}, ""},
      {"question_mark_is_one_character_also_outside_the_bmp",
       "?.gau",
       {"a.gau", "B.GAU", kFraktur},
       ""},
      {"unicode_letters_ignore_case", "CAF\xC3\x89.*", {kCafe}, ""},
      {"brackets_are_plain_characters", "[e]*", {"[e].gau"}, ""},
      {"a_wildcard_after_a_quoted_space", "\"c \"*", {"c d.gau"}, ""},
      {"a_name_with_a_space_without_wildcards_is_taken_as_is", "\"c d.gau\"", {"c d.gau"}, ""},
      {"the_folder_part_is_kept", "sub.gau\\*", {"sub.gau\\in.gau"}, ""},
      {"names_after_double_dash_are_expanded_even_with_a_dash", "-- -d*", {"-dash.gau"}, ""},
      {"no_match_names_the_pattern", "a.gau *.zz", {}, "gaulight: *.zz: no file matches\n"},
      {"a_folder_alone_is_no_match", "sub*", {}, "gaulight: sub*: no file matches\n"},
  };
}

// The names the run reported, one a line before ": ".
std::vector<std::string> Reached(const std::string& out) {
  std::vector<std::string> names;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    names.push_back(line.substr(0, line.find(": ")));
  }
  return names;
}

// The names expected, in the folder's own listing order.
std::vector<std::string> InListingOrder(const std::filesystem::path& dir,
                                        const std::vector<std::string>& names) {
  std::vector<std::string> ordered;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    const std::string name = DisplayName(entry.path().filename());
    for (const std::string& shown : {name, ".\\" + name}) {
      if (std::find(names.begin(), names.end(), shown) != names.end()) {
        ordered.push_back(shown);
      }
    }
  }
  return ordered;
}

TEST(WindowsWildcardsTest, CommandLinesReachTheFilesTheyMatch) {
  TempDir dir;
  std::filesystem::create_directory(dir / "sub.gau");
  for (const std::string& name : kFiles) {
    WriteFileBytes(dir.path() / PathFromArgument(name), {});
  }
  for (const WildcardCase& c : Cases()) {
    SCOPED_TRACE(c.name);
    const std::wstring arguments = L" tint --dry-run " + PathFromArgument(c.arguments).native();
    const ProgramResult r = RunCommandLine(kGaulight, arguments, dir.path());
    EXPECT_EQ(r.err, c.error);
    EXPECT_EQ(r.exitCode, *c.error == '\0' ? 0 : 1) << r.err;
    const bool inSubFolder = !c.reached.empty() && c.reached[0].starts_with("sub.gau\\");
    EXPECT_EQ(Reached(r.out), inSubFolder ? c.reached : InListingOrder(dir.path(), c.reached))
        << r.out;
  }
}

TEST(WindowsWildcardsTest, QuotedWildcardsAreNotExpanded) {
  TempDir dir;
  WriteFileBytes(dir / "a.gau", {});
  const ProgramResult r = RunCommandLine(kGaulight, L" tint --dry-run \"*.gau\"", dir.path());
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("gaulight: *.gau: cannot open"), std::string::npos) << r.err;
  EXPECT_EQ(r.out, "");
}

}  // namespace
}  // namespace gau::test
