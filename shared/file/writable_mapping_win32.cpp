#include "shared/file/writable_mapping.h"

namespace gau {

// Windows writes by calls. Its runs read their images instead of mapping them, so they have
// no view of how the system holds a file, and Wine's timings would say nothing of a view's
// speed on Windows.
FileError WritableMapping::Open(NativeFile&, std::int64_t, WritableMapping& out) {
  out.Release();
  return {FileErrorKind::kIoError, "no mapping on this system"};
}

void WritableMapping::Release() {
  data_ = nullptr;
  mapped_ = 0;
  length_ = 0;
}

FileError WritableMapping::GuardedCall(void (*call)(void*), void* work) const {
  call(work);
  return {};
}

}  // namespace gau
