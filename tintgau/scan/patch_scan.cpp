#include "tintgau/scan/patch_scan.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cassert>
#include <cstring>
#include <string_view>

#include "shared/format/byte_order.h"

namespace gau {

namespace {

constexpr std::string_view kMarker = "Linkage";
// "VS_V" in UTF-16LE: the start of the version resource, where the entry list ends.
constexpr std::string_view kTerminator{"V\0S\0_\0V\0", 8};

constexpr std::uint8_t kMaxColourByte = 23;

// Positions per kernel call: 64 masks of 64 positions.
constexpr std::size_t kChunkWords = 64;

// The file's bytes and the zero padding after them.
class Image {
 public:
  Image(const std::uint8_t* data, std::size_t size, std::int32_t length)
      : data_(data), size_(size), length_(length) {}

  std::int32_t length() const { return length_; }
  const std::uint8_t* at(Position p) const { return data_ + OffsetOf(p); }
  // Bytes readable from position p on, padding included.
  std::size_t ReadableFrom(Position p) const {
    return size_ - static_cast<std::size_t>(OffsetOf(p));
  }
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
  const std::uint8_t* data_;
  std::size_t size_;
  std::int32_t length_;
};

// Where a kernel reads for the positions from p on: the image itself while its reads stay
// inside the image, else a zero-filled copy of what is left of it, since bytes past the end
// read as zeros.
class Window {
 public:
  // Sets `words` to the number of 64-position groups the kernel may compute from the
  // returned bytes: at least 1, and no more than the positions up to `last` need.
  const std::uint8_t* At(const Image& image, Position p, Position last, std::size_t readAhead,
                         std::size_t& words) {
    const auto wanted = std::min(kChunkWords, static_cast<std::size_t>(last - p) / 64 + 1);
    const std::size_t readable = image.ReadableFrom(p);
    const std::size_t direct = readable >= readAhead ? (readable - readAhead) / 64 : 0;
    if (direct > 0) {
      words = std::min(wanted, direct);
      return image.at(p);
    }
    tail_.fill(0);
    std::memcpy(tail_.data(), image.at(p), std::min(readable, tail_.size()));
    words = 1;
    return tail_.data();
  }

 private:
  std::array<std::uint8_t, 64 + kEntryReadAhead> tail_{};
};

// Clears the bits of the last mask that stand for positions after `last`.
void TrimLast(std::uint64_t* masks, std::size_t words, std::int64_t start, Position last) {
  const std::int64_t lastStart = start + 64 * static_cast<std::int64_t>(words - 1);
  const std::int64_t count = last - lastStart + 1;
  if (count < 64) {
    masks[words - 1] &= (std::uint64_t{1} << count) - 1;
  }
}

// Most groups of a pass have no hit at all; one tight loop tells.
bool AnySet(const std::uint64_t* masks, std::size_t words) {
  std::uint64_t any = 0;
  for (std::size_t w = 0; w < words; ++w) {
    any |= masks[w];
  }
  return any != 0;
}

enum class Next {
  kGoOn,
  kStop,
};

// Calls onHit(p) for every position p in [first, last], in increasing order, whose bit
// masks(bytes, words, out) sets.
template <class Masks, class OnHit>
void ForEachMatch(const Image& image, Position first, Position last, std::size_t readAhead,
                  Masks masks, OnHit onHit) {
  Window window;
  std::array<std::uint64_t, kChunkWords> bits;
  // 64-bit, so that stepping past the last group cannot overflow near the largest length.
  std::int64_t start = first;
  while (start <= last) {
    std::size_t words = 0;
    const std::uint8_t* bytes =
        window.At(image, static_cast<Position>(start), last, readAhead, words);
    masks(bytes, words, bits.data());
    TrimLast(bits.data(), words, start, last);
    if (!AnySet(bits.data(), words)) {
      start += 64 * static_cast<std::int64_t>(words);
      continue;
    }
    for (std::size_t w = 0; w < words; ++w) {
      for (std::uint64_t m = bits[w]; m != 0; m &= m - 1) {
        const std::int64_t p = start + 64 * static_cast<std::int64_t>(w) + std::countr_zero(m);
        if (onHit(static_cast<Position>(p)) == Next::kStop) {
          return;
        }
      }
    }
    start += 64 * static_cast<std::int64_t>(words);
  }
}

bool IsTerminator(const Image& image, Position j) {
  return std::memcmp(image.at(j), kTerminator.data(), kTerminator.size()) == 0;
}

// Pass 2 over the positions [first, last]: the entry test and the terminator in one sweep,
// calling added() after each new entry; the sweep ends early when that returns kStop.
template <class Added>
SliceEnd Collect(const Image& image, Position first, Position last, EntryTable& table,
                 const ScanKernels& kernels, Added added) {
  Window window;
  std::array<std::uint64_t, kChunkWords> entries;
  std::array<std::uint64_t, kChunkWords> terminators;
  for (std::int64_t start = first; start <= last;) {
    std::size_t words = 0;
    const std::uint8_t* bytes =
        window.At(image, static_cast<Position>(start), last, kEntryReadAhead, words);
    kernels.entryMasks(bytes, words, entries.data(), terminators.data());
    TrimLast(entries.data(), words, start, last);
    TrimLast(terminators.data(), words, start, last);
    if (!AnySet(entries.data(), words) && !AnySet(terminators.data(), words)) {
      start += 64 * static_cast<std::int64_t>(words);
      continue;
    }
    for (std::size_t w = 0; w < words; ++w) {
      const std::int64_t base = start + 64 * static_cast<std::int64_t>(w);
      // The terminator is tested first at each position: entries from it on do not count.
      int end = 64;
      for (std::uint64_t t = terminators[w]; t != 0; t &= t - 1) {
        const int bit = std::countr_zero(t);
        if (IsTerminator(image, static_cast<Position>(base + bit))) {
          end = bit;
          break;
        }
      }
      std::uint64_t e = entries[w];
      if (end < 64) {
        e &= (std::uint64_t{1} << end) - 1;
      }
      for (; e != 0; e &= e - 1) {
        if (table.count == EntryTable::kSlots) {
          return SliceEnd::kFull;
        }
        const auto j = static_cast<Position>(base + std::countr_zero(e));
        table.entryKey[table.count] = image.Word(j + 30);
        table.entryPos[table.count] = j + 30;
        ++table.count;
        if (added() == Next::kStop) {
          return SliceEnd::kStopped;
        }
      }
      if (end < 64) {
        return SliceEnd::kTerminator;
      }
    }
    start += 64 * static_cast<std::int64_t>(words);
  }
  return SliceEnd::kEnd;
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
std::int32_t FindAnchor(const Image& image, Region region, std::int16_t key,
                        const ScanKernels& kernels) {
  std::int32_t anchor = 0;
  const auto keyBytes = static_cast<std::uint16_t>(key);
  auto masks = [&](const std::uint8_t* b, std::size_t words, std::uint64_t* out) {
    kernels.wordMasks(b, words, keyBytes, out);
  };
  ForEachMatch(image, region.first, region.last, kWordReadAhead, masks, [&](Position q) {
    if (image.Word(q - 30) != 0 && image.Long(q + 2) == 0 && image.Byte(q + 14) <= kMaxColourByte) {
      anchor = image.Long(q - 2);
      return Next::kStop;
    }
    return Next::kGoOn;
  });
  return anchor;
}

// Pass 4 reads the image as the words it has written in the region so far leave it, without
// writing the image itself: a write to a mapped file's page would cost a copy of the page.
// Another region's words never matter: a region's reads stay more than 28 bytes from the
// words any other region writes.
class PatchedView {
 public:
  PatchedView(const Image& image, const std::vector<WordWrite>& writes)
      : image_(image), writes_(writes), first_(writes.size()) {}

  std::uint8_t Byte(Position x) const {
    // Newest first: words are written at increasing positions, and a later word that
    // overlaps an earlier one wins.
    for (std::size_t i = writes_.size(); i > first_; --i) {
      const WordWrite& w = writes_[i - 1];
      if (w.position + 1 < x) {
        break;
      }
      if (w.position == x) {
        return static_cast<std::uint8_t>(w.newWord & 0xFF);
      }
      if (w.position + 1 == x) {
        return static_cast<std::uint8_t>(w.newWord >> 8);
      }
    }
    return image_.Byte(x);
  }
  std::uint16_t U16(Position x) const {
    return static_cast<std::uint16_t>(Byte(x) | (Byte(x + 1) << 8));
  }
  // The long at x in one pass over the words that reach it, newest first.
  std::int32_t Long(Position x) const {
    std::uint32_t v = LoadU32(image_.at(x));
    unsigned laid = 0;  // bytes of v already taken from a newer word
    for (std::size_t i = writes_.size(); i > first_; --i) {
      const WordWrite& w = writes_[i - 1];
      if (w.position + 1 < x) {
        break;
      }
      for (int k = 0; k < 2; ++k) {
        const std::int64_t at = static_cast<std::int64_t>(w.position) + k - x;
        if (at >= 0 && at < 4 && (laid & (1u << at)) == 0) {
          const auto shift = static_cast<unsigned>(8 * at);
          const std::uint32_t byte = k == 0 ? (w.newWord & 0xFFu) : (w.newWord >> 8);
          v = (v & ~(0xFFu << shift)) | (byte << shift);
          laid |= 1u << at;
        }
      }
    }
    return static_cast<std::int32_t>(v);
  }
  // The last position whose value long covers a written byte; the masks, made from the
  // image, do not see the written words up to there.
  Position StaleUpTo() const { return writes_.size() > first_ ? writes_.back().position + 1 : 0; }

 private:
  const Image& image_;
  const std::vector<WordWrite>& writes_;
  std::size_t first_;  // the region's first write
};

// Pass 4: rewrite the lighting word of every accepted element whose value is the anchor.
void PatchRegion(const Image& image, Region region, std::int32_t anchor, const TintOptions& options,
                 std::vector<WordWrite>& writes, const ScanKernels& kernels) {
  const PatchedView view(image, writes);
  // True when p is patched.
  auto patch = [&](Position p) {
    const std::int16_t flag = static_cast<std::int16_t>(view.U16(p - 28));
    const std::uint8_t colour = view.Byte(p + 16);
    if (view.Long(p) != anchor || flag == 0 || view.Long(p + 4) != 0 ||
        !options.AcceptsFlag(flag) || colour > kMaxColourByte) {
      return false;
    }
    writes.push_back({p + 16, view.U16(p + 16), options.PatchWord(colour)});
    return true;
  };
  const auto anchorBytes = static_cast<std::uint32_t>(anchor);
  auto masks = [&](const std::uint8_t* b, std::size_t words, std::uint64_t* out) {
    kernels.longMasks(b, words, anchorBytes, out);
  };
  Position tested = region.first - 1;  // every position up to here has been tested
  ForEachMatch(image, region.first, region.last, kLongReadAhead, masks, [&](Position p) {
    if (p <= tested || !patch(p)) {
      return Next::kGoOn;
    }
    // The new word is part of the values that the next few positions test, which the masks
    // cannot know: test those one by one, each write extending the stretch.
    Position q = p + 1;
    for (; q <= region.last && q <= view.StaleUpTo(); ++q) {
      patch(q);
    }
    tested = q - 1;
    return Next::kGoOn;
  });
}

Image ImageOf(std::span<const std::uint8_t> image, std::int32_t length) {
  assert(length >= 0 && image.size() >= static_cast<std::size_t>(length) + kScanPadding);
  return Image(image.data(), image.size(), length);
}

}  // namespace

Position FindMarker(std::span<const std::uint8_t> image, std::int32_t length) {
  const Image file = ImageOf(image, length);
  return file.Find(kMarker, 1, length - static_cast<Position>(kMarker.size()) + 1);
}

bool CollectEntries(std::span<const std::uint8_t> image, std::int32_t length, Position marker,
                    EntryTable& table, const ScanKernels& kernels) {
  return Collect(ImageOf(image, length), EntriesFrom(marker), length, table, kernels,
                 [] { return Next::kGoOn; }) != SliceEnd::kFull;
}

int FindAnchors(std::span<const std::uint8_t> image, std::int32_t length, EntryTable& table,
                const ScanKernels& kernels) {
  const Image file = ImageOf(image, length);
  int found = 0;
  // The last entry has no following entry and so no region.
  for (int i = 0; i + 1 < table.count; ++i) {
    table.entryAnchor[i] = FindAnchor(file, RegionOf(table, i), table.entryKey[i], kernels);
    found += table.entryAnchor[i] != 0 ? 1 : 0;
  }
  return found;
}

void PatchEntries(std::span<const std::uint8_t> image, std::int32_t length, const EntryTable& table,
                  const TintOptions& options, std::vector<WordWrite>& writes,
                  const ScanKernels& kernels) {
  const Image file = ImageOf(image, length);
  for (int i = 0; i + 1 < table.count; ++i) {
    if (table.entryAnchor[i] != 0) {
      PatchRegion(file, RegionOf(table, i), table.entryAnchor[i], options, writes, kernels);
    }
  }
}

PatchReport PatchImage(std::span<std::uint8_t> image, std::int32_t length,
                       const TintOptions& options) {
  return PatchImage(image, length, options, BestScanKernels());
}

PatchReport PatchImage(std::span<std::uint8_t> image, std::int32_t length,
                       const TintOptions& options, const ScanKernels& kernels) {
  PatchReport report;
  ScanImage(image, length, options, kernels, report);
  ApplyWrites(image, report.writes);
  return report;
}

void ScanImage(std::span<const std::uint8_t> image, std::int32_t length, const TintOptions& options,
               const ScanKernels& kernels, PatchReport& report) {
  ScanImage(image, length, options, kernels, report, SequentialWorkers());
}

void ScanSlice(std::span<const std::uint8_t> image, std::int32_t length, Position first,
               Position last, const TintOptions& options, const ScanKernels& kernels,
               SliceScan& out) {
  // Passes 3 and 4 of a region run as soon as pass 2 has found the entry after it, while
  // its bytes are still in the cache. The result is that of the passes one after the other:
  // a region's tests read only bytes that pass 2 has gone past and that no other region
  // writes, and pass 4 leaves the image as it is.
  const Image file = ImageOf(image, length);
  auto patchRegion = [&](EntryTable& table, int i) {
    table.entryAnchor[i] = FindAnchor(file, RegionOf(table, i), table.entryKey[i], kernels);
    if (table.entryAnchor[i] != 0) {
      ++out.anchors;
      PatchRegion(file, RegionOf(table, i), table.entryAnchor[i], options, out.writes, kernels);
    }
  };
  EntryTable& table = out.table;
  out.end = Collect(file, first, last, table, kernels, [&] {
    if (table.count >= 2) {
      patchRegion(table, table.count - 2);  // the region before the entry just found
    }
    return Next::kGoOn;
  });
  if (out.end != SliceEnd::kEnd || table.count == 0 || last >= length) {
    return;
  }
  // The region after the stretch's last entry ends at the next entry, wherever that lies:
  // the sweep goes on to it, unless a terminator comes first.
  EntryTable& after = out.after;
  after.entryKey[0] = table.entryKey[table.count - 1];
  after.entryPos[0] = table.entryPos[table.count - 1];
  after.count = 1;
  if (Collect(file, last + 1, length, after, kernels, [] { return Next::kStop; }) ==
      SliceEnd::kStopped) {
    patchRegion(after, 0);
  }
}

Position EntriesFrom(Position marker) {
  return marker + static_cast<Position>(kMarker.size());
}

void ApplyWrites(std::span<std::uint8_t> image, const std::vector<WordWrite>& writes) {
  for (const WordWrite& w : writes) {
    const auto at = static_cast<std::size_t>(OffsetOf(w.position));
    assert(at + 2 <= image.size());
    StoreWord(image.data() + at, w.newWord);
  }
}

void CopyPatched(std::span<const std::uint8_t> image, std::span<const WordWrite> writes,
                 Position from, std::span<std::uint8_t> out) {
  const std::int64_t start = OffsetOf(from);
  std::fill(out.begin(), out.end(), std::uint8_t{0});
  if (start >= 0 && static_cast<std::uint64_t>(start) < image.size()) {
    const auto at = static_cast<std::size_t>(start);
    std::memcpy(out.data(), image.data() + at, std::min(out.size(), image.size() - at));
  }
  const std::int64_t end = start + static_cast<std::int64_t>(out.size());
  // A run lists its words at increasing positions; the first that may reach into `out`
  // starts one byte before it.
  auto w = std::lower_bound(writes.begin(), writes.end(), from - 1,
                            [](const WordWrite& x, Position p) { return x.position < p; });
  for (; w != writes.end() && OffsetOf(w->position) < end; ++w) {
    for (int k = 0; k < 2; ++k) {
      const std::int64_t byte = OffsetOf(w->position) + k;
      if (byte >= start && byte < end) {
        out[static_cast<std::size_t>(byte - start)] =
            static_cast<std::uint8_t>(k == 0 ? w->newWord & 0xFF : w->newWord >> 8);
      }
    }
  }
}

}  // namespace gau
