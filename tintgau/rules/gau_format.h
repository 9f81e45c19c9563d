// The shapes a tint run looks for in an instrument file.
#pragma once

#include <cstdint>
#include <string_view>

// What a tint run looks for in an instrument file, as offsets from the positions the passes
// test (docs/format.md draws them). Positions are 1-based; words are 16 bits and longs 32,
// little-endian and signed.
namespace gau::format {

// Pass 1: the first exact "Linkage" marks where the entries begin, at the byte after it.
inline constexpr std::string_view kMarker = "Linkage";

// Pass 2 ends where the version resource begins: the UTF-16LE text "VS_V", read as two
// longs at the same position.
inline constexpr std::string_view kTerminator{"V\0S\0_\0V\0", 8};
inline constexpr std::int32_t kTerminatorFirstLong = 0x00530056;
inline constexpr std::int32_t kTerminatorSecondLong = 0x0056005F;

// An entry at scan position j: eight large longs at j, j + 4, ..., j + 28 (large: from
// 0x01000000 to 0x7FFFFFFF), and a zero long at j + 32.
inline constexpr int kEntryLargeLongs = 8;
inline constexpr std::int32_t kLeastLargeLong = 0x01000000;
inline constexpr int kEntryZeroLongAt = 32;
// The entry's position is j + 30; its key is the word there, the upper half of its eighth
// long.
inline constexpr int kEntryKeyAt = 30;
// The entry table holds this many entries; a file with more is refused as a whole.
inline constexpr int kEntrySlots = 1001;

// Entry i's region runs from its position + 10 to the next entry's position - 64. The last
// entry has no region.
inline constexpr int kRegionStartAfterEntry = 10;
inline constexpr int kRegionEndBeforeNextEntry = 64;

// A display element, around the position v of its value long.
inline constexpr int kElementFlagAt = -28;    // flag word: non-zero; -1 marks a digit element
inline constexpr int kElementZeroLongAt = 4;  // must be 0
inline constexpr int kElementColourAt = 16;   // colour byte, the low byte of the lighting word
inline constexpr std::uint8_t kMaxColourByte = 23;

// Pass 3 tests position q = v + 2, where the upper half of the value starts: a value whose
// upper half is the entry's key makes the element an anchor candidate.
inline constexpr int kValueUpperHalfAt = 2;

}  // namespace gau::format
