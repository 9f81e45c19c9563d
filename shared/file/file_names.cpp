// Device names and single file names, as Windows reads them.
#include "shared/file/file_names.h"

#include <cwctype>
#include <string>

namespace gau {

bool NamesDevice(std::wstring_view name) {
  std::wstring stem(name.substr(0, name.find(L'.')));
  while (!stem.empty() && (stem.back() == L' ' || stem.back() == L':')) {
    stem.pop_back();
  }
  for (wchar_t& c : stem) {
    c = static_cast<wchar_t>(std::towupper(static_cast<std::wint_t>(c)));
  }
  if (stem == L"CON" || stem == L"PRN" || stem == L"AUX" || stem == L"NUL" || stem == L"CONIN$" ||
      stem == L"CONOUT$") {
    return true;
  }
  // COM0 to COM9 and LPT0 to LPT9, and the superscript digits one to three, which Windows
  // reads as digits here.
  const auto isDigit = [](wchar_t c) {
    return (c >= L'0' && c <= L'9') || c == L'\u00B9' || c == L'\u00B2' || c == L'\u00B3';
  };
  return stem.size() == 4 && (stem.compare(0, 3, L"COM") == 0 || stem.compare(0, 3, L"LPT") == 0) &&
         isDigit(stem[3]);
}

bool IsSingleFileName(std::wstring_view name) {
  return !name.empty() && name != L"." && name != L".." &&
         name.find_first_of(L"/\\:") == std::wstring_view::npos && !NamesDevice(name);
}

}  // namespace gau
