// A file's image in memory: read into a buffer or mapped, with zero padding after it.
#include "shared/file/file_image.h"

#include <cstring>
#include <new>
#include <utility>

#include "shared/file/file_system.h"

namespace gau {

// Builds a file's image by one of two routes and hands its ownership along. Load first asks the
// file to map itself, which fills the image through Mapped, and otherwise reads it into a buffer.
// data_ is a plain pointer into whichever of buffer_ and mapping_ owns the bytes, so all four
// fields must move together.
FileImage::~FileImage() = default;

// The source is left with a null pointer and size 0, so its Bytes() is empty rather than a span of
// memory it no longer owns.
FileImage::FileImage(FileImage&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      buffer_(std::move(other.buffer_)),
      mapping_(std::move(other.mapping_)) {}

FileImage& FileImage::operator=(FileImage&& other) noexcept {
  if (this != &other) {
    mapping_.reset();
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
    buffer_ = std::move(other.buffer_);
    mapping_ = std::move(other.mapping_);
  }
  return *this;
}

FileImage FileImage::Mapped(std::uint8_t* data, std::size_t size,
                            std::unique_ptr<Mapping> mapping) {
  FileImage image;
  image.data_ = data;
  image.size_ = size;
  image.mapping_ = std::move(mapping);
  return image;
}

bool FileImage::CutShort() const {
  return mapping_ && mapping_->CutShort();
}

FileError FileImage::Load(const File& file, std::int64_t length, std::size_t padding, Paging paging,
                          FileImage& out) {
  out = FileImage();
  // The padding is subtracted from the limit rather than added to the length, as the sum itself
  // could wrap round.
  if (length < 0 || static_cast<std::uint64_t>(length) > SIZE_MAX - padding) {
    return {FileErrorKind::kTooLarge, "too large to hold in memory"};
  }
  // A failed mapping is not reported: the read below takes its place.
  if (paging != Paging::kCopied && file.Map(length, padding, paging, out).ok()) {
    return {};
  }
  const auto n = static_cast<std::size_t>(length);
  try {
    // Not zero-filled: the read fills the file's part.
    out.buffer_ = std::make_unique_for_overwrite<std::uint8_t[]>(n + padding);
  } catch (const std::bad_alloc&) {
    return {FileErrorKind::kTooLarge, "not enough memory to read the file"};
  }
  out.data_ = out.buffer_.get();
  out.size_ = n + padding;
  std::memset(out.data_ + n, 0, padding);
  std::size_t got = 0;
  if (FileError e = file.ReadAt(0, out.data_, n, got); !e.ok()) {
    out = FileImage();
    return e;
  }
  // Fewer bytes than asked means the file shrank since its length was taken, so the part read is
  // dropped.
  if (got != n) {
    out = FileImage();
    return {FileErrorKind::kChanged, kChangedByOther};
  }
  return {};
}

}  // namespace gau
