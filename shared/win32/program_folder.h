// The folder a Win32 window program works on.
#pragma once

#include <filesystem>
#include <string>

// The folder a window program works on: the one named by its only argument (a folder dropped
// on the .exe arrives so), else the current one.
namespace gau::win32 {

struct FolderChoice {
  std::filesystem::path folder;
  std::wstring problem;  // why the argument cannot be used; empty when it can
};

// `program` names the program in the usage text.
FolderChoice FolderFromArguments(int argc, const wchar_t* const* argv, const wchar_t* program);

// The exit status for an argument that cannot be used, as for any usage error.
constexpr int kUsageExitStatus = 2;

}  // namespace gau::win32
