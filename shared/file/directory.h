// Folders and file names as the programs meet them: listings, case-blind matches, names shown in
// text.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace gau {

// ASCII letters only: the names the tools look for ("gps.gau", ".gau") are plain ASCII, and
// any other character is compared exactly.
bool EqualsIgnoringCase(const std::filesystem::path& a, std::string_view b);
bool EndsWithIgnoringCase(const std::filesystem::path& name, std::string_view suffix);

// The listings' order: by name with ASCII letters folded to lower case, names that differ
// only in case in the system's order.
bool LessIgnoringCase(const std::filesystem::path& a, const std::filesystem::path& b);

struct InstrumentListing {
  // File names without directory, exactly as the directory holds them, so that each one
  // opens again whatever characters it has.
  std::vector<std::filesystem::path> names;
  std::string error;  // why the directory could not be read; empty when it could
};

// The regular files in dir whose long names end in ".gau" in any letter case, sorted by
// name ignoring case.
InstrumentListing ListInstrumentFiles(const std::filesystem::path& dir);

// The entries of dir named `name` ignoring letter case, as the directory holds them, in name
// order: on POSIX several may differ only in case ("GPS.GAU", "gps.GAU").
std::vector<std::filesystem::path> NamesIgnoringCase(const std::filesystem::path& dir,
                                                     std::string_view name);

// The file that `path` leads to through symbolic links, relative where the links are: the
// name a run, a restore and recovery work on, so that the undo journal and the backup sit
// beside the file itself and are found from any link to it. `path` itself when it is no
// link, or leads nowhere.
std::filesystem::path LinkTarget(const std::filesystem::path& path);

// A command-line argument as a path, without loss: UTF-8 on Windows (the entry point
// converts the wide command line), the system's own bytes elsewhere.
std::filesystem::path PathFromArgument(const std::string& argument);

// A file name as UTF-8 text for messages and reports, one line whatever it holds: escaped
// by EscapeInvalidUtf8, and on Windows (UTF-16 names) a surrogate without its partner shown
// as \uXXXX (four hex digits).
std::string DisplayName(const std::filesystem::path& name);
// Text from outside (names, arguments, the system's messages) made safe to show: each byte
// that is no part of well-formed UTF-8 (a stray or missing continuation byte, an overlong
// form, a surrogate, past U+10FFFF) and each byte of a control character (C0 U+0000-U+001F,
// DEL U+007F, and C1 U+0080-U+009F, two bytes each) becomes \xNN, two upper-case hex
// digits. All other text, non-ASCII included, is kept as it is, so a terminal can neither
// be moved nor recoloured by what a name holds. The result holds no such byte itself, so
// escaping it again changes nothing.
std::string EscapeInvalidUtf8(std::string_view text);

}  // namespace gau
