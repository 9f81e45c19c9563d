#pragma once

#include <cstddef>
#include <cstdint>

#include "shared/file/file_error.h"
#include "shared/file/native_file.h"

namespace gau {

// A file's bytes mapped for changing in place: a store lands in the system's cache of the
// file, where a write call would have put it, without the bytes around it being copied. A
// few words changed all over a large file cost a fault per page (per 2 MiB where the cache
// holds the file in large folios) instead of a copy of the whole file.
//
// A store never grows the file. Should another program shorten it, a store into the lost
// part faults: make the stores inside Guarded. A page the system cannot take (a full disk
// under a hole of the file, say) faults the same way.
class WritableMapping {
 public:
  WritableMapping() = default;
  ~WritableMapping();
  WritableMapping(WritableMapping&& other) noexcept;
  WritableMapping& operator=(WritableMapping&& other) noexcept;
  WritableMapping(const WritableMapping&) = delete;
  WritableMapping& operator=(const WritableMapping&) = delete;

  // Maps the first `length` bytes of a file open for writing. Fails where the system or the
  // file system offers no such mapping; write calls work there.
  static FileError Open(NativeFile& file, std::int64_t length, WritableMapping& out);

  std::uint8_t* Bytes() const { return data_; }
  std::int64_t Length() const { return length_; }

  // Runs work() and returns {} when it ran to its end, or {kChanged, kChangedByOther} when a
  // store or a read faulted and cut it short, without unwinding (as FileImage::Guarded).
  template <class Work>
  FileError Guarded(Work& work) const {
    return GuardedCall([](void* w) { (*static_cast<Work*>(w))(); }, &work);
  }

 private:
  FileError GuardedCall(void (*call)(void*), void* work) const;
  void Release();

  std::uint8_t* data_ = nullptr;
  std::size_t mapped_ = 0;
  std::int64_t length_ = 0;
};

}  // namespace gau
