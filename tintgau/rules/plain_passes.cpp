// The four passes of a tint run in plain form, position by position.
#include "tintgau/rules/plain_passes.h"

#include <algorithm>
#include <vector>

#include "shared/format/byte_order.h"
#include "tintgau/rules/entry_table.h"
#include "tintgau/rules/gau_format.h"
#include "tintgau/rules/write_guard.h"

namespace gau {

namespace {

using namespace format;

// The file at 1-based positions, as the passes read it.
class Bytes {
 public:
  // Runs the four passes directly on the file's bytes: find the marker, collect the entries after
  // it, find an anchor value in each region between neighbouring entries, then rewrite the
  // lighting word of the elements that match it. The entry table carries the results from pass to
  // pass, so their order is fixed. Passes read and write through one view with 1-based positions.
  // When the write guard is active, the bytes are restored at the end and only the words left in
  // the report are written again.
  explicit Bytes(std::span<std::uint8_t> bytes) : bytes_(bytes) {}

  std::int32_t Length() const { return static_cast<std::int32_t>(bytes_.size()); }
  // Positions outside the file read as 0, so the passes can test shapes near either end without
  // checks of their own.
  std::uint8_t Byte(std::int64_t p) const {
    return p >= 1 && p <= static_cast<std::int64_t>(bytes_.size())
               ? bytes_[static_cast<std::size_t>(p - 1)]
               : 0;
  }
  std::int16_t Word(std::int64_t p) const {
    const std::uint8_t b[2] = {Byte(p), Byte(p + 1)};
    return LoadWord(b);
  }
  std::int32_t Long(std::int64_t p) const {
    const std::uint8_t b[4] = {Byte(p), Byte(p + 1), Byte(p + 2), Byte(p + 3)};
    return LoadLong(b);
  }
  bool TextAt(std::int64_t p, std::string_view text) const {
    for (std::size_t i = 0; i < text.size(); ++i) {
      if (Byte(p + static_cast<std::int64_t>(i)) != static_cast<std::uint8_t>(text[i])) {
        return false;
      }
    }
    return true;
  }
  // Has no range test, unlike Byte: p must lie from 1 to Length() - 1. Pass 4 keeps to this, since
  // its word starts at least 64 - 16 = 48 bytes before the next entry's position.
  void WriteWord(std::int64_t p, std::uint16_t w) { StoreWord(bytes_.data() + (p - 1), w); }

 private:
  std::span<std::uint8_t> bytes_;
};

// Pass 1.
Position FindMarker(const Bytes& f) {
  for (Position i = 1; i <= f.Length(); ++i) {
    if (f.TextAt(i, kMarker)) {
      return i;
    }
  }
  return 0;
}

bool IsEntry(const Bytes& f, Position j) {
  int c = 0;
  for (int k = 0; k < kEntryLargeLongs; ++k) {
    c += f.Long(j + 4 * k) >= kLeastLargeLong ? 1 : 0;
  }
  c += f.Long(j + kEntryZeroLongAt) == 0 ? 1 : 0;
  // All nine tests must hold. Longs are signed, so one with its top bit set is negative and not
  // large.
  return c == kEntryLargeLongs + 1;
}

// Pass 2: false when the table is full.
bool CollectEntries(const Bytes& f, Position marker, const WriteGuard& guard, EntryTable& table) {
  // A marker at 100 starts the scan at 107. The step is one byte, as entries need not be aligned.
  for (Position j = marker + static_cast<Position>(kMarker.size()); j <= f.Length(); ++j) {
    if (f.Long(j) == kTerminatorFirstLong && f.Long(j + 4) == kTerminatorSecondLong) {
      break;
    }
    if (IsEntry(f, j)) {
      const bool takesSlot = !guard.Forbids(j + kEntryKeyAt);
      // Entries that take no slot are still added to a full table, because they bound their
      // neighbours' regions; only one more that needs a slot ends the pass.
      if (takesSlot && table.Full()) {
        return false;
      }
      table.Add(f.Word(j + kEntryKeyAt), j + kEntryKeyAt, takesSlot);
    }
  }
  return true;
}

// Pass 3, for the element whose value's upper half starts at q.
bool IsAnchorCandidate(const Bytes& f, Position q, std::int16_t key) {
  // For q = 502 the value starts at 500, the flag is at 472, the zero long at 504 and the colour
  // byte at 516.
  const Position v = q - kValueUpperHalfAt;
  return f.Word(q) == key && f.Word(v + kElementFlagAt) != 0 &&
         f.Long(v + kElementZeroLongAt) == 0 && f.Byte(v + kElementColourAt) <= kMaxColourByte;
}

int FindAnchors(const Bytes& f, EntryTable& table) {
  int found = 0;
  for (int i = 0; i <= table.count - 2; ++i) {
    // Entries at 1000 and 1200 give the region 1010 to 1136, both ends tested.
    const Region region = RegionOf(table, i);
    for (Position q = region.first; q <= region.last; ++q) {
      if (IsAnchorCandidate(f, q, table.entryKey[i])) {
        // The first candidate wins. Its upper half equals the key, which is at least 0x0100 as the
        // top of a large long, so a found anchor is never 0.
        table.entryAnchor[i] = f.Long(q - kValueUpperHalfAt);
        break;
      }
    }
    found += table.entryAnchor[i] != 0 ? 1 : 0;
  }
  return found;
}

// Pass 4, for the element whose value starts at p.
bool IsPatched(const Bytes& f, Position p, std::int32_t anchor, const TintOptions& options) {
  const std::int16_t flag = f.Word(p + kElementFlagAt);
  return f.Long(p) == anchor && flag != 0 && f.Long(p + kElementZeroLongAt) == 0 &&
         options.AcceptsFlag(flag) && f.Byte(p + kElementColourAt) <= kMaxColourByte;
}

void PatchRegions(Bytes& f, const EntryTable& table, const TintOptions& options, WordList& writes) {
  for (int i = 0; i <= table.count - 2; ++i) {
    if (table.entryAnchor[i] == 0) {
      continue;
    }
    const Region region = RegionOf(table, i);
    for (Position p = region.first; p <= region.last; ++p) {
      if (IsPatched(f, p, table.entryAnchor[i], options)) {
        const Position light = p + kElementColourAt;
        const std::uint16_t word = options.PatchWord(f.Byte(light));
        // The old word must be read before the write below replaces it. Later positions then read
        // the patched bytes.
        writes.push_back({light, static_cast<std::uint16_t>(f.Word(light)), word});
        f.WriteWord(light, word);
      }
    }
  }
}

}  // namespace

ScanReport RunPlainPasses(std::span<std::uint8_t> file, const TintOptions& options) {
  const WriteGuard guard(file);
  Bytes f(file);
  ScanReport report;
  report.markerPos = FindMarker(f);
  if (report.markerPos == 0) {
    report.outcome = ScanOutcome::kNoMarker;
    return report;
  }
  EntryTable table;
  const bool room = CollectEntries(f, report.markerPos, guard, table);
  // Set before the refusals below, so that their reports carry the count too.
  report.entryCount = table.count;
  if (!room) {
    report.outcome = ScanOutcome::kTableFull;
    return report;
  }
  if (table.count < 2) {
    report.outcome = ScanOutcome::kTooFewEntries;
    return report;
  }
  report.anchorsFound = FindAnchors(f, table);
  // The guard reads the file as it was; every word is written in memory, as pass 4 does, and
  // then the bytes are those the words the guard allows leave.
  const std::vector<std::uint8_t> original =
      guard.active() ? std::vector<std::uint8_t>(file.begin(), file.end())
                     : std::vector<std::uint8_t>();
  PatchRegions(f, table, options, report.matchedWords);
  report.outcome = ScanOutcome::kPatched;
  if (guard.active()) {
    ApplyWriteGuard(guard, original, report);
    // Must come before the loop, or it would wipe out the words written there.
    std::copy(original.begin(), original.end(), file.begin());
    for (const WordWrite& w : report.matchedWords) {
      f.WriteWord(w.position, w.newWord);
    }
  }
  return report;
}

}  // namespace gau
