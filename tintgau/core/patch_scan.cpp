#include "tintgau/core/patch_scan.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <cstring>
#include <functional>
#include <string_view>

#include "shared/byte_order.h"
#include "tintgau/core/entry_table.h"

namespace gau {

namespace {

constexpr std::string_view kMarker = "Linkage";
// "VS_V" in UTF-16LE: the start of the version resource, where the entry list ends.
constexpr std::string_view kTerminator{"V\0S\0_\0V\0", 8};

constexpr std::uint8_t kMaxColourByte = 23;

// The entry test at every position after the marker reads eleven values; it is done a
// block at a time in a loop without branches, which compilers turn into vector code.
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
    const auto* first = reinterpret_cast<const char*>(at(from));
    const auto* last = reinterpret_cast<const char*>(at(to)) + text.size();
    const auto* hit =
        std::search(first, last, std::boyer_moore_horspool_searcher(text.begin(), text.end()));
    return hit == last ? 0 : static_cast<Position>(from + (hit - first));
  }

 private:
  std::uint8_t* data_;
  std::int32_t length_;
};

// 1 where the entry test holds at offset o: the longs at o, o+4, ..., o+28 each lie in
// 0x01000000..0x7FFFFFFF (that is, their high bytes are 1..127) and the long at o+32 is 0.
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

// Pass 2. Returns false when the table overflows.
bool CollectEntries(const Image& image, Position first, EntryTable& table) {
  const Position terminator = image.Find(kTerminator, first, image.length());
  const Position last = terminator != 0 ? terminator - 1 : image.length();
  std::array<std::uint8_t, kBlock> hits;
  // 64-bit, so that stepping past the last block cannot overflow near the largest length.
  for (std::int64_t block = first; block <= last; block += static_cast<std::int64_t>(kBlock)) {
    const auto start = static_cast<Position>(block);
    const auto count = std::min<std::size_t>(kBlock, static_cast<std::size_t>(last - start) + 1);
    MarkEntries(image.at(start), count, hits.data());
    for (std::size_t o = 0; o < count; o += 8) {
      std::uint64_t eight = 0;
      std::memcpy(&eight, hits.data() + o, std::min<std::size_t>(8, count - o));
      if (eight == 0) {
        continue;
      }
      for (std::size_t k = o; k < std::min(o + 8, count); ++k) {
        if (hits[k] == 0) {
          continue;
        }
        if (table.count == EntryTable::kSlots) {
          return false;
        }
        const Position entry = start + static_cast<Position>(k) + 30;
        table.entryKey[table.count] = image.Word(entry);
        table.entryPos[table.count] = entry;
        ++table.count;
      }
    }
  }
  return true;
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
  for (Position q = region.first; q <= region.last; ++q) {
    if (image.Word(q) == key && image.Word(q - 30) != 0 && image.Long(q + 2) == 0 &&
        image.Byte(q + 14) <= kMaxColourByte) {
      return image.Long(q - 2);
    }
  }
  return 0;
}

// Pass 4: rewrite the lighting word of every accepted element whose value is the anchor.
void PatchRegion(const Image& image, Region region, std::int32_t anchor, const TintOptions& options,
                 std::vector<WordWrite>& writes) {
  for (Position p = region.first; p <= region.last; ++p) {
    if (image.Long(p) != anchor) {
      continue;
    }
    const std::int16_t flag = image.Word(p - 28);
    const std::uint8_t colour = image.Byte(p + 16);
    if (flag == 0 || image.Long(p + 4) != 0 || !options.AcceptsFlag(flag) ||
        colour > kMaxColourByte) {
      continue;
    }
    const std::uint16_t word = options.PatchWord(colour);
    writes.push_back({p + 16, LoadU16(image.at(p + 16)), word});
    StoreWord(image.at(p + 16), word);
  }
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
