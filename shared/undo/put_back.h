// Puts a write's old words back into its file: the one way both an undone write-back and
// recovery from a journal do it.
#pragma once

#include <cstdint>
#include <span>

#include "shared/file/file_system.h"
#include "shared/undo/write_spans.h"
#include "shared/words/word_list.h"

namespace gau {

// Writes each of `spans` again from `bytes` (the file's bytes, as read or mapped) with the
// old value of each of `words` (in file order) laid over it; a span whose call fails is
// put back word by word, each word read back. The words that still do not read as their old
// value go to `leftChanged`; the error is that of the first call that failed unless there
// are none. Nothing is flushed.
FileError PutWordsBack(File& file, std::span<const std::uint8_t> bytes, const WordList& words,
                       std::span<const WriteSpan> spans, WordList& leftChanged);

}  // namespace gau
