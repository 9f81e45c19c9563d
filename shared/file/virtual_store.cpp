// The VirtualStore path mapping, as Windows documents it for file virtualisation.
#include "shared/file/virtual_store.h"

#include "shared/file/directory.h"

namespace gau {

namespace {

wchar_t Folded(wchar_t c) {
  if (c == L'/') {
    return L'\\';
  }
  return c >= L'a' && c <= L'z' ? static_cast<wchar_t>(c - L'a' + L'A') : c;
}

// The rest of file after folder, starting with its "\"; empty when file is not inside it.
std::wstring_view Inside(std::wstring_view file, std::wstring_view folder) {
  while (!folder.empty() && Folded(folder.back()) == L'\\') {
    folder.remove_suffix(1);
  }
  if (folder.empty() || file.size() <= folder.size() + 1 || Folded(file[folder.size()]) != L'\\') {
    return {};
  }
  for (std::size_t i = 0; i < folder.size(); ++i) {
    if (Folded(file[i]) != Folded(folder[i])) {
      return {};
    }
  }
  return file.substr(folder.size());
}

}  // namespace

std::wstring VirtualStorePath(std::wstring_view file, std::span<const VirtualisedFolder> folders,
                              std::wstring_view localAppData) {
  if (localAppData.empty()) {
    return {};
  }
  // "\\?\C:\..." is the same file as "C:\..."; "\\?\UNC\..." and "\\server\..." are shares,
  // which Windows does not virtualise.
  if (file.starts_with(L"\\\\?\\")) {
    file.remove_prefix(4);
  }
  if (file.size() < 3 || file[1] != L':') {
    return {};
  }
  for (const VirtualisedFolder& folder : folders) {
    for (std::wstring_view form :
         {std::wstring_view(folder.longName), std::wstring_view(folder.shortName)}) {
      const std::wstring_view rest = Inside(file, form);
      if (rest.empty() || folder.longName.size() < 3 || folder.longName[1] != L':') {
        continue;
      }
      std::wstring copy(localAppData);
      if (Folded(copy.back()) != L'\\') {
        copy += L'\\';
      }
      copy += L"VirtualStore";
      std::wstring_view longName = folder.longName;
      while (Folded(longName.back()) == L'\\') {
        longName.remove_suffix(1);
      }
      copy += longName.substr(2);  // without its drive
      for (wchar_t c : rest) {
        copy += c == L'/' ? L'\\' : c;
      }
      return copy;
    }
  }
  return {};
}

std::string VirtualStoreNote(const std::filesystem::path& copy) {
  return "the simulator, when not run as administrator, loads its VirtualStore copy instead, "
         "which was not changed: " +
         DisplayName(copy);
}

}  // namespace gau
