#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>

#include "shared/file_error.h"

namespace gau {

enum class Access { kReadOnly, kReadWrite };
enum class Creation { kMustExist, kCreateIfMissing };

// The only place that talks to the operating system about file contents. Everything above
// it is portable C++; a Windows build swaps in its own implementation file.
class NativeFile {
 public:
  NativeFile();
  ~NativeFile();
  NativeFile(NativeFile&&) noexcept;
  NativeFile& operator=(NativeFile&&) noexcept;
  NativeFile(const NativeFile&) = delete;
  NativeFile& operator=(const NativeFile&) = delete;

  // Opens regular files only. Anything else (directory, FIFO, device, socket) is refused
  // before it is opened for real, so that opening can never block or trigger a device.
  static FileError Open(const std::filesystem::path& path, Access access, Creation creation,
                        NativeFile& out);

  bool IsOpen() const;
  FileError Length(std::int64_t& length) const;
  // Reads up to n bytes at offset; got tells how many were there (fewer at the end).
  FileError ReadAt(std::int64_t offset, std::uint8_t* dst, std::size_t n, std::size_t& got) const;
  FileError WriteAt(std::int64_t offset, const std::uint8_t* src, std::size_t n);
  // Closing can be where a write error shows up, so it is reported too.
  FileError Close();

 private:
  struct Handle;
  std::unique_ptr<Handle> handle_;
};

}  // namespace gau
