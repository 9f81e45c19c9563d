#include "shared/file/file_image.h"

namespace gau {

// Windows reads into the aligned buffer: a view of a file cannot carry the zero padding
// after the file's last page without newer address-space calls.
FileError FileImage::Map(const NativeFile&, std::int64_t, std::size_t, FileImage&) {
  return {FileErrorKind::kIoError, "no mapping on this system"};
}

void FileImage::Unmap(std::uint8_t*, std::size_t) {}

FileError FileImage::GuardedCall(void (*call)(void*), void* work) const {
  call(work);
  return {};
}

}  // namespace gau
