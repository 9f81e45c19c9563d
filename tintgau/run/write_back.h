#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "shared/file/file_error.h"
#include "shared/file/native_file.h"
#include "tintgau/rules/patch_report.h"
#include "tintgau/run/work_crew.h"

namespace gau {

// How a run's changed words reach the file.
enum class WriteWay {
  // kMapping where the system holds the file mostly in 2 MiB pieces (FileImage::
  // InLargePieces), else kCalls. A store costs a fault on each page it touches, with the
  // file system's own work for a page about to change: one fault per 2 MiB there, and one
  // per 4 KiB in smaller pieces (a file read in from disk, mostly), 0.3 to 1.3 us each
  // where a call copies a page in about 0.3 us.
  kBest,
  // Stores through a writable mapping of the file where the system offers one; they copy
  // nothing. Write calls elsewhere.
  kMapping,
  kCalls,  // write calls only, each carrying the file's bytes between its words
};

// Changed words that lie this close together (in bytes between one word and the next) go
// out in one write call. The bytes between them are the file's own, read just before. A call
// costs about as much as copying 64 KiB, so rewriting that many unchanged bytes is cheaper
// than a second call; joining less left the 128 MiB worst case at one call per word.
constexpr std::int64_t kWriteJoinGap = 64 * 1024;
// The most one write call carries, so that the bytes of a call fit a small buffer (a run's
// memory stays within the file's size plus 1 MiB).
constexpr std::int64_t kWriteChunk = std::int64_t{256} << 10;

// The most one stretch of stores through a mapping covers: the file's length is checked
// between stretches, so that a file cut short is noticed soon.
constexpr std::int64_t kStoreStretch = std::int64_t{4} << 20;

// Bytes [offset, offset + length) of the file, to be written in one call (or one stretch),
// and the writes (indices into the report's list) whose words lie in them.
struct WriteSpan {
  std::int64_t offset = 0;
  std::int64_t length = 0;
  std::size_t firstWrite = 0;
  std::size_t endWrite = 0;  // one past the last
};

// The write calls for the words that change, in file order (the run's writes are in file
// order): words up to `joinGap` bytes apart joined, no call longer than `longest`.
std::vector<WriteSpan> PlanWriteSpans(const std::vector<WordWrite>& writes,
                                      std::int64_t joinGap = kWriteJoinGap,
                                      std::int64_t longest = kWriteChunk);

// The length check made around every write call and stretch of stores: another program may
// cut the file short at any time, and a write past its new end would grow it back full of
// zeros. `seen` is the length found.
FileError CheckFileLength(const NativeFile& file, std::int64_t expected, std::int64_t& seen);

struct WriteBackResult {
  FileError error;                     // kNone when every span was written
  bool partlyWritten = false;          // the undo could not put every word back
  std::vector<WordWrite> leftChanged;  // the words still holding their new value
};

// Writes the changed words, once the file is found to carry `stamp` still. Through a mapping
// (`way`), the words go out a stretch at a time, the file's length checked between
// stretches and after the last; should a check fail or a store fault, every stretch tried
// gets its old words back, and a page the system refused with the file's length unchanged
// sends the whole write-back to the calls, which can say why.
// By calls, each call carries the file's bytes between its words as they are just before
// it, read anew; the length is checked before each call and after the last one. Many spans
// are written by two members of `crew`, each taking the next span in turn, so that calls
// may end out of order. When a write fails or the file changed, every span tried (the
// failed one included: it may have landed in part) is written again with the old words,
// each one tried whatever became of the others, and a file grown past the length another
// program gave it is cut back.
// `betweenWrites` is called after each write call or stretch, one call at a time. kBest
// tries the mapping here: the run has chosen before.
WriteBackResult WriteBack(NativeFile& file, const std::vector<WordWrite>& writes,
                          const FileStamp& stamp, const std::function<void()>& betweenWrites,
                          WorkCrew& crew, WriteWay way = WriteWay::kMapping);

}  // namespace gau
