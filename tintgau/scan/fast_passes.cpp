// The fast form of a tint run's passes: masks of 64 positions, shared out over threads.
#include "tintgau/scan/fast_passes.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cassert>
#include <cstring>
#include <string_view>
#include <vector>

#include "shared/format/byte_order.h"
#include "shared/parts/in_parts.h"
#include "tintgau/rules/entry_table.h"
#include "tintgau/rules/gau_format.h"
#include "tintgau/rules/write_guard.h"

namespace gau {

namespace {

using namespace format;

// Positions per kernel call: 64 mask groups of 64 positions.
constexpr std::size_t kGroupsPerCall = 64;

// The file's bytes and the zero padding after them, at 1-based positions.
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

// The image as pass 4 has patched it so far: its own bytes, with the words written in the
// region laid over them. The image itself is never written: a mapped file's page that is
// written to is copied first, at the cost of a fault for each, which on a file with a changed
// word on every page costs more than the passes. A read reaches back 45 bytes at most from
// the position under test (an element's flag), so only the last few words ever matter:
// `recent` holds the region's newest words.
class PatchedRegion {
 public:
  PatchedRegion(const Image& image, const std::vector<WordWrite>& recent)
      : image_(image), recent_(recent) {}

  std::uint8_t Byte(Position x) const {
    // Newest first: words are written at increasing positions.
    for (std::size_t i = recent_.size(); i > 0; --i) {
      const WordWrite& w = recent_[i - 1];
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
  std::int16_t Word(Position x) const {
    return static_cast<std::int16_t>(Byte(x) | (Byte(x + 1) << 8));
  }
  // The long at x, most often reached by no word or by the newest alone.
  std::int32_t Long(Position x) const {
    const std::uint32_t v = LoadU32(image_.at(x));
    const std::size_t n = recent_.size();
    if (n == 0 || recent_[n - 1].position + 1 < x) {
      return static_cast<std::int32_t>(v);
    }
    if (n >= 2 && recent_[n - 2].position + 1 >= x) {
      const std::uint8_t b[4] = {Byte(x), Byte(x + 1), Byte(x + 2), Byte(x + 3)};
      return LoadLong(b);
    }
    // The newest word's two bytes, where they fall into the long; a shift of 8 * (its
    // position - x) for the part inside, what is past either end dropped by the mask.
    const std::int64_t at = static_cast<std::int64_t>(recent_[n - 1].position) - x;
    if (at > 3) {
      return static_cast<std::int32_t>(v);
    }
    const std::uint64_t word = recent_[n - 1].newWord;
    const std::uint64_t placed = at >= 0 ? word << (8 * at) : word >> 8;
    const std::uint64_t lanes = at >= 0 ? std::uint64_t{0xFFFF} << (8 * at) : 0xFF;
    const std::uint64_t merged = (v & ~lanes) | (placed & lanes);
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(merged));
  }

 private:
  const Image& image_;
  const std::vector<WordWrite>& recent_;
};

// The bytes a kernel reads for the positions from p on: the image itself while its reads
// stay inside the image, else a zero-filled copy of what is left of it, since bytes past the
// end read as zeros.
class KernelBytes {
 public:
  // Sets `groups` to the number of 64-position groups the kernel may compute from the
  // returned bytes: at least 1, and no more than the positions up to `last` need.
  const std::uint8_t* At(const Image& image, Position p, Position last, std::size_t readAhead,
                         std::size_t& groups) {
    const auto wanted = std::min(kGroupsPerCall, static_cast<std::size_t>(last - p) / 64 + 1);
    const std::size_t readable = image.ReadableFrom(p);
    const std::size_t direct = readable >= readAhead ? (readable - readAhead) / 64 : 0;
    if (direct > 0) {
      groups = std::min(wanted, direct);
      return image.at(p);
    }
    tail_.fill(0);
    std::memcpy(tail_.data(), image.at(p), std::min(readable, tail_.size()));
    groups = 1;
    return tail_.data();
  }

 private:
  std::array<std::uint8_t, 64 + kEntryReadAhead> tail_{};
};

// Clears the bits of the last mask that stand for positions after `last`.
void TrimLast(std::uint64_t* masks, std::size_t groups, std::int64_t start, Position last) {
  const std::int64_t lastStart = start + 64 * static_cast<std::int64_t>(groups - 1);
  const std::int64_t count = last - lastStart + 1;
  if (count < 64) {
    masks[groups - 1] &= (std::uint64_t{1} << count) - 1;
  }
}

// Most groups of a pass have no hit at all; one tight loop tells.
bool AnySet(const std::uint64_t* masks, std::size_t groups) {
  std::uint64_t any = 0;
  for (std::size_t g = 0; g < groups; ++g) {
    any |= masks[g];
  }
  return any != 0;
}

enum class Next {
  kGoOn,
  kStop,
};

// Calls onHit(p) for every position p in [first, last], in increasing order, whose bit
// masks(bytes, groups, out) sets. The masks are made from the bytes before onHit runs.
template <class Masks, class OnHit>
void ForEachMatch(const Image& image, Position first, Position last, std::size_t readAhead,
                  Masks masks, OnHit onHit) {
  KernelBytes input;
  std::array<std::uint64_t, kGroupsPerCall> bits;
  // 64-bit, so that stepping past the last group cannot overflow near the largest length.
  for (std::int64_t start = first; start <= last;) {
    std::size_t groups = 0;
    const std::uint8_t* bytes =
        input.At(image, static_cast<Position>(start), last, readAhead, groups);
    masks(bytes, groups, bits.data());
    TrimLast(bits.data(), groups, start, last);
    if (AnySet(bits.data(), groups)) {
      for (std::size_t g = 0; g < groups; ++g) {
        for (std::uint64_t m = bits[g]; m != 0; m &= m - 1) {
          const std::int64_t p = start + 64 * static_cast<std::int64_t>(g) + std::countr_zero(m);
          if (onHit(static_cast<Position>(p)) == Next::kStop) {
            return;
          }
        }
      }
    }
    start += 64 * static_cast<std::int64_t>(groups);
  }
}

bool IsTerminator(const Image& image, Position j) {
  return std::memcmp(image.at(j), kTerminator.data(), kTerminator.size()) == 0;
}

// What pass 2 found in one stretch of positions.
struct StretchEntries {
  struct Entry {
    std::int16_t key;
    Position position;
    bool takesSlot;
  };
  // Up to the first terminator, and one more of those that take a slot than a table holds.
  std::vector<Entry> entries;
  int slotsTaken = 0;
  bool terminated = false;  // a terminator ends the pass in this stretch
};

// Pass 2 over the positions [first, last]: the entry test and the terminator in one sweep.
void CollectStretch(const Image& image, Position first, Position last, const WriteGuard& guard,
                    const ScanKernels& kernels, StretchEntries& out) {
  KernelBytes input;
  std::array<std::uint64_t, kGroupsPerCall> entries;
  std::array<std::uint64_t, kGroupsPerCall> terminators;
  for (std::int64_t start = first; start <= last;) {
    std::size_t groups = 0;
    const std::uint8_t* bytes =
        input.At(image, static_cast<Position>(start), last, kEntryReadAhead, groups);
    kernels.entryMasks(bytes, groups, entries.data(), terminators.data());
    TrimLast(entries.data(), groups, start, last);
    TrimLast(terminators.data(), groups, start, last);
    if (!AnySet(entries.data(), groups) && !AnySet(terminators.data(), groups)) {
      start += 64 * static_cast<std::int64_t>(groups);
      continue;
    }
    for (std::size_t g = 0; g < groups; ++g) {
      const std::int64_t base = start + 64 * static_cast<std::int64_t>(g);
      // The terminator is tested first at each position: entries from it on do not count.
      int end = 64;
      for (std::uint64_t t = terminators[g]; t != 0; t &= t - 1) {
        const int bit = std::countr_zero(t);
        if (IsTerminator(image, static_cast<Position>(base + bit))) {
          end = bit;
          break;
        }
      }
      std::uint64_t e = entries[g];
      if (end < 64) {
        e &= (std::uint64_t{1} << end) - 1;
      }
      for (; e != 0; e &= e - 1) {
        if (out.slotsTaken > kEntrySlots) {
          return;  // the table cannot hold them
        }
        const auto j = static_cast<Position>(base + std::countr_zero(e));
        const bool takesSlot = !guard.Forbids(j + kEntryKeyAt);
        out.entries.push_back({image.Word(j + kEntryKeyAt), j + kEntryKeyAt, takesSlot});
        out.slotsTaken += takesSlot ? 1 : 0;
      }
      if (end < 64) {
        out.terminated = true;
        return;
      }
    }
    start += 64 * static_cast<std::int64_t>(groups);
  }
}

// Pass 2 from `first` to the file's end, its stretches shared out, their entries then added in
// file order up to the first terminator. False when the table is full.
bool CollectEntries(const Image& image, Position first, const WriteGuard& guard, EntryTable& table,
                    const ScanKernels& kernels, const ScanShares& shares) {
  const std::int64_t positions = std::max<std::int64_t>(image.length() - first + 1, 0);
  const auto parts = static_cast<std::int64_t>(shares.parts);
  std::vector<StretchEntries> stretches(shares.parts);
  InParts(shares.parts, shares.onThreads, [&](std::size_t k) {
    const auto part = static_cast<std::int64_t>(k);
    const std::int64_t from = first + positions * part / parts;
    const std::int64_t to = first + positions * (part + 1) / parts - 1;
    if (from <= to) {
      CollectStretch(image, static_cast<Position>(from), static_cast<Position>(to), guard, kernels,
                     stretches[k]);
    }
  });
  for (const StretchEntries& stretch : stretches) {
    for (const StretchEntries::Entry& entry : stretch.entries) {
      if (entry.takesSlot && table.Full()) {
        return false;
      }
      table.Add(entry.key, entry.position, entry.takesSlot);
    }
    if (stretch.terminated) {
      break;
    }
  }
  return true;
}

// Pass 3: the value of the first element in the region whose value's upper half is the key.
std::int32_t FindAnchor(const Image& image, Region region, std::int16_t key,
                        const ScanKernels& kernels) {
  std::int32_t anchor = 0;
  const auto keyBits = static_cast<std::uint16_t>(key);
  auto masks = [&](const std::uint8_t* b, std::size_t groups, std::uint64_t* out) {
    kernels.wordMasks(b, groups, keyBits, out);
  };
  ForEachMatch(image, region.first, region.last, kWordReadAhead, masks, [&](Position q) {
    const Position v = q - kValueUpperHalfAt;
    if (image.Word(v + kElementFlagAt) != 0 && image.Long(v + kElementZeroLongAt) == 0 &&
        image.Byte(v + kElementColourAt) <= kMaxColourByte) {
      anchor = image.Long(v);
      return Next::kStop;
    }
    return Next::kGoOn;
  });
  return anchor;
}

// Pass 4: rewrite the lighting word of every accepted element whose value is the anchor.
void PatchRegion(const Image& image, Region region, std::int32_t anchor, const TintOptions& options,
                 WordList& words, const ScanKernels& kernels) {
  // The region's newest words, handed on to `words` a batch at a time: a read reaches back 45
  // bytes at most (PatchedRegion), and each word lies a byte or more past the one before it,
  // so no read reaches past the last kKeptWords.
  constexpr std::size_t kKeptWords = 64;
  constexpr std::size_t kBatch = 1024;
  std::vector<WordWrite> recent;
  recent.reserve(kKeptWords + kBatch);
  const auto handOn = [&](std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
      words.push_back(recent[i]);
    }
    recent.erase(recent.begin(), recent.begin() + static_cast<std::ptrdiff_t>(n));
  };
  const PatchedRegion view(image, recent);
  // The tests of the element whose value starts at p, read from `bytes` (the image, or the
  // view where a word written reaches them); true when it is patched.
  const auto test = [&](const auto& bytes, Position p) {
    if (bytes.Long(p) != anchor) {
      return false;
    }
    const auto flag = static_cast<std::int16_t>(bytes.Word(p + kElementFlagAt));
    const Position light = p + kElementColourAt;
    const std::uint8_t colour = bytes.Byte(light);
    if (flag == 0 || bytes.Long(p + kElementZeroLongAt) != 0 || !options.AcceptsFlag(flag) ||
        colour > kMaxColourByte) {
      return false;
    }
    if (recent.size() == kKeptWords + kBatch) {
      handOn(kBatch);
    }
    recent.push_back(
        {light, static_cast<std::uint16_t>(bytes.Word(light)), options.PatchWord(colour)});
    return true;
  };
  const auto patch = [&](Position p) {
    // The lowest byte the tests read is the flag's; most often no word written reaches it.
    return recent.empty() || recent.back().position + 1 < p + kElementFlagAt ? test(image, p)
                                                                             : test(view, p);
  };
  const auto anchorBits = static_cast<std::uint32_t>(anchor);
  auto masks = [&](const std::uint8_t* b, std::size_t groups, std::uint64_t* out) {
    kernels.longMasks(b, groups, anchorBits, out);
  };
  // A new word lies in the value longs of the 5 positions from 13 to 17 past its element's
  // value, whose mask bits were made before it: where one of those longs can hold the
  // anchor with the word in it, they are tested afresh, one by one, in their turn among the
  // masks' hits. A word written among them adds its own. Where none can, the masks stand:
  // a long that held the anchor is tested anyway, through the patched view, and one that
  // did not cannot come to hold it, as the word's bytes differ from the anchor's there.
  constexpr Position kFirstStale = kElementColourAt - 3;
  constexpr Position kLastStale = kElementColourAt + 1;
  std::uint8_t a[4];
  StoreLong(a, anchorBits);
  // The word's bytes where each of those longs has them: at 3 (position 13), at 2 and 3, at 1
  // and 2, at 0 and 1, and at 0 (position 17).
  const auto makesStale = [&a](std::uint16_t word) {
    const auto lo = static_cast<std::uint8_t>(word);
    const auto hi = static_cast<std::uint8_t>(word >> 8);
    return lo == a[3] || (lo == a[2] && hi == a[3]) || (lo == a[1] && hi == a[2]) ||
           (lo == a[0] && hi == a[1]) || hi == a[0];
  };
  Position tested = region.first - 1;  // every position up to here has been tested
  Position staleFrom = 0;
  Position staleTo = -1;
  const auto testStaleUpTo = [&](Position limit) {
    for (Position q = std::max(tested + 1, staleFrom); q <= std::min(limit, staleTo); ++q) {
      tested = q;
      if (patch(q) && makesStale(recent.back().newWord)) {
        staleTo = std::max(staleTo, q + kLastStale);
      }
    }
  };
  const auto testHit = [&](Position p) {
    testStaleUpTo(p - 1);
    if (p <= tested) {
      return;  // tested afresh already
    }
    tested = p;
    if (patch(p) && makesStale(recent.back().newWord)) {
      if (staleTo < p) {
        staleFrom = p + kFirstStale;
      }
      staleTo = std::max(staleTo, p + kLastStale);
    }
  };
  ForEachMatch(image, region.first, region.last, kLongReadAhead, masks, [&](Position p) {
    testHit(p);
    return Next::kGoOn;
  });
  testStaleUpTo(region.last);
  handOn(recent.size());
}

// Passes 3 and 4 over the regions [first, end) of the table: their anchors, written into the
// table, and their words. Returns the number of anchors found.
int PatchRegions(const Image& image, EntryTable& table, int first, int end,
                 const TintOptions& options, WordList& words, const ScanKernels& kernels) {
  int found = 0;
  for (int i = first; i < end; ++i) {
    table.entryAnchor[i] = FindAnchor(image, RegionOf(table, i), table.entryKey[i], kernels);
    found += table.entryAnchor[i] != 0 ? 1 : 0;
  }
  for (int i = first; i < end; ++i) {
    if (table.entryAnchor[i] != 0) {
      PatchRegion(image, RegionOf(table, i), table.entryAnchor[i], options, words, kernels);
    }
  }
  return found;
}

}  // namespace

ScanShares SharesFor(std::int64_t length) {
  ScanShares shares;
  if (length >= kLeastSharedScanLength) {
    shares.parts = PartsAtMost(static_cast<std::size_t>(length / kBytesPerScanPart));
  }
  return shares;
}

ScanReport RunFastPasses(std::span<const std::uint8_t> bytes, std::int32_t length,
                         const TintOptions& options, const ScanKernels& kernels,
                         const ScanShares& shares) {
  assert(length >= 0 && bytes.size() >= static_cast<std::size_t>(length) + kScanPadding);
  assert(shares.parts >= 1);
  Image image(bytes.data(), bytes.size(), length);
  const std::span<const std::uint8_t> file = bytes.first(static_cast<std::size_t>(length));
  const WriteGuard guard(file);
  ScanReport report;
  report.markerPos = image.Find(kMarker, 1, length - static_cast<Position>(kMarker.size()) + 1);
  if (report.markerPos == 0) {
    report.outcome = ScanOutcome::kNoMarker;
    return report;
  }
  EntryTable table;
  const bool room = CollectEntries(image, report.markerPos + static_cast<Position>(kMarker.size()),
                                   guard, table, kernels, shares);
  report.entryCount = table.count;
  if (!room) {
    report.outcome = ScanOutcome::kTableFull;
    return report;
  }
  if (table.count < 2) {
    report.outcome = ScanOutcome::kTooFewEntries;
    return report;
  }
  // The regions never reach into each other's bytes (the next entry's 64 bytes lie between
  // them), so that their groups are independent: each takes the regions that start in its
  // share of the stretch from the first entry to the last, and a share without one is no
  // group (a dense file's one region is one group, on the caller's thread).
  const int regions = table.count - 1;
  const std::int64_t from = table.entryPos[0];
  const std::int64_t span = table.entryPos[regions] - from;
  const auto parts = static_cast<std::int64_t>(shares.parts);
  std::vector<int> bounds{0};  // group g: the regions [bounds[g], bounds[g + 1])
  for (std::int64_t k = 1, i = 0; k <= parts; ++k) {
    const std::int64_t cut = k == parts ? table.entryPos[regions] : from + span * k / parts;
    while (i < regions && table.entryPos[i] < cut) {
      ++i;
    }
    if (i > bounds.back()) {
      bounds.push_back(static_cast<int>(i));
    }
  }
  const std::size_t groups = bounds.size() - 1;
  std::vector<WordList> matched(groups);
  std::vector<int> anchors(groups, 0);
  InParts(groups, shares.onThreads, [&](std::size_t g) {
    anchors[g] = PatchRegions(image, table, bounds[g], bounds[g + 1], options, matched[g], kernels);
  });
  for (std::size_t g = 0; g < groups; ++g) {
    report.anchorsFound += anchors[g];
  }
  // The first group's list taken as it is (all of them where there is one group), the others
  // added after it.
  report.matchedWords = std::move(matched[0]);
  for (std::size_t g = 1; g < groups; ++g) {
    for (const WordWrite& w : matched[g]) {
      report.matchedWords.push_back(w);
    }
    matched[g] = {};
  }
  report.outcome = ScanOutcome::kPatched;
  ApplyWriteGuard(guard, file, report);
  return report;
}

}  // namespace gau
