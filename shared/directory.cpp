/*
 * Reads a directory into a sorted list of names and matches names by folding ASCII letters only.
 * Both public lookups share EntryNames, whose sort makes their results independent of the order in
 * which the system returns entries. Nothing is cached between calls.
 */
#include "shared/directory.h"

#include <algorithm>
#include <system_error>

namespace gau {

namespace {

char FoldCase(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool LessIgnoringCase(const std::string& a, const std::string& b) {
  const auto folded = [](const std::string& s) {
    std::string r(s);
    std::transform(r.begin(), r.end(), r.begin(), FoldCase);
    return r;
  };
  const std::string fa = folded(a);
  const std::string fb = folded(b);
  // Names that differ only in case are ordered by their exact bytes, so "GPS.GAU" comes before
  // "gps.gau" wherever the two meet.
  return fa != fb ? fa < fb : a < b;
}

std::vector<std::string> EntryNames(const std::filesystem::path& dir, bool regularOnly) {
  std::vector<std::string> names;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    // Kept apart from ec: a failed type query skips this one entry, where an error in ec would end
    // the loop.
    std::error_code typeError;
    if (regularOnly && !it->is_regular_file(typeError)) {
      continue;
    }
    names.push_back(it->path().filename().string());
  }
  std::sort(names.begin(), names.end(), LessIgnoringCase);
  return names;
}

}  // namespace

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return FoldCase(x) == FoldCase(y);
         });
}

bool EndsWithIgnoringCase(std::string_view text, std::string_view suffix) {
  // The size test comes first, as the subtraction would wrap for a text shorter than the suffix.
  return text.size() >= suffix.size() &&
         EqualsIgnoringCase(text.substr(text.size() - suffix.size()), suffix);
}

std::vector<std::string> ListInstrumentFiles(const std::filesystem::path& dir) {
  std::vector<std::string> names = EntryNames(dir, true);
  std::erase_if(names, [](const std::string& n) { return !EndsWithIgnoringCase(n, ".gau"); });
  return names;
}

std::optional<std::string> FindNameIgnoringCase(const std::filesystem::path& dir,
                                                std::string_view name) {
  std::error_code ec;
  // symlink_status does not follow links, so a link to nothing counts as present.
  if (std::filesystem::exists(std::filesystem::symlink_status(dir / name, ec))) {
    return std::string(name);
  }
  for (const std::string& entry : EntryNames(dir, false)) {
    if (EqualsIgnoringCase(entry, name)) {
      return entry;
    }
  }
  return std::nullopt;
}

}  // namespace gau
