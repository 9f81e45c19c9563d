// POSIX systems keep no VirtualStore: there is never a copy to find.
#include "shared/file/virtual_store.h"

namespace gau {

std::filesystem::path FindVirtualStoreCopy(const std::filesystem::path&) {
  return {};
}

}  // namespace gau
