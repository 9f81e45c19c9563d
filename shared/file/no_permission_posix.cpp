// No advice for refused rights on POSIX: the system's own words say it (kNoAccess).
#include "shared/file/no_permission.h"

namespace gau {

std::string AdministratorAdvice() {
  return {};
}

}  // namespace gau
