// Reading and storing the little-endian numbers of an instrument file.
#pragma once

#include <cstdint>

// Instrument files are little-endian. Values are assembled from single bytes so the host's
// byte order never matters.
namespace gau {

constexpr std::uint16_t LoadU16(const std::uint8_t* b) {
  return static_cast<std::uint16_t>(b[0] | (b[1] << 8));
}

constexpr std::uint32_t LoadU32(const std::uint8_t* b) {
  // Each byte is widened to unsigned first, since 0x80 or more shifted by 24 as an int would reach
  // the sign bit.
  return static_cast<std::uint32_t>(b[0]) | (static_cast<std::uint32_t>(b[1]) << 8) |
         (static_cast<std::uint32_t>(b[2]) << 16) | (static_cast<std::uint32_t>(b[3]) << 24);
}

constexpr std::int16_t LoadWord(const std::uint8_t* b) {
  // Bytes FF FF load as 0xFFFF and become -1.
  return static_cast<std::int16_t>(LoadU16(b));
}

constexpr std::int32_t LoadLong(const std::uint8_t* b) {
  return static_cast<std::int32_t>(LoadU32(b));
}

constexpr void StoreWord(std::uint8_t* b, std::uint16_t w) {
  b[0] = static_cast<std::uint8_t>(w & 0xFF);
  b[1] = static_cast<std::uint8_t>(w >> 8);
}

constexpr void StoreLong(std::uint8_t* b, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) {
    b[i] = static_cast<std::uint8_t>(v >> (8 * i));
  }
}

constexpr std::uint64_t LoadU64(const std::uint8_t* b) {
  return static_cast<std::uint64_t>(LoadU32(b)) |
         (static_cast<std::uint64_t>(LoadU32(b + 4)) << 32);
}

constexpr void StoreU64(std::uint8_t* b, std::uint64_t v) {
  StoreLong(b, static_cast<std::uint32_t>(v));
  StoreLong(b + 4, static_cast<std::uint32_t>(v >> 32));
}

}  // namespace gau
