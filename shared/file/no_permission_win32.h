// The words for a change that Windows' access rights refuse, with what the user can do.
#pragma once

#include <string>

namespace gau {

// "no permission to change files in this folder; start tintgau with 'Run as administrator',
// or move the simulator out of Program Files" for a window program; for a console program
// (gaulight) the administrator's command prompt. The program is named as its file is.
std::string NoPermissionReason();

}  // namespace gau
