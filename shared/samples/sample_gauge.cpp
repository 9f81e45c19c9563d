// Builds gauge DLLs of the real shape from the PE/COFF format: headers, sections, an export
// table, gauge headers and drawing elements, bitmaps, a version resource and relocations.
#include "shared/samples/sample_gauge.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <random>
#include <string_view>

#include "shared/format/byte_order.h"

namespace gau {

namespace {

constexpr std::uint32_t kImageBase = 0x10000000;
constexpr std::uint32_t kSectionAlignment = 0x1000;
constexpr std::uint32_t kFileAlignment = 0x200;
constexpr std::uint32_t kHeadersSize = 0x400;
constexpr std::uint32_t kNewHeaderAt = 0x80;

enum SectionId { kText, kRdata, kData, kRsrc, kReloc, kSections };

constexpr std::array<std::string_view, kSections> kNames = {".text", ".rdata", ".data", ".rsrc",
                                                            ".reloc"};
constexpr std::array<std::uint32_t, kSections> kFlags = {
    0x60000020,  // code, executable, readable
    0x40000040,  // initialised data, readable
    0xC0000040,  // initialised data, readable, writable
    0x40000040,
    0x42000040,  // initialised data, discardable, readable
};

// A place in one of the sections, before the sections have their addresses.
struct Ref {
  int section = kText;
  std::uint32_t offset = 0;
};

// One section's bytes, with the pointers (relocated) and addresses (RVAs) it holds, filled in
// once every section has its address.
struct Section {
  std::vector<std::uint8_t> bytes;
  std::vector<std::pair<std::uint32_t, Ref>> pointers;
  std::vector<std::pair<std::uint32_t, Ref>> addresses;
  std::uint32_t rva = 0;
  std::uint32_t raw = 0;

  std::uint32_t Here() const { return static_cast<std::uint32_t>(bytes.size()); }
  void Byte(std::uint8_t b) { bytes.push_back(b); }
  void Word(std::uint16_t w) {
    Byte(static_cast<std::uint8_t>(w));
    Byte(static_cast<std::uint8_t>(w >> 8));
  }
  void Long(std::uint32_t v) {
    Word(static_cast<std::uint16_t>(v));
    Word(static_cast<std::uint16_t>(v >> 16));
  }
  void Zeros(std::size_t n) { bytes.insert(bytes.end(), n, 0); }
  void Align(std::size_t n) { Zeros((n - bytes.size() % n) % n); }
  void Pointer(Ref to) {
    pointers.push_back({Here(), to});
    Long(0);
  }
  void Address(Ref to) {
    addresses.push_back({Here(), to});
    Long(0);
  }
  void Text(std::string_view s) {
    bytes.insert(bytes.end(), s.begin(), s.end());
    Byte(0);
  }
  void Wide(std::string_view s) {
    for (const char c : s) {
      Word(static_cast<std::uint8_t>(c));
    }
    Word(0);
  }
  void SetWord(std::uint32_t at, std::uint16_t w) { StoreWord(bytes.data() + at, w); }
};

std::uint32_t AlignUp(std::uint32_t v, std::uint32_t a) {
  return (v + a - 1) / a * a;
}

class Builder {
 public:
  Builder(const GaugeShape& shape, GaugeMap& map) : shape_(shape), map_(map), rng_(shape.seed) {}

  std::vector<std::uint8_t> Build() {
    Code();
    Strings();
    if (shape_.layout == GaugeLayout::kKitOrder) {
      Exports();  // after the read-only data, before .data
    }
    Data();
    if (shape_.layout == GaugeLayout::kDataFirst) {
      Exports();
    }
    Resources();
    return Link();
  }

 private:
  int Pick(int n) { return static_cast<int>(rng_() % static_cast<unsigned>(n)); }

  Section& S(int id) { return sections_[static_cast<std::size_t>(id)]; }

  // .text: the entry point (returns TRUE), then the gauges' callbacks, small functions padded
  // with int3 to 16 bytes.
  void Code() {
    Section& t = S(kText);
    for (const std::uint8_t b : {0xB8, 0x01, 0x00, 0x00, 0x00, 0xC2, 0x0C, 0x00}) {
      t.Byte(b);  // mov eax, 1; ret 12
    }
    t.Align(16);
    for (int f = 0; f < 4 * shape_.gauges + 2; ++f) {
      callbacks_.push_back({kText, t.Here()});
      for (const std::uint8_t b : {0x55, 0x8B, 0xEC, 0x83, 0xEC, 0x08, 0x8B, 0x45, 0x08, 0x85, 0xC0,
                                   0x74, 0x02, 0x33, 0xC0, 0xC9, 0xC3}) {
        t.Byte(b);
      }
      t.bytes.insert(t.bytes.end(), (16 - t.bytes.size() % 16) % 16, 0xCC);
    }
  }

  // .rdata: the gauges' names and some constants of their drawing code.
  void Strings() {
    Section& r = S(kRdata);
    static constexpr std::string_view kGaugeNames[] = {
        "airspeed", "altimeter", "attitude", "heading", "turn", "vsi", "clock", "fuel", "oil"};
    for (int g = 0; g < shape_.gauges; ++g) {
      names_.push_back({kRdata, r.Here()});
      r.Text(kGaugeNames[static_cast<std::size_t>(g) % std::size(kGaugeNames)]);
      r.Align(4);
    }
    for (int i = 0; i < 32; ++i) {
      r.Long(static_cast<std::uint32_t>(Pick(0x10000)));  // scale factors and limits
    }
  }

  // The export table: one name, Linkage, for the module linkage in .data.
  void Exports() {
    Section& r = S(kRdata);
    r.Align(16);
    exports_ = {kRdata, r.Here()};
    const std::uint32_t at = r.Here();
    r.Zeros(12);                               // characteristics, time, version
    const std::uint32_t nameField = r.Here();  // the DLL's name, filled in below
    r.Zeros(4);
    r.Long(1);  // ordinal base
    r.Long(1);  // functions
    r.Long(1);  // names
    const std::uint32_t tables = r.Here();
    r.Zeros(12);
    const std::uint32_t functions = r.Here();
    r.addresses.push_back({functions, linkage_});
    r.Zeros(4);
    const std::uint32_t nameTable = r.Here();
    r.Zeros(4);
    const std::uint32_t ordinals = r.Here();
    r.Word(0);
    r.Align(4);
    const std::uint32_t dllName = r.Here();
    r.Text("GAUGE.GAU");
    const std::uint32_t linkageName = r.Here();
    r.Text("Linkage");
    r.Align(4);
    r.addresses.push_back({nameField, {kRdata, dllName}});
    r.addresses.push_back({tables, {kRdata, functions}});
    r.addresses.push_back({tables + 4, {kRdata, nameTable}});
    r.addresses.push_back({tables + 8, {kRdata, ordinals}});
    r.addresses.push_back({nameTable, {kRdata, linkageName}});
    exportsSize_ = r.Here() - at;
  }

  // Small numbers, as the fields between pointers hold them: counts, sizes, colours.
  void Small(Section& d, std::size_t bytes) {
    for (std::size_t i = 0; i + 4 <= bytes; i += 4) {
      d.Long(Pick(3) == 0 ? 0u : static_cast<std::uint32_t>(Pick(0x100)));
    }
  }

  // .data: the module linkage (exported as Linkage), then each gauge's header, its data and
  // its elements.
  void Data() {
    Section& d = S(kData);
    // The module linkage: id, init and deinit, flags, status, version, the gauges' headers and
    // a zero. Its header pointers are filled in once the headers are placed.
    d.Long(0);
    d.Pointer(callbacks_[0]);
    d.Pointer(callbacks_[1]);
    d.Long(0);
    d.Long(0);
    d.Long(0x0900);
    std::vector<std::uint32_t> headerSlots;
    for (int g = 0; g < shape_.gauges; ++g) {
      headerSlots.push_back(d.Here());
      d.Long(0);
    }
    d.Long(0);
    Small(d, 40);
    for (int g = 0; g < shape_.gauges; ++g) {
      d.Align(8);
      const Ref header{kData, d.Here()};
      d.pointers.push_back({headerSlots[static_cast<std::size_t>(g)], header});
      Gauge(d, g, header);
    }
    map_.dataEnd = d.Here();  // an offset in .data until Link
  }

  void Gauge(Section& d, int g, Ref header) {
    const auto callback = [&](int k) {
      return callbacks_[static_cast<std::size_t>(2 + 4 * g + k)];
    };
    // The header: eight pointers (name, elements, three callbacks, mouse rectangles, the gauge's
    // variables, its size table) and a zero, then small fields.
    d.Pointer(names_[static_cast<std::size_t>(g)]);
    const std::uint32_t elementsSlot = d.Here();
    d.Long(0);
    d.Pointer(callback(0));
    d.Pointer(callback(1));
    const std::uint32_t mouseSlot = d.Here();
    d.Long(0);
    d.Pointer(callback(2));
    const std::uint32_t variablesSlot = d.Here();
    d.Long(0);
    d.Pointer({kData, d.Here() + 8});  // its size table, just after the header
    d.Long(0);
    d.Long(static_cast<std::uint32_t>(0x0100 + Pick(0x200)));  // size in pixels
    d.Long(static_cast<std::uint32_t>(0x0100 + Pick(0x200)));
    Small(d, 20);
    // The gauge's variables.
    d.pointers.push_back({variablesSlot, {kData, d.Here()}});
    Small(d, 8 + 4 * static_cast<std::size_t>(Pick(8)));
    // Its mouse rectangle: the area, a cursor, help and a callback, then a zero.
    d.Align(4);
    d.pointers.push_back({mouseSlot, {kData, d.Here()}});
    d.Long(1);                                           // a rectangle
    d.Word(static_cast<std::uint16_t>(4 + Pick(100)));   // left
    d.Word(static_cast<std::uint16_t>(4 + Pick(100)));   // top
    d.Word(static_cast<std::uint16_t>(20 + Pick(100)));  // right
    d.Word(static_cast<std::uint16_t>(20 + Pick(100)));  // bottom
    d.Zeros(20);
    if (shape_.callbackAnchor && g == 0) {
      d.Pointer(callback(3));  // its callback at +32, with a zero long after it: an anchor
      d.Long(0);
      d.Long(static_cast<std::uint32_t>(Pick(0x100)));
      d.Zeros(4);
      d.Word(2);  // the cursor: the word pass 4 would write
      d.Zeros(14);
    } else {
      d.Long(static_cast<std::uint32_t>(0x20 + Pick(0x100)));  // help id
      d.Pointer(callback(3));
      d.Long(static_cast<std::uint32_t>(1 + Pick(8)));  // event flags
      d.Zeros(20);
    }
    d.Long(0);  // the end of the list
    // The drawing elements, other data between them.
    static constexpr std::uint32_t kSizes[] = {96, 128, 160, 224, 352};
    std::uint32_t previousNext = 0;
    for (int e = 0; e < shape_.elementsPerGauge; ++e) {
      d.Align(4);
      const std::uint32_t at = d.Here();
      d.pointers.push_back({e == 0 ? elementsSlot : previousNext, {kData, at}});
      const std::uint32_t size = kSizes[static_cast<std::size_t>(Pick(5))];
      const bool digit = e % 4 == 3;
      d.Long(static_cast<std::uint32_t>(1 + Pick(5)));                            // element type
      d.Word(digit ? 0xFFFF : static_cast<std::uint16_t>(0x0100 + Pick(0x300)));  // resource id
      d.Word(0);
      previousNext = d.Here();
      d.Long(0);                                          // the next element, or none
      d.Word(static_cast<std::uint16_t>(1 + Pick(200)));  // x
      d.Word(static_cast<std::uint16_t>(1 + Pick(200)));  // y
      d.Zeros(12);
      // Its drawing order, which makes its callback below an anchor candidate.
      d.Word(shape_.callbackAnchor && g == 0 ? 1 : 0);
      d.Word(0);
      d.Pointer(header);                            // +32
      d.Long(0);                                    // +36
      d.Long(static_cast<std::uint32_t>(Pick(4)));  // +40
      d.Long(0);
      static constexpr std::uint8_t kDrawingFlags[] = {0x26, 0x81, 0x83};
      const std::uint8_t lighting =
          Pick(5) == 0 ? kDrawingFlags[Pick(3)] : static_cast<std::uint8_t>(Pick(24));
      map_.lightingWords.push_back(d.Here());  // +48
      d.Word(lighting);
      d.Word(0);
      d.Zeros(4);
      d.Pointer(callback(3));  // +56: its update callback, and no child elements after it
      d.Long(0);
      d.Zeros(8);
      d.Long(0);  // +72: the end of its list of child elements
      Small(d, size - 76);
      // Other data of the gauge between elements: a table of small numbers.
      Small(d, 4 * static_cast<std::size_t>(Pick(8)));
    }
    // Space between the last element and the next gauge's header.
    Small(d, 96);
  }

  // An 8-bit bitmap as a resource stores it: the header, a palette whose index 0 is black, and
  // the rows, bottom up, each padded to 4 bytes.
  template <class Pixel>
  std::vector<std::uint8_t> Bitmap(int width, int height, Pixel pixel) {
    Section b;
    b.Long(40);
    b.Long(static_cast<std::uint32_t>(width));
    b.Long(static_cast<std::uint32_t>(height));
    b.Word(1);
    b.Word(8);
    b.Long(0);
    const auto stride = static_cast<std::uint32_t>((width + 3) / 4 * 4);
    b.Long(stride * static_cast<std::uint32_t>(height));
    b.Zeros(8);
    b.Long(256);
    b.Long(0);
    for (int i = 0; i < 256; ++i) {
      b.Long(i == 0 ? 0u
                    : static_cast<std::uint32_t>((i * 37) % 256 | (i * 11) % 256 << 8 | i << 16));
    }
    for (int y = height - 1; y >= 0; --y) {
      for (int x = 0; x < width; ++x) {
        b.Byte(pixel(x, y));
      }
      b.Align(4);
    }
    return std::move(b.bytes);
  }

  // A round dial face: black around it, a ring, a face and tick marks.
  std::vector<std::uint8_t> Dial(int size, std::uint8_t face, std::uint8_t ring) {
    return Bitmap(size, size, [=](int x, int y) -> std::uint8_t {
      const double c = (size - 1) / 2.0;
      const double r = std::sqrt((x - c) * (x - c) + (y - c) * (y - c));
      const double angle = std::atan2(y - c, x - c);
      if (r > c) {
        return 0;
      }
      if (r > c - 3) {
        return ring;
      }
      const double tick = std::fmod(angle + 4 * std::acos(-1.0), std::acos(-1.0) / 6);
      return r > c - 12 && tick < 0.05 ? ring : face;
    });
  }

  // A panel's background: rows of dials' holes and lit bars on black.
  std::vector<std::uint8_t> Panel(int width, int height) {
    return Bitmap(width, height, [=](int x, int y) -> std::uint8_t {
      const int cell = 160;
      const double cx = x % cell - cell / 2.0;
      const double cy = y % cell - cell / 2.0;
      const double r = std::sqrt(cx * cx + cy * cy);
      if (r < 70) {
        return r > 66 ? 0x07 : 0x1E;
      }
      return (y % 40 < 6 && x % cell < 48) ? 0x31 : 0;
    });
  }

  // .rsrc: the resource tree (type, id, language), its data entries, then the data: the
  // bitmaps first, the version resource last.
  void Resources() {
    std::vector<std::pair<int, std::vector<std::uint8_t>>> bitmaps;  // id, bytes
    if (shape_.bitmaps) {
      int id = 101;
      for (int i = 0; i < 4; ++i) {
        bitmaps.push_back({id++, Dial(96 + 32 * i, static_cast<std::uint8_t>(0x18 + i), 0x07)});
      }
      for (int i = 0; i < 6; ++i) {  // needles: a bar, lit toward its tip
        bitmaps.push_back({id++, Bitmap(96, 12, [i](int x, int y) -> std::uint8_t {
                             return y >= 3 && y < 9 && x < 80 - 4 * i ? (x > 60 ? 0x2B : 0x0F) : 0;
                           })});
      }
      for (int i = 0; i < 5; ++i) {  // cards: a lit bar, and a label with a dark mark and a lit end
        bitmaps.push_back({id++, Bitmap(160, 40, [i](int x, int y) -> std::uint8_t {
                             if (y % 10 < 2) {
                               return 0;
                             }
                             if (x < 32 + 2 * i) {
                               return 0x12;
                             }
                             if (x >= 64 && x < 100) {
                               return x == 87 ? 0x9C : 0x5C;
                             }
                             return i == 0 && x >= 100 && x < 108 ? 0x12 : 0;
                           })});
      }
      for (int i = 0; i < 4; ++i) {  // icons
        bitmaps.push_back({id++, Bitmap(32, 32, [i](int x, int y) -> std::uint8_t {
                             return (x - 16) * (x - 16) + (y - 16) * (y - 16) < 120 ? 0x40 + i : 0;
                           })});
      }
    }
    if (shape_.largeBitmapWidth > 0 && shape_.largeBitmapHeight > 0) {
      bitmaps.push_back({200, Panel(shape_.largeBitmapWidth, shape_.largeBitmapHeight)});
    }
    const std::vector<std::uint8_t> version = VersionInfo();

    Section& r = S(kRsrc);
    const auto directory = [&](int ids) {
      r.Zeros(12);
      r.Word(0);
      r.Word(static_cast<std::uint16_t>(ids));
    };
    const auto n = static_cast<std::uint32_t>(bitmaps.size());
    const std::uint32_t types = bitmaps.empty() ? 1 : 2;
    // The root at 0, the type directories, then a language directory for each resource.
    const std::uint32_t bitmapDir = 16 + 8 * types;
    const std::uint32_t versionDir = bitmapDir + (bitmaps.empty() ? 0 : 16 + 8 * n);
    const std::uint32_t languages = versionDir + 16 + 8;
    const std::uint32_t dataEntries = languages + (n + 1) * (16 + 8);
    directory(static_cast<int>(types));
    if (!bitmaps.empty()) {
      r.Long(2);  // RT_BITMAP
      r.Long(0x80000000u | bitmapDir);
    }
    r.Long(16);  // RT_VERSION
    r.Long(0x80000000u | versionDir);
    if (!bitmaps.empty()) {
      directory(static_cast<int>(n));
      for (std::uint32_t i = 0; i < n; ++i) {
        r.Long(static_cast<std::uint32_t>(bitmaps[i].first));
        r.Long(0x80000000u | (languages + i * 24));
      }
    }
    directory(1);
    r.Long(1);
    r.Long(0x80000000u | (languages + n * 24));
    for (std::uint32_t i = 0; i <= n; ++i) {
      directory(1);
      r.Long(0x0409);
      r.Long(dataEntries + i * 16);
    }
    std::vector<std::uint32_t> entryAt;
    for (std::uint32_t i = 0; i <= n; ++i) {
      entryAt.push_back(r.Here());
      r.Zeros(16);
    }
    const auto place = [&](std::uint32_t i, const std::vector<std::uint8_t>& bytes) {
      r.Align(8);
      r.addresses.push_back({entryAt[i], {kRsrc, r.Here()}});
      StoreLong(r.bytes.data() + entryAt[i] + 4, static_cast<std::uint32_t>(bytes.size()));
      r.bytes.insert(r.bytes.end(), bytes.begin(), bytes.end());
    };
    for (std::uint32_t i = 0; i < n; ++i) {
      place(i, bitmaps[i].second);
    }
    place(n, version);
  }

  // VS_VERSIONINFO: its key, the fixed file information and the translation it is in.
  static std::vector<std::uint8_t> VersionInfo() {
    Section v;
    v.Zeros(2);  // its length, below
    v.Word(52);
    v.Word(0);
    v.Wide("VS_VERSION_INFO");
    v.Align(4);
    for (const std::uint32_t x : {0xFEEF04BDu, 0x00010000u, 0x00010001u, 0u, 0x00010001u, 0u, 0x3Fu,
                                  0u, 0x00040004u, 2u, 0u, 0u, 0u}) {
      v.Long(x);
    }
    const std::uint32_t varFile = v.Here();
    v.Zeros(2);
    v.Word(0);
    v.Word(1);
    v.Wide("VarFileInfo");
    v.Align(4);
    const std::uint32_t var = v.Here();
    v.Zeros(2);
    v.Word(4);
    v.Word(0);
    v.Wide("Translation");
    v.Align(4);
    v.Long(0x04B00409);
    v.SetWord(var, static_cast<std::uint16_t>(v.Here() - var));
    v.SetWord(varFile, static_cast<std::uint16_t>(v.Here() - varFile));
    v.SetWord(0, static_cast<std::uint16_t>(v.Here()));
    return std::move(v.bytes);
  }

  // Places the sections, fills in their pointers and addresses, makes .reloc and writes the
  // headers.
  std::vector<std::uint8_t> Link() {
    const std::vector<int> order = shape_.layout == GaugeLayout::kKitOrder
                                       ? std::vector<int>{kText, kRdata, kData, kRsrc, kReloc}
                                       : std::vector<int>{kText, kData, kRdata, kRsrc, kReloc};
    // Every section but .reloc has its address before .reloc is made, which comes last.
    std::uint32_t rva = kSectionAlignment;
    std::uint32_t raw = kHeadersSize;
    const auto placeSection = [&](int id) {
      Section& s = S(id);
      s.rva = rva;
      s.raw = raw;
      rva += AlignUp(std::max<std::uint32_t>(s.Here(), 1), kSectionAlignment);
      raw += AlignUp(s.Here(), kFileAlignment);
    };
    for (const int id : order) {
      if (id != kReloc) {
        placeSection(id);
      }
    }
    const auto rvaOf = [&](Ref r) { return S(r.section).rva + r.offset; };
    std::vector<std::uint32_t> slots;
    for (const int id : order) {
      Section& s = S(id);
      for (const auto& [at, to] : s.pointers) {
        StoreLong(s.bytes.data() + at, kImageBase + rvaOf(to));
        slots.push_back(s.rva + at);
      }
      for (const auto& [at, to] : s.addresses) {
        StoreLong(s.bytes.data() + at, rvaOf(to));
      }
    }
    std::sort(slots.begin(), slots.end());
    Section& reloc = S(kReloc);
    for (std::size_t i = 0; i < slots.size();) {
      const std::uint32_t page = slots[i] & ~0xFFFu;
      std::size_t end = i;
      while (end < slots.size() && (slots[end] & ~0xFFFu) == page) {
        ++end;
      }
      const std::size_t count = end - i;
      reloc.Long(page);
      reloc.Long(static_cast<std::uint32_t>(8 + 2 * (count + count % 2)));
      for (; i < end; ++i) {
        reloc.Word(static_cast<std::uint16_t>(0x3000 | (slots[i] & 0xFFF)));  // HIGHLOW
      }
      if (count % 2 == 1) {
        reloc.Word(0);  // ABSOLUTE, padding the block to a long
      }
    }
    placeSection(kReloc);
    map_.dataBegin = S(kData).raw;
    map_.dataEnd += S(kData).raw;
    for (std::int64_t& w : map_.lightingWords) {
      w += S(kData).raw;
    }

    std::vector<std::uint8_t> out(raw, 0);
    const auto put16 = [&](std::uint32_t at, std::uint32_t v) {
      StoreWord(out.data() + at, static_cast<std::uint16_t>(v));
    };
    const auto put32 = [&](std::uint32_t at, std::uint32_t v) { StoreLong(out.data() + at, v); };
    out[0] = 'M';
    out[1] = 'Z';
    put32(0x3C, kNewHeaderAt);
    const std::uint32_t pe = kNewHeaderAt;
    put32(pe, 0x00004550);  // "PE\0\0"
    put16(pe + 4, 0x014C);  // i386
    put16(pe + 6, kSections);
    put16(pe + 20, 0xE0);    // the optional header's size
    put16(pe + 22, 0x2102);  // executable image, 32-bit, DLL
    const std::uint32_t opt = pe + 24;
    put16(opt, 0x10B);  // PE32
    out[opt + 2] = 6;   // linker version
    std::uint32_t code = 0;
    std::uint32_t data = 0;
    for (const int id : order) {
      (id == kText ? code : data) += AlignUp(S(id).Here(), kFileAlignment);
    }
    put32(opt + 4, code);
    put32(opt + 8, data);
    put32(opt + 16, S(kText).rva);  // the entry point: the stub at the start of .text
    put32(opt + 20, S(kText).rva);
    put32(opt + 24, S(order[1]).rva);
    put32(opt + 28, kImageBase);
    put32(opt + 32, kSectionAlignment);
    put32(opt + 36, kFileAlignment);
    put16(opt + 40, 4);    // operating system version 4.0
    put16(opt + 48, 4);    // subsystem version 4.0
    put32(opt + 56, rva);  // the image's size
    put32(opt + 60, kHeadersSize);
    put16(opt + 68, 2);  // Windows GUI
    put32(opt + 72, 0x100000);
    put32(opt + 76, 0x1000);
    put32(opt + 80, 0x100000);
    put32(opt + 84, 0x1000);
    put32(opt + 92, 16);
    const std::uint32_t dirs = opt + 96;
    put32(dirs + 0, rvaOf(exports_));
    put32(dirs + 4, exportsSize_);
    put32(dirs + 16, S(kRsrc).rva);
    put32(dirs + 20, S(kRsrc).Here());
    put32(dirs + 40, S(kReloc).rva);
    put32(dirs + 44, S(kReloc).Here());
    std::uint32_t header = opt + 0xE0;
    for (const int id : order) {
      const Section& s = S(id);
      std::copy(kNames[static_cast<std::size_t>(id)].begin(),
                kNames[static_cast<std::size_t>(id)].end(), out.begin() + header);
      put32(header + 8, s.Here());
      put32(header + 12, s.rva);
      put32(header + 16, AlignUp(s.Here(), kFileAlignment));
      put32(header + 20, s.raw);
      put32(header + 36, kFlags[static_cast<std::size_t>(id)]);
      std::copy(s.bytes.begin(), s.bytes.end(), out.begin() + s.raw);
      header += 40;
    }
    return out;
  }

  const GaugeShape& shape_;
  GaugeMap& map_;
  std::mt19937 rng_;
  std::array<Section, kSections> sections_;
  std::vector<Ref> callbacks_;
  std::vector<Ref> names_;
  const Ref linkage_{kData, 0};  // the first thing in .data
  Ref exports_;
  std::uint32_t exportsSize_ = 0;
};

}  // namespace

std::vector<std::uint8_t> BuildSampleGauge(const GaugeShape& shape, GaugeMap& map) {
  map = {};
  return Builder(shape, map).Build();
}

std::vector<std::uint8_t> BuildSampleGauge(const GaugeShape& shape) {
  GaugeMap map;
  return BuildSampleGauge(shape, map);
}

}  // namespace gau
