// The write calls of a write-back: words in neighbouring pages joined, holes of sparse files
// never filled.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "shared/words/word_list.h"

namespace gau {

// Changed words go out in one write call, with the file's own bytes between them, where every
// page of this size (on its boundary) that the call covers holds a changed word: the system
// writes such a page to the disk whole anyway, so the call adds nothing there, and a page
// with no changed word is never written. Fewer calls flush faster than one a word.
constexpr std::int64_t kWritePage = 4096;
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
// file's new content: words in the same or the next `page` joined unless a whole block of
// zeros lies between them, no call longer than `longest` unless one word alone is.
std::vector<WriteSpan> PlanWriteSpans(const WordList& writes, std::span<const std::uint8_t> bytes,
                                      std::int64_t page = kWritePage,
                                      std::int64_t longest = kWriteChunk);

}  // namespace gau
