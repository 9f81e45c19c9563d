// UTF-8 text made wide for the Win32 API.
#pragma once

#include <string>
#include <string_view>

// The one crossing between the core's UTF-8 text and the wide API.
namespace gau::win32 {

std::wstring Widen(std::string_view utf8);

}  // namespace gau::win32
