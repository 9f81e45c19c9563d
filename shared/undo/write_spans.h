// The write calls of a write-back: nearby words joined, holes of sparse files never filled.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "shared/words/word_list.h"

namespace gau {

// Changed words that lie this close together (in bytes between one word and the next) go
// out in one write call, with the file's own bytes between them: a call (with the length
// check and the read of its bytes) costs about as much as carrying this many bytes more.
constexpr std::int64_t kWriteJoinGap = 16 * 1024;
// The most one call carries: the file's length is checked between calls, so that a file
// another program cut short is noticed soon.
constexpr std::int64_t kWriteChunk = std::int64_t{64} << 10;
// A block of zeros this large, on this boundary, between two words keeps them apart: it may
// be a hole of a sparse file, which a write would fill. A hole is whole blocks of its file
// system, and no file system's block is smaller (ext4's are 1 KiB on small disks).
constexpr std::int64_t kHoleBlock = 512;

// Bytes [offset, offset + length) of the file, written in one call.
struct WriteSpan {
  std::int64_t offset = 0;
  std::int64_t length = 0;
  bool operator==(const WriteSpan&) const = default;
};

// The calls that write the words that change (`writes` in file order) from `bytes`, the
// file's new content: words up to `joinGap` apart joined unless a whole block of zeros
// lies between them, no call longer than `longest` unless one word alone is.
std::vector<WriteSpan> PlanWriteSpans(const WordList& writes, std::span<const std::uint8_t> bytes,
                                      std::int64_t joinGap = kWriteJoinGap,
                                      std::int64_t longest = kWriteChunk);

}  // namespace gau
