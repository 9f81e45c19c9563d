// Maps a file for reading on POSIX, safe against another program cutting it short.
#pragma once

#include <cstddef>
#include <cstdint>

#include "shared/file/file_image.h"

namespace gau::posix {

// The first `length` bytes of the open file `fd` mapped for reading, with `padding` zero
// bytes after them. While the image lives, a page that another program cut from the file
// reads as zeros instead of ending the program, and the image says it was cut short.
FileError MapFile(int fd, std::int64_t length, std::size_t padding, Paging paging, FileImage& out);

}  // namespace gau::posix
