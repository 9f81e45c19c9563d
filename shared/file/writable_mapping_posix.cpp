/*
 * Maps a file shared and writable over address space reserved beforehand, and runs the work on it
 * under the fault guard.
 */
#include <sys/mman.h>

#include "shared/file/mapping_posix.h"
#include "shared/file/writable_mapping.h"

namespace gau {

FileError WritableMapping::Open(NativeFile& file, std::int64_t length, WritableMapping& out) {
  out.Release();
  // The upper bound leaves room for rounding up to whole pages without overflow.
  if (length <= 0 || static_cast<std::uint64_t>(length) > SIZE_MAX / 2) {
    return {FileErrorKind::kIoError, "nothing to map"};
  }
  const std::size_t page = posix::PageSize();
  // With pages of 4096 bytes, a length of 5000 maps 8192.
  const std::size_t mapped = (static_cast<std::size_t>(length) + page - 1) / page * page;
  // On a 2 MiB boundary, as the image: each write fault then takes a whole large folio.
  void* base = posix::ReserveAligned(mapped);
  if (base == nullptr) {
    return {FileErrorKind::kIoError, "cannot map the file"};
  }
  // MAP_FIXED replaces the reserved pages in place, which keeps the alignment.
  if (::mmap(base, mapped, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_FIXED, file.Descriptor(), 0) ==
      MAP_FAILED) {
    ::munmap(base, mapped);
    return {FileErrorKind::kIoError, "cannot map the file for writing"};
  }
  out.data_ = static_cast<std::uint8_t*>(base);
  out.mapped_ = mapped;
  out.length_ = length;
  return {};
}

void WritableMapping::Release() {
  // Emptied afterwards, so a repeated Release does nothing.
  if (data_ != nullptr) {
    ::munmap(data_, mapped_);
  }
  data_ = nullptr;
  mapped_ = 0;
  length_ = 0;
}

FileError WritableMapping::GuardedCall(void (*call)(void*), void* work) const {
  // Covers the whole mapped pages, not just length_ bytes.
  return posix::RunGuarded(data_, data_ + mapped_, call, work);
}

}  // namespace gau
