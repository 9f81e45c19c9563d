// The write guard: a gauge DLL's sections, tables, resources and relocations, read once from
// its headers, and the one decision of where a run's word may go.
#include "tintgau/rules/write_guard.h"

#include <algorithm>

#include "shared/format/byte_order.h"

namespace gau {

namespace {

// PE/COFF offsets: from e_lfanew, the signature, the COFF header and the optional header.
constexpr std::int64_t kNewHeaderPointerAt = 0x3C;
constexpr std::int64_t kCoffAt = 4;
constexpr std::int64_t kSectionCountAt = 2;   // in the COFF header
constexpr std::int64_t kOptionalSizeAt = 16;  // in the COFF header
constexpr std::int64_t kOptionalAt = kCoffAt + 20;
constexpr std::uint16_t kPe32Magic = 0x10B;
constexpr std::int64_t kImageBaseAt = 28;  // in the optional header
constexpr std::int64_t kSizeOfHeadersAt = 60;
constexpr std::int64_t kDirectoryCountAt = 92;
constexpr std::int64_t kDirectoriesAt = 96;
constexpr std::int64_t kSectionHeaderSize = 40;

// The data directories, by index.
enum Directory {
  kExports = 0,
  kImports = 1,
  kResourceTable = 2,
  kCertificates = 4,  // the only one given as a file offset rather than an address
  kBaseRelocations = 5,
  kBoundImports = 11,
  kImportAddresses = 12,
  kDelayImports = 13,
  kDirectories = 16,
};

constexpr std::uint32_t kCodeContent = 0x00000020;  // IMAGE_SCN_CNT_CODE
constexpr std::uint32_t kExecutable = 0x20000000;   // IMAGE_SCN_MEM_EXECUTE
constexpr unsigned kHighLow = 3;                    // IMAGE_REL_BASED_HIGHLOW

// Windows loads images of at most 96 sections; one with more is no gauge.
constexpr std::int64_t kMostSections = 96;
// Resource trees are three levels deep (type, name, language); a deeper or looping one is
// damaged, and its walk stops. The tables a damaged file names are read so far, no further:
// a real gauge has a few hundred resources, a few imports and some thousands of relocations.
constexpr int kMostResourceLevels = 8;
constexpr int kMostResourceEntries = 1 << 16;
constexpr int kMostImportDescriptors = 4096;
constexpr std::uint32_t kMostThunks = 1 << 16;
constexpr std::size_t kMostRelocations = std::size_t{1} << 24;

struct Section {
  std::uint32_t address;  // VirtualAddress
  std::uint32_t spanned;  // the larger of VirtualSize and SizeOfRawData: what its addresses span
  std::int64_t raw;       // PointerToRawData
  std::int64_t rawSize;   // min(SizeOfRawData, VirtualSize), within the file
  bool code;
};

// The file's bytes, each read checked against its length.
class Reader {
 public:
  explicit Reader(std::span<const std::uint8_t> b) : b_(b) {}
  std::int64_t size() const { return static_cast<std::int64_t>(b_.size()); }
  bool Has(std::int64_t at, std::int64_t n) const { return at >= 0 && n >= 0 && at <= size() - n; }
  std::uint16_t U16(std::int64_t at) const {
    return Has(at, 2) ? LoadU16(b_.data() + at) : std::uint16_t{0};
  }
  std::uint32_t U32(std::int64_t at) const {
    return Has(at, 4) ? LoadU32(b_.data() + at) : std::uint32_t{0};
  }

 private:
  std::span<const std::uint8_t> b_;
};

class Image {
 public:
  Image(const Reader& r, std::int64_t headers, std::vector<Section> sections)
      : r_(r), headers_(headers), sections_(std::move(sections)) {}

  // The file ranges that hold the addresses [rva, rva + size): in the headers and in each
  // section's raw data.
  template <class Add>
  void MapRange(std::uint32_t rva, std::uint32_t size, Add add) const {
    const std::int64_t begin = rva;
    const std::int64_t end = begin + size;
    if (begin < headers_) {
      add(begin, std::min(end, headers_));
    }
    for (const Section& s : sections_) {
      const std::int64_t from = std::max<std::int64_t>(begin, s.address);
      const std::int64_t to = std::min<std::int64_t>(end, s.address + s.rawSize);
      if (from < to) {
        add(s.raw + (from - s.address), s.raw + (to - s.address));
      }
    }
  }
  // The file offset of the n bytes at `rva`, all in one section's raw data or the headers;
  // -1 where they are not. Most lookups fall into the section of the one before.
  std::int64_t OffsetOf(std::uint32_t rva, std::int64_t n) const {
    const std::int64_t a = rva;
    if (a + n <= headers_) {
      return a;
    }
    const auto holds = [&](const Section& s) {
      return a >= s.address && a + n <= s.address + s.rawSize;
    };
    if (last_ < sections_.size() && holds(sections_[last_])) {
      return sections_[last_].raw + (a - sections_[last_].address);
    }
    for (std::size_t i = 0; i < sections_.size(); ++i) {
      if (holds(sections_[i])) {
        last_ = i;
        return sections_[i].raw + (a - sections_[i].address);
      }
    }
    return -1;
  }
  bool InDataSection(std::uint32_t rva) const {
    const auto holds = [&](const Section& s) {
      return !s.code && rva >= s.address && rva - s.address < s.spanned;
    };
    if (lastData_ < sections_.size() && holds(sections_[lastData_])) {
      return true;
    }
    for (std::size_t i = 0; i < sections_.size(); ++i) {
      if (holds(sections_[i])) {
        lastData_ = i;
        return true;
      }
    }
    return false;
  }
  std::uint32_t U32At(std::uint32_t rva) const {
    const std::int64_t at = OffsetOf(rva, 4);
    return at < 0 ? 0 : r_.U32(at);
  }

 private:
  const Reader& r_;
  std::int64_t headers_;
  std::vector<Section> sections_;
  mutable std::size_t last_ = 0;
  mutable std::size_t lastData_ = 0;
};

WordPlace PlaceOfDirectory(int index) {
  switch (index) {
    case kImports:
    case kBoundImports:
    case kImportAddresses:
    case kDelayImports:
      return WordPlace::kImportTable;
    case kResourceTable:
      return WordPlace::kResources;
    case kBaseRelocations:
      return WordPlace::kRelocations;
    default:
      return WordPlace::kOtherTables;
  }
}

}  // namespace

WriteGuard::WriteGuard(std::span<const std::uint8_t> file) {
  const Reader r(file);
  if (r.size() < 64 || r.U16(0) != 0x5A4D) {  // "MZ"
    return;
  }
  const std::int64_t pe = r.U32(kNewHeaderPointerAt);
  if (!r.Has(pe, kOptionalAt + kDirectoriesAt) || r.U32(pe) != 0x00004550) {  // "PE\0\0"
    return;
  }
  const std::int64_t optional = pe + kOptionalAt;
  const std::int64_t optionalSize = r.U16(pe + kCoffAt + kOptionalSizeAt);
  if (r.U16(optional) != kPe32Magic || optionalSize < kDirectoriesAt ||
      !r.Has(optional, optionalSize)) {
    return;
  }
  const std::int64_t sectionCount = r.U16(pe + kCoffAt + kSectionCountAt);
  const std::int64_t table = optional + optionalSize;
  if (sectionCount > kMostSections || !r.Has(table, sectionCount * kSectionHeaderSize)) {
    return;
  }
  active_ = true;
  const std::uint32_t imageBase = r.U32(optional + kImageBaseAt);
  headers_ = std::min<std::int64_t>(r.U32(optional + kSizeOfHeadersAt), r.size());

  std::vector<Section> sections;
  for (std::int64_t i = 0; i < sectionCount; ++i) {
    const std::int64_t h = table + i * kSectionHeaderSize;
    const std::uint32_t virtualSize = r.U32(h + 8);
    const std::uint32_t rawSize = r.U32(h + 16);
    const std::int64_t raw = r.U32(h + 20);
    const std::uint32_t flags = r.U32(h + 36);
    Section s{.address = r.U32(h + 12),
              .spanned = std::max(virtualSize, rawSize),
              .raw = raw,
              .rawSize = std::clamp<std::int64_t>(std::min(rawSize, virtualSize), 0,
                                                  std::max<std::int64_t>(r.size() - raw, 0)),
              .code = (flags & (kCodeContent | kExecutable)) != 0};
    (s.code ? codeSections_ : dataSections_).push_back({raw, raw + s.rawSize, WordPlace::kData});
    sections.push_back(s);
  }
  const Image image(r, headers_, std::move(sections));

  const auto addTable = [&](WordPlace place) {
    return [this, place](std::int64_t begin, std::int64_t end) {
      tables_.push_back({begin, end, place});
    };
  };
  const std::int64_t directoryCount = std::min<std::int64_t>(
      {r.U32(optional + kDirectoryCountAt), kDirectories, (optionalSize - kDirectoriesAt) / 8});
  const auto directory = [&](int index, std::uint32_t& rva, std::uint32_t& size) {
    rva = index < directoryCount ? r.U32(optional + kDirectoriesAt + 8 * index) : 0;
    size = index < directoryCount ? r.U32(optional + kDirectoriesAt + 8 * index + 4) : 0;
    return size != 0;
  };
  for (int i = 0; i < directoryCount; ++i) {
    std::uint32_t rva = 0;
    std::uint32_t size = 0;
    if (!directory(i, rva, size)) {
      continue;
    }
    if (i == kCertificates) {
      tables_.push_back({rva, static_cast<std::int64_t>(rva) + size, WordPlace::kOtherTables});
    } else {
      image.MapRange(rva, size, addTable(PlaceOfDirectory(i)));
    }
  }

  // The address tables of the imports, which the import directory names only through its
  // descriptors: the lookup and the address table of each DLL, up to their zero entry.
  std::uint32_t importRva = 0;
  std::uint32_t importSize = 0;
  if (directory(kImports, importRva, importSize)) {
    std::uint32_t d = importRva;
    for (int k = 0; k < kMostImportDescriptors && image.OffsetOf(d, 20) >= 0; ++k, d += 20) {
      const std::uint32_t lookup = image.U32At(d);
      const std::uint32_t addresses = image.U32At(d + 16);
      if (lookup == 0 && addresses == 0) {
        break;
      }
      for (const std::uint32_t thunks : {lookup, addresses}) {
        if (thunks == 0) {
          continue;
        }
        std::uint32_t n = 0;
        while (n < kMostThunks && image.OffsetOf(thunks + 4 * n, 4) >= 0 &&
               image.U32At(thunks + 4 * n) != 0) {
          ++n;
        }
        image.MapRange(thunks, 4 * (n + 1), addTable(WordPlace::kImportTable));
      }
    }
  }

  // Every resource's data, from the leaves of the resource tree.
  std::uint32_t resources = 0;
  std::uint32_t resourcesSize = 0;
  if (directory(kResourceTable, resources, resourcesSize)) {
    int entriesLeft = kMostResourceEntries;
    const auto walk = [&](const auto& self, std::uint32_t at, int level) -> void {
      const std::int64_t dir = image.OffsetOf(at, 16);
      if (dir < 0 || level > kMostResourceLevels) {
        return;
      }
      const int entries = r.U16(dir + 12) + r.U16(dir + 14);
      for (int e = 0; e < entries && entriesLeft-- > 0; ++e) {
        const std::uint32_t target = image.U32At(at + 16 + 8 * static_cast<std::uint32_t>(e) + 4);
        const std::uint32_t next = resources + (target & 0x7FFFFFFFu);
        if ((target & 0x80000000u) != 0) {
          self(self, next, level + 1);
        } else if (image.OffsetOf(next, 16) >= 0) {
          image.MapRange(image.U32At(next), image.U32At(next + 4), addTable(WordPlace::kResources));
        }
      }
    };
    walk(walk, resources, 0);
  }
  std::sort(tables_.begin(), tables_.end(),
            [](const Range& a, const Range& b) { return a.begin < b.begin; });
  std::int64_t reach = 0;
  for (const Range& t : tables_) {
    reach = std::max(reach, t.end);
    tablesEnd_.push_back(reach);
  }

  // The relocated longs, and whether each points into a section of data.
  std::uint32_t relocations = 0;
  std::uint32_t relocationsSize = 0;
  if (directory(kBaseRelocations, relocations, relocationsSize)) {
    const std::int64_t end = static_cast<std::int64_t>(relocations) + relocationsSize;
    for (std::int64_t block = relocations; block + 8 <= end && slots_.size() < kMostRelocations;) {
      const auto at = static_cast<std::uint32_t>(block);
      const std::uint32_t page = image.U32At(at);
      const std::uint32_t blockSize = image.U32At(at + 4);
      const std::int64_t entries = blockSize < 8 ? -1 : image.OffsetOf(at, blockSize);
      if (entries < 0) {
        break;
      }
      for (std::uint32_t e = 8; e + 2 <= blockSize; e += 2) {
        const std::uint16_t entry = r.U16(entries + e);
        if (entry >> 12 != kHighLow) {
          continue;
        }
        const std::uint32_t slotRva = page + (entry & 0x0FFFu);
        const std::int64_t slot = image.OffsetOf(slotRva, 4);
        if (slot >= 0) {
          const std::uint32_t value = r.U32(slot);
          slots_.push_back({slot, value >= imageBase && image.InDataSection(value - imageBase)});
        }
      }
      block += blockSize;
    }
  }
  std::sort(slots_.begin(), slots_.end());
}

WordPlace WriteGuard::RangePlace(std::int64_t o) const {
  if (o < headers_) {
    return WordPlace::kHeaders;
  }
  for (const Range& s : codeSections_) {
    if (o + 2 > s.begin && o < s.end) {
      return WordPlace::kCode;
    }
  }
  const bool inData = std::any_of(dataSections_.begin(), dataSections_.end(),
                                  [&](const Range& s) { return o >= s.begin && o + 2 <= s.end; });
  if (!inData) {
    return WordPlace::kOutsideSections;
  }
  // The tables that begin before the word's end, the last of them first, as long as one of
  // those before reaches past its start.
  const auto after = std::upper_bound(tables_.begin(), tables_.end(), o + 1,
                                      [](std::int64_t x, const Range& t) { return x < t.begin; });
  for (auto i = after - tables_.begin(); i > 0 && tablesEnd_[static_cast<std::size_t>(i - 1)] > o;
       --i) {
    const Range& t = tables_[static_cast<std::size_t>(i - 1)];
    if (t.end > o) {
      return t.place;
    }
  }
  return WordPlace::kData;
}

WordPlace WriteGuard::PlaceOf(Position position) const {
  if (!active_) {
    return WordPlace::kData;
  }
  const std::int64_t o = gau::OffsetOf(position);
  if (const WordPlace place = RangePlace(o); place != WordPlace::kData) {
    return place;
  }
  // A relocated long among the word's bytes: [s, s + 4) meets [o, o + 2).
  const auto near = std::lower_bound(slots_.begin(), slots_.end(), Slot{o - 3, false});
  if (near != slots_.end() && near->offset <= o + 1) {
    return WordPlace::kRelocations;
  }
  if (!slots_.empty()) {
    const std::int64_t value = o - 16;  // the element's value, which pass 4 matched
    const auto slot = std::lower_bound(slots_.begin(), slots_.end(), Slot{value, false});
    if (slot == slots_.end() || slot->offset != value || !slot->pointsIntoData) {
      return WordPlace::kNotBesidePointer;
    }
  }
  return WordPlace::kData;
}

bool WriteGuard::Forbids(Position entryPos) const {
  return active_ && RangePlace(gau::OffsetOf(entryPos)) != WordPlace::kData;
}

void ApplyWriteGuard(const WriteGuard& guard, std::span<const std::uint8_t> original,
                     ScanReport& report) {
  if (!guard.active() || report.matchedWords.empty()) {
    return;
  }
  WordList written;
  WordWrite last;  // the last word written; none at position 0
  for (WordWrite w : report.matchedWords) {
    if (const WordPlace place = guard.PlaceOf(w.position); place != WordPlace::kData) {
      report.leftAlone.push_back({w.position, w.oldWord, w.newWord, place});
      continue;
    }
    // The passes saw the words left alone too; the file holds only those written.
    const auto o = static_cast<std::size_t>(gau::OffsetOf(w.position));
    const std::uint8_t low = last.position != 0 && last.position == w.position - 1
                                 ? static_cast<std::uint8_t>(last.newWord >> 8)
                                 : original[o];
    w.oldWord = static_cast<std::uint16_t>(low | original[o + 1] << 8);
    written.push_back(w);
    last = w;
  }
  report.matchedWords = std::move(written);
  if (report.outcome == ScanOutcome::kPatched && report.ChangedWords() == 0 &&
      report.LeftAloneChanging() > 0) {
    report.outcome = ScanOutcome::kAllLeftAlone;
  }
}

std::string_view PlaceText(WordPlace place) {
  switch (place) {
    case WordPlace::kData:
      break;
    case WordPlace::kResources:
      return "in the file's bitmaps (resources)";
    case WordPlace::kCode:
      return "in code";
    case WordPlace::kHeaders:
      return "in the headers";
    case WordPlace::kImportTable:
      return "in the import table";
    case WordPlace::kOtherTables:
      return "in the file's other tables (exports, debug information)";
    case WordPlace::kRelocations:
      return "in relocations";
    case WordPlace::kNotBesidePointer:
      return "not beside a pointer to a gauge";
    case WordPlace::kOutsideSections:
      return "outside the sections";
  }
  return "in data";
}

}  // namespace gau
