#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "shared/file_error.h"
#include "shared/native_file.h"
#include "tintgau/core/patch_report.h"

namespace gau {

// Changed words that lie this close together (in bytes between one word and the next) go
// out in one write call. The bytes between them are the file's own, as read.
constexpr std::int64_t kWriteJoinGap = 4096;

// One write call of the write-back: bytes [offset, offset + length) of the patched image,
// and the writes (indices into the report's list) whose words it carries.
struct WriteSpan {
  std::int64_t offset = 0;
  std::int64_t length = 0;
  std::size_t firstWrite = 0;
  std::size_t endWrite = 0;  // one past the last
};

// The spans of the words that change, in file order (the run's writes are in file order).
std::vector<WriteSpan> PlanWriteSpans(const std::vector<WordWrite>& writes);

struct WriteBackResult {
  FileError error;                     // kNone when every span was written
  bool partlyWritten = false;          // the undo could not put every word back
  std::vector<WordWrite> leftChanged;  // the words still holding their new value
};

// Writes the spans from `image` (the patched file bytes). Before each call it checks that
// the file still has `length` bytes, and before the first one that its stamp is `stamp`;
// after the last it checks the length again. When a write fails or the file changed, every
// span written so far (the failed one included: it may have landed in part) is written
// again with the old words, each one tried whatever became of the others, and a file that
// grew is cut back to the length it had. `image` then holds the old words again.
// `betweenWrites` is called after each write call.
WriteBackResult WriteBack(NativeFile& file, std::span<std::uint8_t> image,
                          const std::vector<WordWrite>& writes, const FileStamp& stamp,
                          const std::function<void()>& betweenWrites);

}  // namespace gau
