#include "shared/file/file_image.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

namespace gau {

namespace {

// The kernel's copy into a destination that starts a cache line apart runs much faster than
// into one that starts 16 bytes into a page, as a vector's data does.
constexpr std::align_val_t kBufferAlignment{64};

}  // namespace

FileImage::~FileImage() {
  Release();
}

FileImage::FileImage(FileImage&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      mapped_(std::exchange(other.mapped_, 0)),
      length_(std::exchange(other.length_, 0)),
      largePieces_(std::exchange(other.largePieces_, false)) {}

FileImage& FileImage::operator=(FileImage&& other) noexcept {
  if (this != &other) {
    Release();
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
    mapped_ = std::exchange(other.mapped_, 0);
    length_ = std::exchange(other.length_, 0);
    largePieces_ = std::exchange(other.largePieces_, false);
  }
  return *this;
}

void FileImage::Release() {
  if (data_ != nullptr) {
    if (mapped_ != 0) {
      Unmap(data_, mapped_);
    } else {
      ::operator delete[](data_, kBufferAlignment);
    }
  }
  data_ = nullptr;
  size_ = 0;
  mapped_ = 0;
  length_ = 0;
  largePieces_ = false;
}

FileError FileImage::Load(const NativeFile& file, std::int64_t length, std::size_t padding,
                          ImageLoad how, FileImage& out) {
  out.Release();
  if (length < 0 || static_cast<std::uint64_t>(length) > SIZE_MAX - padding - (1u << 16)) {
    return {FileErrorKind::kTooLarge, "too large to hold in memory"};
  }
  if (how != ImageLoad::kRead) {
    if (Map(file, length, padding, out).ok()) {
      return {};
    }
    // No mapping here (or none for this file): reading works wherever the file opened.
  }
  return Read(file, length, padding, out);
}

FileError FileImage::Read(const NativeFile& file, std::int64_t length, std::size_t padding,
                          FileImage& out) {
  const auto bytes = static_cast<std::size_t>(length);
  std::uint8_t* data = nullptr;
  try {
    data = static_cast<std::uint8_t*>(::operator new[](bytes + padding, kBufferAlignment));
  } catch (const std::bad_alloc&) {
    return {FileErrorKind::kIoError, "not enough memory to read the file"};
  }
  out.data_ = data;
  out.size_ = bytes + padding;
  out.length_ = length;
  std::memset(data + bytes, 0, padding);
  std::size_t got = 0;
  if (FileError e = file.ReadAt(0, data, bytes, got); !e.ok()) {
    out.Release();
    return e;
  }
  if (got != bytes) {
    out.Release();
    return {FileErrorKind::kChanged, kChangedByOther};
  }
  return {};
}

}  // namespace gau
