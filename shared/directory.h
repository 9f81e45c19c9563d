#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace gau {

// ASCII only: instrument file names are plain 8.3-style names.
bool EqualsIgnoringCase(std::string_view a, std::string_view b);
bool EndsWithIgnoringCase(std::string_view text, std::string_view suffix);

// Names (without directory) of the regular files in dir whose names end in ".gau" in any
// letter case, sorted by name ignoring case. An unreadable directory gives an empty list.
std::vector<std::string> ListInstrumentFiles(const std::filesystem::path& dir);

// The entry of dir named `name` ignoring letter case: the exact name when it exists, else
// the first case-insensitive match in name order, else nothing.
std::optional<std::string> FindNameIgnoringCase(const std::filesystem::path& dir,
                                                std::string_view name);

}  // namespace gau
