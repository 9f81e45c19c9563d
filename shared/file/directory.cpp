// Names in folders: instrument listings, matches ignoring letter case, arguments and display names.
#include "shared/file/directory.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <system_error>

namespace gau {

namespace {

using NativeString = std::filesystem::path::string_type;
using NativeChar = NativeString::value_type;

bool IsControl(std::uint32_t c) {
  return c < 0x20 || c == 0x7F;
}

NativeChar FoldCase(NativeChar c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<NativeChar>(c - 'A' + 'a') : c;
}

NativeString Folded(const NativeString& s) {
  NativeString r(s);
  std::transform(r.begin(), r.end(), r.begin(), FoldCase);
  return r;
}

// Precondition: a holds at least b.size() characters. Nothing here checks it, so both callers
// compare sizes first.
bool EqualsAscii(const NativeChar* a, std::string_view b) {
  for (std::size_t i = 0; i < b.size(); ++i) {
    // Going through unsigned char stops sign extension where NativeChar is wider: byte 0xE9
    // becomes 0x00E9, not 0xFFE9.
    if (FoldCase(a[i]) != FoldCase(static_cast<NativeChar>(static_cast<unsigned char>(b[i])))) {
      return false;
    }
  }
  return true;
}

std::vector<std::filesystem::path> EntryNames(const std::filesystem::path& dir, bool regularOnly,
                                              std::error_code& ec) {
  std::vector<std::filesystem::path> names;
  std::filesystem::directory_iterator it(dir, ec);
  // A failed step sets ec and ends the loop; names gathered before it are still sorted and
  // returned, with ec left for the caller.
  for (const std::filesystem::directory_iterator end; !ec && it != end; it.increment(ec)) {
    std::error_code typeError;
    if (regularOnly && !it->is_regular_file(typeError)) {
      continue;
    }
    names.push_back(it->path().filename());
  }
  std::sort(names.begin(), names.end(), LessIgnoringCase);
  return names;
}

}  // namespace

bool LessIgnoringCase(const std::filesystem::path& a, const std::filesystem::path& b) {
  const NativeString fa = Folded(a.native());
  const NativeString fb = Folded(b.native());
  // The exact names break ties, which keeps names differing only in case in a fixed order.
  return fa != fb ? fa < fb : a.native() < b.native();
}

bool EqualsIgnoringCase(const std::filesystem::path& a, std::string_view b) {
  return a.native().size() == b.size() && EqualsAscii(a.native().data(), b);
}

bool EndsWithIgnoringCase(const std::filesystem::path& name, std::string_view suffix) {
  const NativeString& s = name.native();
  return s.size() >= suffix.size() && EqualsAscii(s.data() + (s.size() - suffix.size()), suffix);
}

InstrumentListing ListInstrumentFiles(const std::filesystem::path& dir) {
  InstrumentListing listing;
  std::error_code ec;
  listing.names = EntryNames(dir, true, ec);
  // Both fields can be filled: an error partway through leaves the names read until then.
  if (ec) {
    listing.error = ec.message();
  }
  // The long name decides: short 8.3 aliases such as "BETA~1.GAU" of "beta.gauge" never
  // reach this list, as only long names are listed.
  std::erase_if(listing.names,
                [](const std::filesystem::path& n) { return !EndsWithIgnoringCase(n, ".gau"); });
  return listing;
}

std::vector<std::filesystem::path> NamesIgnoringCase(const std::filesystem::path& dir,
                                                     std::string_view name) {
  std::error_code ec;
  std::vector<std::filesystem::path> names = EntryNames(dir, false, ec);
  // The error code is dropped, so a directory that cannot be opened gives an empty list, just like
  // one without a match.
  std::erase_if(names,
                [name](const std::filesystem::path& n) { return !EqualsIgnoringCase(n, name); });
  return names;
}

std::string EscapeInvalidUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    // Printable ASCII, most of any text, in runs.
    std::size_t plain = i;
    while (plain < text.size() && text[plain] >= 0x20 && text[plain] < 0x7F) {
      ++plain;
    }
    if (plain > i) {
      out.append(text.substr(i, plain - i));
      i = plain;
      continue;
    }
    const auto c = static_cast<unsigned char>(text[i]);
    // Length of a well-formed sequence starting here (RFC 3629: no overlongs, no
    // surrogates, nothing above U+10FFFF), or 0.
    std::size_t n = 0;
    if (c < 0x80) {
      n = IsControl(c) ? 0 : 1;  // a line end or escape in a name would break the report
    } else if (c >= 0xC2 && c <= 0xF4) {
      // U+0080 to U+009F (C2 80 to C2 9F) are the C1 controls, which some terminals obey.
      const std::size_t want = c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
      if (i + want <= text.size()) {
        const auto c1 = static_cast<unsigned char>(text[i + 1]);
        const unsigned char lo = c == 0xE0 ? 0xA0 : c == 0xF0 ? 0x90 : 0x80;
        const unsigned char hi = c == 0xED ? 0x9F : c == 0xF4 ? 0x8F : 0xBF;
        bool ok = c1 >= lo && c1 <= hi && !(c == 0xC2 && c1 < 0xA0);
        for (std::size_t k = 2; ok && k < want; ++k) {
          ok = (static_cast<unsigned char>(text[i + k]) & 0xC0) == 0x80;
        }
        n = ok ? want : 0;
      }
    }
    if (n == 0) {
      char escaped[5];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
      out += escaped;
      ++i;
    } else {
      out.append(text.substr(i, n));
      i += n;
    }
  }
  return out;
}

std::filesystem::path LinkTarget(const std::filesystem::path& path) {
  std::filesystem::path at = path;
  std::error_code ec;
  // As many as the system follows itself (ELOOP beyond).
  for (int hops = 0; hops < 40; ++hops) {
    if (!std::filesystem::is_symlink(std::filesystem::symlink_status(at, ec))) {
      return ec ? path : at;
    }
    const std::filesystem::path to = std::filesystem::read_symlink(at, ec);
    if (ec) {
      return path;
    }
    at = to.is_absolute() ? to : at.parent_path() / to;
  }
  return path;
}

std::filesystem::path PathFromArgument(const std::string& argument) {
#ifdef _WIN32
  // char8_t input makes the path constructor decode UTF-8; plain char would be read in the
  // system's narrow encoding.
  return std::filesystem::path(std::u8string(argument.begin(), argument.end()));
#else
  return std::filesystem::path(argument);
#endif
}

std::string DisplayName(const std::filesystem::path& name) {
#ifdef _WIN32
  // Windows names are UTF-16 but not always valid: a surrogate without its partner is a
  // legal name character there. Such a unit is shown as \uXXXX, everything else as UTF-8,
  // escaped then as every text is.
  const std::wstring& wide = name.native();
  std::string out;
  out.reserve(wide.size());
  const auto put = [&out](std::uint32_t c, int bytes) {
    static constexpr unsigned char kLead[] = {0, 0, 0xC0, 0xE0, 0xF0};
    char units[4];
    for (int i = bytes - 1; i > 0; --i) {
      units[i] = static_cast<char>(0x80 | (c & 0x3F));
      c >>= 6;
    }
    units[0] = static_cast<char>(bytes == 1 ? c : (kLead[bytes] | c));
    out.append(units, static_cast<std::size_t>(bytes));
  };
  for (std::size_t i = 0; i < wide.size(); ++i) {
    const auto unit = static_cast<std::uint32_t>(wide[i]);
    const bool high = unit >= 0xD800 && unit <= 0xDBFF;
    const bool low = unit >= 0xDC00 && unit <= 0xDFFF;
    if (high && i + 1 < wide.size() && wide[i + 1] >= 0xDC00 && wide[i + 1] <= 0xDFFF) {
      const std::uint32_t pair =
          0x10000 + ((unit - 0xD800) << 10) + (static_cast<std::uint32_t>(wide[i + 1]) - 0xDC00);
      put(pair, 4);
      ++i;
    } else if (high || low) {
      char escaped[7];
      std::snprintf(escaped, sizeof escaped, "\\u%04X", static_cast<unsigned>(unit));
      out += escaped;
    } else {
      put(unit, unit < 0x80 ? 1 : unit < 0x800 ? 2 : 3);
    }
  }
  return EscapeInvalidUtf8(out);
#else
  return EscapeInvalidUtf8(name.native());
#endif
}

}  // namespace gau
