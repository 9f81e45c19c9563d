// Maps a file for reading on Windows, safe against the file's pages failing to come in.
#pragma once

#include <cstddef>
#include <cstdint>

#include "shared/file/file_image.h"

namespace gau::win32 {

// The first `length` bytes of the open file `file` (a HANDLE) mapped for reading, with
// `padding` zero bytes after them; an error where it cannot be mapped so (the caller reads
// it then). While the image lives, a page that cannot be read in (the file cut short from
// outside Windows' own calls, which refuse to cut a mapped file, or a disk or share gone)
// reads as zeros instead of ending the program, and the image says it was cut short.
FileError MapFile(void* file, std::int64_t length, std::size_t padding, FileImage& out);

}  // namespace gau::win32
