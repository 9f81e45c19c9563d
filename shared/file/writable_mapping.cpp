/*
 * Hands a mapping from one object to another so that it is released once: a move empties its
 * source, whose own Release then finds nothing to unmap.
 */
#include <utility>

#include "shared/file/writable_mapping.h"

namespace gau {

WritableMapping::~WritableMapping() {
  Release();
}

WritableMapping::WritableMapping(WritableMapping&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      mapped_(std::exchange(other.mapped_, 0)),
      length_(std::exchange(other.length_, 0)) {}

WritableMapping& WritableMapping::operator=(WritableMapping&& other) noexcept {
  if (this != &other) {
    // Goes first, or the old mapping's address would be lost.
    Release();
    data_ = std::exchange(other.data_, nullptr);
    mapped_ = std::exchange(other.mapped_, 0);
    length_ = std::exchange(other.length_, 0);
  }
  return *this;
}

}  // namespace gau
