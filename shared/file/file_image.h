#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "shared/file/file_error.h"
#include "shared/file/native_file.h"

namespace gau {

enum class ImageLoad {
  kBest,  // a mapping where the system offers one, else reading
  kMap,   // a private mapping of the file; reading where the system has none
  kRead,  // a read into a fresh 64-byte-aligned buffer, of which only the padding is zeroed
};

// A file's bytes in memory followed by `padding` zero bytes, so that scans may read a fixed
// distance past the end without a bounds check. The bytes may be changed; the changes stay
// in memory and never reach the file.
//
// A mapping costs no copy and no zero fill, and pages are brought in only as a scan reaches
// them; but should another program shorten the file while it is mapped, touching the lost
// part faults. Touch the bytes only inside Guarded, which turns that fault into an error.
class FileImage {
 public:
  FileImage() = default;
  ~FileImage();
  FileImage(FileImage&& other) noexcept;
  FileImage& operator=(FileImage&& other) noexcept;
  FileImage(const FileImage&) = delete;
  FileImage& operator=(const FileImage&) = delete;

  // `length` is the file's length as the caller read it once; the image holds that many
  // bytes of the file. A file found shorter than that is refused (kChanged).
  static FileError Load(const NativeFile& file, std::int64_t length, std::size_t padding,
                        ImageLoad how, FileImage& out);

  // The file's bytes and the padding after them.
  std::span<std::uint8_t> Bytes() const { return {data_, size_}; }
  std::int64_t Length() const { return length_; }
  bool IsMapped() const { return mapped_ != 0; }
  // Whether the system holds the mapped file mostly in 2 MiB pieces, as the faults of two
  // pages read in each of a few windows showed when it was mapped (one fault for both where
  // a 2 MiB piece holds the window). False for a read image and a file under 2 MiB.
  bool InLargePieces() const { return largePieces_; }

  // Runs work() and returns {} when it ran to its end, or {kChanged, kChangedByOther} when
  // the file was shortened under the mapping and work() was cut short where it touched the
  // lost part. A cut-short work() does not unwind: nothing it leaves on the stack may need
  // a destructor. One thread's guard never catches another thread's faults, and faults
  // outside the image go to whatever handled them before.
  template <class Work>
  FileError Guarded(Work& work) const {
    return GuardedCall([](void* w) { (*static_cast<Work*>(w))(); }, &work);
  }

 private:
  FileError GuardedCall(void (*call)(void*), void* work) const;
  static FileError Map(const NativeFile& file, std::int64_t length, std::size_t padding,
                       FileImage& out);
  static FileError Read(const NativeFile& file, std::int64_t length, std::size_t padding,
                        FileImage& out);
  static void Unmap(std::uint8_t* data, std::size_t mapped);
  void Release();

  std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;    // length + padding
  std::size_t mapped_ = 0;  // bytes of address space mapped, 0 for a buffer
  std::int64_t length_ = 0;
  bool largePieces_ = false;
};

}  // namespace gau
