// Starting the running program again as administrator, for a change the user's rights refuse.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <string>

#include "shared/file/start_request.h"

namespace gau::win32 {

// Starts this program again as administrator with `request` (the folder as its current
// folder and first argument, then what it is to do at once): ShellExecuteEx with the
// "runas" verb, for which Windows asks the user's consent (User Account Control) and Windows
// XP shows its "Run As" window. True once the new program has started; false where the user
// declined or it could not start.
bool StartAgainAsAdministrator(HWND owner, StartRequest request);

// The folder as a process of another logon sees it, in full: drive letters that the user
// mapped to a network share or made with SUBST are the user's own, so a folder on one is
// given as its network (UNC) path or as the folder the SUBST drive stands for.
std::wstring FolderForAnotherLogon(const std::wstring& folder);

}  // namespace gau::win32
