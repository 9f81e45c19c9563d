#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "shared/file_error.h"
#include "shared/file_image.h"
#include "shared/native_file.h"
#include "tintgau/core/patch_report.h"
#include "tintgau/core/work_crew.h"

namespace gau {

// Changed words that lie this close together (in bytes between one word and the next) go
// out in one write call. The bytes between them are the file's own, as read. A write call
// costs about as much as copying 64 KiB, so rewriting that many unchanged bytes is cheaper
// than a second call; joining less left the 128 MiB worst case at one call per word.
constexpr std::int64_t kWriteJoinGap = 64 * 1024;
// The most one write call carries, so that the bytes of a call fit a small buffer (a run's
// memory stays within the file's size plus 1 MiB).
constexpr std::int64_t kWriteChunk = std::int64_t{256} << 10;

// Bytes [offset, offset + length) of the file, to be written in one call, and the writes
// (indices into the report's list) whose words lie in them.
struct WriteSpan {
  std::int64_t offset = 0;
  std::int64_t length = 0;
  std::size_t firstWrite = 0;
  std::size_t endWrite = 0;  // one past the last
};

// The write calls for the words that change, in file order (the run's writes are in file
// order): nearby words joined, no call longer than kWriteChunk.
std::vector<WriteSpan> PlanWriteSpans(const std::vector<WordWrite>& writes);

struct WriteBackResult {
  FileError error;                     // kNone when every span was written
  bool partlyWritten = false;          // the undo could not put every word back
  std::vector<WordWrite> leftChanged;  // the words still holding their new value
};

// Writes the spans: the file's bytes from `image` (as read, unpatched) with the new words
// laid over them. Before each call it checks that the file still has `stamp.length` bytes,
// and before the first one that its stamp is `stamp`; after the last it checks the length
// again. Many spans are written by two members of `crew`, each taking the next span in turn,
// so that calls may end out of order. When a write fails or the file changed, every span tried
// (the failed one included: it may have landed in part) is written again with the old
// words, each one tried whatever became of the others, and a file grown past the length
// another program gave it is cut back. `betweenWrites` is called after each write call,
// one call at a time.
WriteBackResult WriteBack(NativeFile& file, const FileImage& image,
                          const std::vector<WordWrite>& writes, const FileStamp& stamp,
                          const std::function<void()>& betweenWrites, WorkCrew& crew);

}  // namespace gau
