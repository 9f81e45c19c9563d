// Starting the running program again as administrator, for a change the user's rights refuse.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <filesystem>

namespace gau::win32 {

// Starts this program again as administrator on `folder` (its folder argument and its
// current folder): ShellExecuteEx with the "runas" verb, for which Windows asks the user's
// consent (User Account Control) and Windows XP shows its "Run As" window. True once the new
// program has started; false where the user declined or it could not start.
bool StartAgainAsAdministrator(HWND owner, const std::filesystem::path& folder);

}  // namespace gau::win32
