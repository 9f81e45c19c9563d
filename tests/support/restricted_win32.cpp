// Restricted runs on Windows: the read-only attribute; the other restrictions are not offered.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include "shared/file/file_error.h"
#include "support/restricted.h"

namespace gau::test {

// The read-only attribute stops every writer, administrators included. Denying write access
// in the file's ACL is the other way, but Wine does not enforce ACLs, so it cannot be tested
// there.
bool RunWhereUnwritable(const std::filesystem::path& file, const std::function<bool()>& body,
                        std::string& skipReason) {
  const DWORD attributes = ::GetFileAttributesW(file.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES ||
      !::SetFileAttributesW(file.c_str(), attributes | FILE_ATTRIBUTE_READONLY)) {
    skipReason = "cannot set the read-only attribute";
    return false;
  }
  skipReason.clear();
  const bool verdict = body();
  // The temporary directory must be removable afterwards.
  ::SetFileAttributesW(file.c_str(), attributes & ~DWORD{FILE_ATTRIBUTE_READONLY});
  return verdict;
}

std::string UnwritableReason() {
  return kReadOnlyAttribute;
}

bool RunWithFileSizeLimit(long, const std::function<bool()>&) {
  return false;
}

std::string FileSizeLimitUnavailable() {
  return "Windows has no per-process file-size limit to make a write fail midway";
}

bool RunOnAnExt4Image(const std::filesystem::path&, std::size_t, int, const std::function<bool()>&,
                      std::string& skipReason) {
  skipReason = "Windows mounts no ext4 image";
  return false;
}

bool RunOnASmallFileSystem(const std::filesystem::path&, std::size_t, const std::function<bool()>&,
                           std::string& skipReason) {
  skipReason = "Windows has no file system a test can make this small";
  return false;
}

}  // namespace gau::test
