// A file's bytes in memory as a run scans them, read or mapped, and whether a mapping was cut
// short.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "shared/file/file_error.h"

namespace gau {

class File;

// The most images that are mapped at once; one loaded beyond them is read into a buffer.
constexpr std::size_t kMostMappedImages = 64;

// When a mapped image's pages are mapped: all in one call as the image is made, which costs
// less than a fault every few pages, or as each is first read, so that threads reading
// different parts of it map their pages at the same time; or not mapped at all but read into
// a buffer (kCopied), for an image kept a moment only, as the threads of a process wait for
// one another at each mapping made and undone.
enum class Paging { kAllAtOnce, kAsRead, kCopied };

// A file's bytes in memory followed by zero padding, as a run scans them. Read into a buffer,
// or mapped where the file layer can: a mapping costs no copy and no fresh page.
class FileImage {
 public:
  FileImage() = default;
  ~FileImage();
  FileImage(FileImage&& other) noexcept;
  FileImage& operator=(FileImage&& other) noexcept;
  FileImage(const FileImage&) = delete;
  FileImage& operator=(const FileImage&) = delete;

  // The first `length` bytes of `file`, then `padding` zero bytes.
  static FileError Load(const File& file, std::int64_t length, std::size_t padding, Paging paging,
                        FileImage& out);

  std::span<const std::uint8_t> Bytes() const { return {data_, size_}; }

  // True when another program cut the mapped file short, so that the bytes it took away read
  // as zeros here: what the image holds is then not the file, and a run refuses it.
  bool CutShort() const;

  // For the file layer: a mapping that knows how to let itself go, and whether it was cut.
  struct Mapping {
    virtual ~Mapping() = default;
    virtual bool CutShort() const = 0;
  };
  static FileImage Mapped(std::uint8_t* data, std::size_t size, std::unique_ptr<Mapping> mapping);

 private:
  std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
  std::unique_ptr<std::uint8_t[]> buffer_;
  std::unique_ptr<Mapping> mapping_;
};

}  // namespace gau
