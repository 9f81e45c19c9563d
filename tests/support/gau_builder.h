// Builds instrument-file bytes from a readable description, for the tests.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "shared/format/byte_order.h"
#include "shared/format/position.h"

namespace gau::test {

// Builds instrument-file bytes from a readable description, so that a test reads like the
// file it describes. Positions are 1-based, as the tools count.
class GauBuilder {
 public:
  GauBuilder& Gap(std::size_t n, std::uint8_t fill = 0) {
    bytes_.insert(bytes_.end(), n, fill);
    return *this;
  }

  GauBuilder& Text(std::string_view s) {
    for (char c : s) {  // push_back, not insert: g++ 12 -O3 warns falsely on the latter
      bytes_.push_back(static_cast<std::uint8_t>(c));
    }
    return *this;
  }

  GauBuilder& Marker() { return Text("Linkage"); }
  GauBuilder& Terminator() { return Text(std::string_view{"V\0S\0_\0V\0", 8}); }

  GauBuilder& Long(std::uint32_t v) {
    std::uint8_t b[4];
    StoreLong(b, v);
    return Text({reinterpret_cast<const char*>(b), sizeof b});
  }

  GauBuilder& Word(std::uint16_t w) {
    std::uint8_t b[2];
    StoreWord(b, w);
    return Text({reinterpret_cast<const char*>(b), sizeof b});
  }

  // Eight longs in 0x01000000..0x7FFFFFFF, the last with `key` as its upper half, and a zero
  // long: 36 bytes. The entry's position (of the key) is remembered in lastEntryPos.
  GauBuilder& Entry(std::int16_t key, std::uint32_t bigValue = 0x11223344) {
    for (int i = 0; i < 7; ++i) {
      Long(bigValue);
    }
    lastEntryPos = Here() + 2;
    Long((static_cast<std::uint32_t>(static_cast<std::uint16_t>(key)) << 16) | 0x0101u);
    return Long(0);
  }

  // A display element of 48 bytes: flag word, value long 28 bytes further, a zero long,
  // and the lighting word (colour byte, high byte) 16 bytes after the value.
  // The value's position is remembered in lastValuePos, its lighting word's in lastLightPos.
  GauBuilder& Element(std::int16_t flag, std::uint32_t value, std::uint8_t colour,
                      std::uint8_t high = 0) {
    Word(static_cast<std::uint16_t>(flag)).Gap(26);
    lastValuePos = Here();
    Long(value).Long(0).Gap(8);
    lastLightPos = Here();
    bytes_.push_back(colour);
    bytes_.push_back(high);
    return Gap(2);
  }

  // An element whose value has the entry key as its upper half, the shape an anchor has.
  static std::uint32_t Keyed(std::int16_t key, std::uint16_t low = 0x0042) {
    return (static_cast<std::uint32_t>(static_cast<std::uint16_t>(key)) << 16) | low;
  }

  Position Here() const { return PositionOf(static_cast<std::int64_t>(bytes_.size())); }
  const std::vector<std::uint8_t>& Bytes() const { return bytes_; }

  Position lastEntryPos = 0;
  Position lastValuePos = 0;
  Position lastLightPos = 0;

 private:
  std::vector<std::uint8_t> bytes_;
};

}  // namespace gau::test
