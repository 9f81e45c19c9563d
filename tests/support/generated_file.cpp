#include "support/generated_file.h"

#include <algorithm>

#include "support/gau_builder.h"

namespace gau::test {

std::vector<std::uint8_t> GeneratedFile(std::mt19937& rng) {
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  const std::int16_t keys[] = {0x1234, 0x0100, 0x7FFF, 0x2345};
  const std::int16_t flags[] = {0, 1, 3, 0x7FFF, -1, -1, -2, static_cast<std::int16_t>(0x8000)};
  GauBuilder b;
  b.Gap(static_cast<std::size_t>(pick(40)));
  if (pick(8) != 0) {
    b.Marker();
  }
  const int pieces = pick(60);
  for (int i = 0; i < pieces; ++i) {
    const std::int16_t key = keys[pick(4)];
    switch (pick(10)) {
      case 0:
      case 1:
        b.Entry(key, 0x01000000u + static_cast<std::uint32_t>(pick(0x7F000000)));
        break;
      case 2:
      case 3:
      case 4:
        b.Element(flags[pick(8)], GauBuilder::Keyed(key, static_cast<std::uint16_t>(pick(3))),
                  static_cast<std::uint8_t>(pick(30)), static_cast<std::uint8_t>(pick(3) * 0x20));
        break;
      case 5:
        b.Gap(static_cast<std::size_t>(pick(80)));
        break;
      case 6:
        b.Long(0x00530056).Long(pick(4) == 0 ? 0x0056005F : 0x0056005E);
        break;
      case 7:
        b.Text(pick(2) == 0 ? "Linkage" : "linkage");
        break;
      default:
        for (int k = pick(64); k > 0; --k) {
          b.Gap(1, static_cast<std::uint8_t>(pick(256)));
        }
        break;
    }
  }
  if (pick(3) == 0) {
    // End in the middle of a structure, where reads run past the end of the file.
    std::vector<std::uint8_t> bytes = b.Bytes();
    bytes.resize(bytes.size() - std::min<std::size_t>(bytes.size(), pick(40)));
    return bytes;
  }
  return b.Bytes();
}

}  // namespace gau::test
