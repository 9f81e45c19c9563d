// UTF-8 to UTF-16 for the Win32 API.
#include "shared/win32/wide_text.h"

#include <windows.h>

namespace gau::win32 {

std::wstring Widen(std::string_view utf8) {
  // MultiByteToWideChar treats a length of zero as an error.
  if (utf8.empty()) {
    return {};
  }
  const int size = static_cast<int>(utf8.size());
  const int wide = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, nullptr, 0);
  std::wstring text(static_cast<std::size_t>(wide), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, text.data(), wide);
  return text;
}

}  // namespace gau::win32
