// Random instrument files that mix real structure with near misses, for the differential tests.
#include "support/generated_file.h"

#include <algorithm>

#include "support/gau_builder.h"

namespace gau::test {

// Makes the bytes of test files, drawn from the caller's generator except in OddByteFile, which
// its arguments fix. Most are laid out piece by piece with GauBuilder, with random gaps that shift
// the structures against 64-byte groups. TrickyFile instead fills a buffer with telling values and
// stamps structures over them. The mix made here uses only four keys, so that elements often carry
// the key of some entry.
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
        // Stored low byte first, the two longs read V 0 S 0 and _ 0 V 0, a whole terminator, one
        // time in four. Otherwise 0x5E stands where 0x5F belongs and a single byte spoils it.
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
    // The cut is limited to the size, as a file may be shorter than the up to 39 bytes drawn, or
    // empty.
    bytes.resize(bytes.size() - std::min<std::size_t>(bytes.size(), pick(40)));
    return bytes;
  }
  return b.Bytes();
}

std::vector<std::uint8_t> BoundaryFile(std::mt19937& rng) {
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  const std::int16_t key = 0x1234;
  GauBuilder b;
  b.Gap(static_cast<std::size_t>(pick(70))).Marker().Gap(static_cast<std::size_t>(pick(70)));
  const int entries = 1 + pick(5);
  for (int e = 0; e < entries; ++e) {
    // The pick ends at 0x7EFFFFFF, so the sum stays within 0x01000000 to 0x7FFFFFFF, the range an
    // entry's longs must have.
    b.Entry(key, 0x01000000u + static_cast<std::uint32_t>(pick(0x7F000000)));
    b.Gap(static_cast<std::size_t>(pick(64)));
    for (int k = pick(6); k > 0; --k) {
      b.Element(static_cast<std::int16_t>(pick(3) - 1), GauBuilder::Keyed(key, 0x42),
                static_cast<std::uint8_t>(pick(26)));
      b.Gap(static_cast<std::size_t>(pick(3)));
    }
  }
  if (pick(3) == 0) {
    b.Terminator();
  }
  std::vector<std::uint8_t> bytes = b.Bytes();
  // Cut anywhere in the last 100 bytes, so that entries sit right at the end.
  bytes.resize(bytes.size() - std::min<std::size_t>(bytes.size(), pick(100)));
  return bytes;
}

std::vector<std::uint8_t> TrickyFile(std::mt19937& rng) {
  const std::size_t n = 64 + rng() % 400;
  const std::uint8_t common[] = {0, 0, 0, 1, 0x7F, 0x80, 0xFF, 'V', 'S', '_', 0x12, 0x34};
  std::vector<std::uint8_t> b(n);
  for (auto& v : b) {
    v = rng() % 4 == 0 ? static_cast<std::uint8_t>(rng()) : common[rng() % sizeof common];
  }
  const std::size_t stamps[] = {0, 1, 27, 28, 29, 31, 32, 33, 60, 61, 63, 64, 65, 92, 127, 128};
  // Below 192 bytes n / 64 - 2 would be zero or wrap around, so short files get no stamps.
  for (int k = 0; k < 6 && n > 200; ++k) {
    // A group's start plus an offset near an edge; the remainder by n - 40 leaves room for an
    // entry's 36 bytes. With n = 300, group 1 and stamp 63 give 127, so the entry crosses the
    // boundary at 128.
    const std::size_t at = (64 * (rng() % (n / 64 - 2)) + stamps[rng() % 16]) % (n - 40);
    if (rng() % 2 == 0) {
      // A top byte of 1 to 127 is enough to bring each of the eight longs into an entry's range,
      // whatever the lower bytes are.
      for (std::size_t i = 0; i < 32; i += 4) {
        b[at + i + 3] = static_cast<std::uint8_t>(1 + rng() % 127);
      }
      std::fill_n(b.begin() + static_cast<std::ptrdiff_t>(at + 32), 4, std::uint8_t{0});
    } else {
      const char text[] = {'V', 0, 'S', 0, '_', 0, 'V', 0};
      std::copy(text, text + 8, b.begin() + static_cast<std::ptrdiff_t>(at));
    }
  }
  const char marker[] = "Linkage";
  // Copied last, so that no stamp covers it. It ends by byte 56 at the latest, inside even the
  // smallest file of 64.
  std::copy(marker, marker + 7, b.begin() + static_cast<std::ptrdiff_t>(rng() % 50));
  return b;
}

std::vector<std::uint8_t> CrowdedFile(std::mt19937& rng) {
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  // 0x4006 is a pink lighting word: new words then hold the key's bytes.
  const std::int16_t key = pick(2) == 0 ? 0x1234 : 0x4006;
  const std::int16_t flags[] = {1, 3, 0x7FFF, -1, 0};
  GauBuilder b;
  b.Marker().Gap(static_cast<std::size_t>(pick(64))).Entry(key);
  for (int k = 1000 + pick(2000); k > 0; --k) {
    // With key 0x4006 and the same low half the value is stored as 06 40 06 40, so the key's bytes
    // also stand two bytes early.
    b.Element(flags[pick(5)], GauBuilder::Keyed(key, pick(4) == 0 ? 0x4006 : 0x0042),
              static_cast<std::uint8_t>(pick(28)));
    b.Gap(static_cast<std::size_t>(pick(4)));
  }
  b.Entry(key).Terminator();
  return b.Bytes();
}

std::vector<std::uint8_t> OddByteFile(std::uint8_t background, std::uint8_t odd,
                                      std::size_t place) {
  GauBuilder b;
  // Seven marker bytes and 249 of background make 256, four whole groups of 64.
  b.Marker().Gap(249, background);
  std::vector<std::uint8_t> bytes = b.Bytes();
  bytes[7 + place % 249] = odd;
  return bytes;
}

}  // namespace gau::test
