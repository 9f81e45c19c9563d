// The lookup of a file's VirtualStore copy on Windows: the virtualised folders and the
// user's local application data from the environment, the file's long full path.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <algorithm>
#include <cwctype>
#include <string_view>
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

// The user's local application data and the virtualised folders, as the environment and
// the volumes give them: read once per program, as they are the same for every file and
// their long and short names are slow to ask for under Wine.
struct VirtualisedFolders {
  std::wstring localAppData;
  std::vector<VirtualisedFolder> folders;
};

VirtualisedFolders ReadVirtualisedFolders() {
  VirtualisedFolders read;
  // Windows XP has no VirtualStore, nor this variable.
  read.localAppData = Environment(L"LOCALAPPDATA");
  if (read.localAppData.empty()) {
    return read;
  }
  // A 32-bit program sees "Program Files (x86)" as ProgramFiles; ProgramW6432 is the other.
  for (const wchar_t* name :
       {L"ProgramFiles", L"ProgramFiles(x86)", L"ProgramW6432", L"SystemRoot", L"ProgramData"}) {
    const std::wstring folder = Environment(name);
    if (!folder.empty()) {
      const std::wstring shortName = TextOfCall(
          [&](wchar_t* out, DWORD size) { return ::GetShortPathNameW(folder.c_str(), out, size); });
      const std::wstring longName = LongName(folder);
      read.folders.push_back({longName.empty() ? folder : longName, shortName});
    }
  }
  return read;
}

// Whether the full path `full` could lie in one of `folders`: its long and short forms keep
// its drive, so a path on a drive that no folder is on never can.
bool OnTheirDrive(const std::wstring& full, const std::vector<VirtualisedFolder>& folders) {
  const auto drive = [](std::wstring_view path) {
    if (path.starts_with(L"\\\\?\\")) {
      path.remove_prefix(4);
    }
    return path.size() >= 2 && path[1] == L':' ? static_cast<wchar_t>(std::towupper(path[0]))
                                               : L'\0';
  };
  const wchar_t own = drive(full);
  return own != L'\0' && std::any_of(folders.begin(), folders.end(), [&](const auto& folder) {
           return drive(folder.longName) == own;
         });
}

}  // namespace

std::filesystem::path FindVirtualStoreCopy(const std::filesystem::path& file) {
  static const VirtualisedFolders kVirtualised = ReadVirtualisedFolders();
  const std::wstring& localAppData = kVirtualised.localAppData;
  const std::vector<VirtualisedFolder>& folders = kVirtualised.folders;
  if (localAppData.empty()) {
    return {};
  }
  const std::wstring full = TextOfCall([&](wchar_t* out, DWORD size) {
    return ::GetFullPathNameW(file.c_str(), size, out, nullptr);
  });
  if (full.empty() || !OnTheirDrive(full, folders)) {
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
