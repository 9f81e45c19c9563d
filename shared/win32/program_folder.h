// The folder a Win32 window program works on, and the request its start may carry.
#pragma once

#include <filesystem>
#include <string>

#include "shared/file/start_request.h"

// The folder a window program works on: the one named by its first argument (a folder dropped
// on the .exe arrives so), else the current one. After it may come a request of the
// program's shape, carried over by its start again as administrator (StartAgainAsAdministrator).
namespace gau::win32 {

struct FolderChoice {
  std::filesystem::path folder;
  StartRequest request;
  std::wstring problem;  // why the arguments cannot be used; empty when they can
};

// `program` names the program in the usage text.
FolderChoice FolderFromArguments(int argc, const wchar_t* const* argv, const wchar_t* program,
                                 const StartShape& shape);

// The exit status for an argument that cannot be used, as for any usage error.
constexpr int kUsageExitStatus = 2;

}  // namespace gau::win32
