#include <sys/mman.h>

#include <cstdint>

#include "shared/file/file_image.h"
#include "shared/file/mapping_posix.h"

namespace gau {

FileError FileImage::Map(const NativeFile& file, std::int64_t length, std::size_t padding,
                         FileImage& out) {
  const auto bytes = static_cast<std::size_t>(length);
  const std::size_t page = posix::PageSize();
  const std::size_t mapped = (bytes + padding + page - 1) / page * page;
  // Zero pages for the whole span first; the file's whole pages then go over its start. Its
  // last, partial page is read into the zero page instead: a mapped partial page would show
  // whatever another program appends, where the scans must read zeros.
  void* base = posix::ReserveAligned(mapped);
  if (base == nullptr) {
    return {FileErrorKind::kIoError, "cannot map the file"};
  }
  const std::size_t whole = bytes / page * page;
  if (whole > 0 && ::mmap(base, whole, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_FIXED,
                          file.Descriptor(), 0) == MAP_FAILED) {
    ::munmap(base, mapped);
    return {FileErrorKind::kIoError, "cannot map the file"};
  }
  if (whole < bytes) {
    std::size_t got = 0;
    const FileError e = file.ReadAt(static_cast<std::int64_t>(whole),
                                    static_cast<std::uint8_t*>(base) + whole, bytes - whole, got);
    if (!e.ok() || got != bytes - whole) {
      ::munmap(base, mapped);
      return e.ok() ? FileError{FileErrorKind::kChanged, kChangedByOther} : e;
    }
  }
  out.data_ = static_cast<std::uint8_t*>(base);
  out.size_ = bytes + padding;
  out.mapped_ = mapped;
  out.length_ = length;
  // Guarded: the file may be cut short already. A cut file is refused by the passes.
  auto probe = [&out, whole] { out.largePieces_ = posix::HeldInLargePieces(out.data_, whole); };
  (void)out.Guarded(probe);
  return {};
}

void FileImage::Unmap(std::uint8_t* data, std::size_t mapped) {
  ::munmap(data, mapped);
}

FileError FileImage::GuardedCall(void (*call)(void*), void* work) const {
  if (mapped_ == 0) {
    call(work);
    return {};
  }
  return posix::RunGuarded(data_, data_ + mapped_, call, work);
}

}  // namespace gau
