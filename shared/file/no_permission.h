// What the user can do about a change that the system's rights refuse.
#pragma once

#include <string>

namespace gau {

// On Windows, for a change that Windows' access rights refuse (kNoPermission, whose reason
// says only that): "start tintgau with 'Run as administrator', or move the simulator out of
// Program Files" for a window program, the administrator's command prompt for a console
// program (gaulight), the program named as its file is. Told once for all the files it
// concerns. Empty elsewhere: POSIX rights refuse with the system's own words (kNoAccess),
// and there is no administrator to start as.
std::string AdministratorAdvice();

}  // namespace gau
