// The lookup of a file's VirtualStore copy on Windows: the virtualised folders and the
// user's local application data from the environment, the file's long full path.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <vector>

#include "shared/file/virtual_store.h"

namespace gau {

namespace {

// GetFullPathNameW, GetLongPathNameW, GetShortPathNameW and GetEnvironmentVariableW alike:
// the text the call gives, empty where it gives none.
template <typename Call>
std::wstring TextOfCall(Call call) {
  std::wstring out(MAX_PATH, L'\0');
  DWORD n = call(out.data(), static_cast<DWORD>(out.size()));
  if (n >= out.size()) {
    out.resize(n);
    n = call(out.data(), static_cast<DWORD>(out.size()));
  }
  out.resize(n < out.size() ? n : 0);
  return out;
}

std::wstring Environment(const wchar_t* name) {
  return TextOfCall(
      [&](wchar_t* out, DWORD size) { return ::GetEnvironmentVariableW(name, out, size); });
}

std::wstring LongName(const std::wstring& path) {
  return TextOfCall(
      [&](wchar_t* out, DWORD size) { return ::GetLongPathNameW(path.c_str(), out, size); });
}

}  // namespace

std::filesystem::path FindVirtualStoreCopy(const std::filesystem::path& file) {
  // Windows XP has no VirtualStore, nor this variable.
  const std::wstring localAppData = Environment(L"LOCALAPPDATA");
  if (localAppData.empty()) {
    return {};
  }
  // A 32-bit program sees "Program Files (x86)" as ProgramFiles; ProgramW6432 is the other.
  std::vector<VirtualisedFolder> folders;
  for (const wchar_t* name :
       {L"ProgramFiles", L"ProgramFiles(x86)", L"ProgramW6432", L"SystemRoot", L"ProgramData"}) {
    const std::wstring folder = Environment(name);
    if (!folder.empty()) {
      const std::wstring shortName = TextOfCall(
          [&](wchar_t* out, DWORD size) { return ::GetShortPathNameW(folder.c_str(), out, size); });
      const std::wstring longName = LongName(folder);
      folders.push_back({longName.empty() ? folder : longName, shortName});
    }
  }
  const std::wstring full = TextOfCall([&](wchar_t* out, DWORD size) {
    return ::GetFullPathNameW(file.c_str(), size, out, nullptr);
  });
  if (full.empty()) {
    return {};
  }
  // The long form of the path, of its folder where the file itself is missing.
  std::wstring path = LongName(full);
  if (path.empty()) {
    const std::size_t slash = full.find_last_of(L"\\/");
    const std::wstring folder =
        slash == std::wstring::npos ? std::wstring() : LongName(full.substr(0, slash));
    path = folder.empty() ? full : folder + full.substr(slash);
  }
  const std::wstring copy = VirtualStorePath(path, folders, localAppData);
  if (copy.empty()) {
    return {};
  }
  const DWORD attributes = ::GetFileAttributesW(copy.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return {};
  }
  return copy;
}

}  // namespace gau
