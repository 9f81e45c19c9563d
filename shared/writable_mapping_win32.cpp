#include "shared/writable_mapping.h"

namespace gau {

// Windows writes by calls: the runs' images there are read, not mapped, and a view of the
// file would be the only mapping of it to manage.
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
