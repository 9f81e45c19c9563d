// A file name in gaulight's JSON, in a form from which a script gets the very name back.
#pragma once

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace gau {

// {"text": "..."} for a name that is valid Unicode (UTF-8 on POSIX, UTF-16 on Windows);
// {"bytes": "<base64>"} otherwise: the name's bytes on POSIX, its UTF-16LE units on Windows.
nlohmann::ordered_json NameJson(const std::filesystem::path& name);

// Whether `text` is valid UTF-8: no stray or missing continuation bytes, no overlong forms,
// no surrogates, nothing past U+10FFFF.
bool IsValidUtf8(std::string_view text);

// Standard base64 (RFC 4648) with padding.
std::string Base64(std::string_view bytes);

}  // namespace gau
