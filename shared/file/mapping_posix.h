#pragma once

#include <cstddef>
#include <cstdint>

#include "shared/file/file_error.h"

// What the file mappings of POSIX systems share: address space laid out for fast faults, and
// the guard that turns a fault on a file cut short into an error.
namespace gau::posix {

std::size_t PageSize();

// Zero-filled private pages, `bytes` of them, starting on a 2 MiB boundary when that many
// (for a file mapped over them); nullptr when there is no room.
void* ReserveAligned(std::size_t bytes);

// Whether the system holds the file mapped at `base` (on a 2 MiB boundary, `bytes` long, no
// page of it touched yet) mostly in 2 MiB pieces: in up to 16 windows of 2 MiB spread over
// it, the first and the last page are read and the faults counted. The pages read would
// have been read anyway.
bool HeldInLargePieces(const std::uint8_t* base, std::size_t bytes);

// Runs call(work) and returns {} when it ran to its end, or {kChanged, kChangedByOther} when
// it touched a page of [begin, end) that a file cut short no longer has, and was stopped
// there (without unwinding). One thread's guard never catches another thread's faults, and
// faults outside the range go to whatever handled them before.
FileError RunGuarded(const std::uint8_t* begin, const std::uint8_t* end, void (*call)(void*),
                     void* work);

}  // namespace gau::posix
