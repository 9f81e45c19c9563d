#include "tintgau/core/patch_scan.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <cstring>
#include <string_view>

#include "shared/byte_order.h"
#include "tintgau/core/entry_table.h"

namespace gau {

namespace {

constexpr std::string_view kMarker = "Linkage";
// "VS_V" in UTF-16LE: the start of the version resource, where the entry list ends.
constexpr std::string_view kTerminator{"V\0S\0_\0V\0", 8};

constexpr std::uint8_t kMaxColourByte = 23;

// Every pass tests a value at every position. The cheap first test is done a block of
// positions at a time, in branch-free loops that compilers turn into vector code; the rest
// of the tests run only where the first one holds.
constexpr std::size_t kBlock = 4096;

class Image {
 public:
  Image(std::uint8_t* data, std::int32_t length) : data_(data), length_(length) {}

  std::int32_t length() const { return length_; }
  std::uint8_t* at(Position p) const { return data_ + OffsetOf(p); }
  std::uint8_t Byte(Position p) const { return *at(p); }
  std::int16_t Word(Position p) const { return LoadWord(at(p)); }
  std::int32_t Long(Position p) const { return LoadLong(at(p)); }

  // First position in [from, to] where `text` starts, or 0. Bytes past the end take part
  // as the zeros they read as.
  Position Find(std::string_view text, Position from, Position to) const {
    if (from > to) {
      return 0;
    }
    const std::string_view hay(reinterpret_cast<const char*>(at(from)),
                               static_cast<std::size_t>(to - from) + text.size());
    const std::size_t hit = hay.find(text);
    return hit == std::string_view::npos ? 0 : from + static_cast<Position>(hit);
  }

 private:
  std::uint8_t* data_;
  std::int32_t length_;
};

enum class Next {
  kGoOn,
  kRemark,  // the bytes that later positions test have changed: test them again
  kStop,
};

// Calls onHit(p) for every position p in [first, last], in increasing order, where
// mark(bytes, count, hits) sets hits[o] for the position o bytes on from `bytes`.
template <class Mark, class OnHit>
void ForEachCandidate(const Image& image, Position first, Position last, Mark mark, OnHit onHit) {
  // Eight spare zero bytes after the block, so hits can be read eight at a time.
  std::array<std::uint8_t, kBlock + 8> hits;
  // 64-bit, so that stepping past the last block cannot overflow near the largest length.
  for (std::int64_t block = first; block <= last; block += static_cast<std::int64_t>(kBlock)) {
    const auto start = static_cast<Position>(block);
    const auto count = std::min<std::size_t>(kBlock, static_cast<std::size_t>(last - start) + 1);
    mark(image.at(start), count, hits.data());
    std::fill_n(hits.data() + count, 8, std::uint8_t{0});
    for (std::size_t o = 0; o < count; o += 8) {
      std::uint64_t eight;
      std::memcpy(&eight, hits.data() + o, sizeof eight);
      if (eight == 0) {
        continue;
      }
      for (std::size_t k = o; k < o + 8; ++k) {
        if (hits[k] == 0) {
          continue;
        }
        switch (onHit(start + static_cast<Position>(k))) {
          case Next::kGoOn:
            break;
          case Next::kRemark:
            mark(image.at(start) + k + 1, count - k - 1, hits.data() + k + 1);
            break;
          case Next::kStop:
            return;
        }
      }
    }
  }
}

// The entry test at o: the longs at o, o+4, ..., o+28 each lie in 0x01000000..0x7FFFFFFF
// (their high bytes are 1..127) and the long at o+32 is 0.
void MarkEntries(const std::uint8_t* b, std::size_t count, std::uint8_t* hits) {
  for (std::size_t o = 0; o < count; ++o) {
    const std::uint8_t* v = b + o;
    unsigned ok = 1;
    for (int k = 3; k < 32; k += 4) {
      ok &= static_cast<std::uint8_t>(v[k] - 1) < 0x7F ? 1u : 0u;
    }
    ok &= (v[32] | v[33] | v[34] | v[35]) == 0 ? 1u : 0u;
    hits[o] = static_cast<std::uint8_t>(ok);
  }
}

// Marks the positions where the little-endian value of N bytes equals `value`.
template <int N>
auto ValueMarker(std::uint32_t value) {
  return [value](const std::uint8_t* b, std::size_t count, std::uint8_t* hits) {
    std::uint8_t want[N];
    for (int i = 0; i < N; ++i) {
      want[i] = static_cast<std::uint8_t>(value >> (8 * i));
    }
    for (std::size_t o = 0; o < count; ++o) {
      unsigned ok = 1;
      for (int i = 0; i < N; ++i) {
        ok &= b[o + i] == want[i] ? 1u : 0u;
      }
      hits[o] = static_cast<std::uint8_t>(ok);
    }
  };
}

// Pass 2. Returns false when the table overflows.
bool CollectEntries(const Image& image, Position first, EntryTable& table) {
  const Position terminator = image.Find(kTerminator, first, image.length());
  const Position last = terminator != 0 ? terminator - 1 : image.length();
  bool fits = true;
  ForEachCandidate(image, first, last, MarkEntries, [&](Position j) {
    if (table.count == EntryTable::kSlots) {
      fits = false;
      return Next::kStop;
    }
    table.entryKey[table.count] = image.Word(j + 30);
    table.entryPos[table.count] = j + 30;
    ++table.count;
    return Next::kGoOn;
  });
  return fits;
}

// The stretch of file that belongs to entry i: from 10 past its position to 64 before
// the next entry's position. Empty when the end is below the start.
struct Region {
  Position first;
  Position last;
};

Region RegionOf(const EntryTable& table, int i) {
  return {table.entryPos[i] + 10, table.entryPos[i + 1] - 64};
}

// Pass 3: the value of the first element in the region whose value's upper half is the key.
std::int32_t FindAnchor(const Image& image, Region region, std::int16_t key) {
  std::int32_t anchor = 0;
  const auto keyBytes = static_cast<std::uint16_t>(key);
  ForEachCandidate(image, region.first, region.last, ValueMarker<2>(keyBytes), [&](Position q) {
    if (image.Word(q - 30) != 0 && image.Long(q + 2) == 0 && image.Byte(q + 14) <= kMaxColourByte) {
      anchor = image.Long(q - 2);
      return Next::kStop;
    }
    return Next::kGoOn;
  });
  return anchor;
}

// Pass 4: rewrite the lighting word of every accepted element whose value is the anchor.
void PatchRegion(const Image& image, Region region, std::int32_t anchor, const TintOptions& options,
                 std::vector<WordWrite>& writes) {
  const auto anchorBytes = static_cast<std::uint32_t>(anchor);
  ForEachCandidate(image, region.first, region.last, ValueMarker<4>(anchorBytes), [&](Position p) {
    const std::int16_t flag = image.Word(p - 28);
    const std::uint8_t colour = image.Byte(p + 16);
    if (flag == 0 || image.Long(p + 4) != 0 || !options.AcceptsFlag(flag) ||
        colour > kMaxColourByte) {
      return Next::kGoOn;
    }
    const std::uint16_t word = options.PatchWord(colour);
    writes.push_back({p + 16, LoadU16(image.at(p + 16)), word});
    StoreWord(image.at(p + 16), word);
    // The new word is part of the values that the next few positions test.
    return Next::kRemark;
  });
}

}  // namespace

PatchReport PatchImage(std::span<std::uint8_t> image, std::int32_t length,
                       const TintOptions& options) {
  assert(length >= 0 && image.size() >= static_cast<std::size_t>(length) + kScanPadding);
  const Image file(image.data(), length);
  PatchReport report;

  // Pass 1: the first exact, case-sensitive "Linkage".
  report.markerPos = file.Find(kMarker, 1, length - static_cast<Position>(kMarker.size()) + 1);
  if (report.markerPos == 0) {
    report.outcome = RunOutcome::kNoMarker;
    return report;
  }

  EntryTable table;
  const bool fits = CollectEntries(file, report.markerPos + 7, table);
  report.entryCount = table.count;
  if (!fits) {
    report.outcome = RunOutcome::kTableFull;
    return report;
  }
  if (table.count < 2) {
    report.outcome = RunOutcome::kTooFewEntries;
    return report;
  }

  // The last entry has no following entry and so no region.
  for (int i = 0; i + 1 < table.count; ++i) {
    table.entryAnchor[i] = FindAnchor(file, RegionOf(table, i), table.entryKey[i]);
    report.anchorsFound += table.entryAnchor[i] != 0 ? 1 : 0;
  }
  for (int i = 0; i + 1 < table.count; ++i) {
    if (table.entryAnchor[i] != 0) {
      PatchRegion(file, RegionOf(table, i), table.entryAnchor[i], options, report.writes);
    }
  }
  report.outcome = RunOutcome::kPatched;
  return report;
}

}  // namespace gau
