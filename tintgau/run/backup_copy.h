#pragma once

#include <cstdint>
#include <filesystem>

#include "shared/file/file_error.h"
#include "shared/file/native_file.h"

namespace gau {

// Copies the first `length` bytes of the open file `source` to `target`, unless something
// of that name exists already: that is kept as it is (made stays false), so that the first
// original survives any number of runs. The copy is written under a temporary name and
// only then given the target's name, so that an interrupted copy never passes for an
// original. On failure nothing is left behind.
FileError CopyOriginal(const NativeFile& source, std::int64_t length,
                       const std::filesystem::path& target, bool& made);

}  // namespace gau
