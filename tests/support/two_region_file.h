// Instrument files whose changed words take two, or many, write calls.
#pragma once

#include <cstdint>
#include <vector>

#include "shared/undo/write_spans.h"
#include "support/gau_builder.h"

namespace gau::test {

// A file whose changed words fall into two write calls: two regions, each with two
// patchable elements, far enough apart that the write-back does not join them.
inline std::vector<std::uint8_t> TwoFarRegions(std::size_t gap = 8 * kWritePage) {
  constexpr std::int16_t kFirst = 0x1234;
  constexpr std::int16_t kSecond = 0x2345;
  GauBuilder b;
  b.Gap(40, 0x5A).Marker().Gap(3).Entry(kFirst);
  b.Element(3, GauBuilder::Keyed(kFirst), 6).Element(4, GauBuilder::Keyed(kFirst), 9);
  b.Gap(gap, 0x11).Entry(kSecond);
  b.Element(5, GauBuilder::Keyed(kSecond), 12).Element(6, GauBuilder::Keyed(kSecond), 1);
  b.Gap(40).Entry(0x3456).Gap(100, 0x77).Terminator().Gap(64, 0x22);
  return b.Bytes();
}

// Changed words all through about 3 MiB, so that the write-back takes a dozen calls of the
// largest size.
inline std::vector<std::uint8_t> ManyCallFile() {
  GauBuilder b;
  b.Gap(40, 0x5A).Marker();
  for (int entry = 0; entry < 150; ++entry) {
    const auto key = static_cast<std::int16_t>(0x1000 + entry);
    b.Entry(key);
    for (int element = 0; element < 200; ++element) {
      b.Element(3, GauBuilder::Keyed(key), static_cast<std::uint8_t>(element % 24)).Gap(50, 0xA5);
    }
  }
  b.Entry(0x7000).Terminator();
  return b.Bytes();
}

}  // namespace gau::test
