// Windows' VirtualStore: the copy of a file under a system folder that programs without a
// manifest (the simulator among them) write, and then read, in place of the file itself.
#pragma once

#include <filesystem>
#include <span>
#include <string>
#include <string_view>

namespace gau {

// A folder that Windows virtualises (the Program Files folders, the Windows folder,
// ProgramData), in its long form ("C:\Program Files") and its short one ("C:\PROGRA~1",
// empty where the volume keeps none).
struct VirtualisedFolder {
  std::wstring longName;
  std::wstring shortName;
};

// Where the VirtualStore copy of file would be: "<localAppData>\VirtualStore\<the path
// without its drive>", the folder's part in its long form. file is a full path, long or
// short; letter case is ignored as the folders' names are ASCII. Empty for a file outside
// every folder given, on a network share, or where localAppData is empty (Windows XP, which
// has no VirtualStore).
std::wstring VirtualStorePath(std::wstring_view file, std::span<const VirtualisedFolder> folders,
                              std::wstring_view localAppData);

// What a report says of a file's VirtualStore copy, the same in every program: "the simulator,
// when not run as administrator, loads its VirtualStore copy instead, which was not changed:
// C:\Users\...".
std::string VirtualStoreNote(const std::filesystem::path& copy);

// The VirtualStore copy of file that exists for the user running the program, looked up
// only where file lies in a virtualised folder; empty where there is none (and always on
// POSIX). The copy is never changed.
std::filesystem::path FindVirtualStoreCopy(const std::filesystem::path& file);

}  // namespace gau
