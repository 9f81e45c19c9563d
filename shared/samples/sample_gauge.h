// Generated gauge files of the real shape: 32-bit Windows DLLs with gauge headers, drawing
// elements, bitmaps, a version resource and relocations.
#pragma once

#include <cstdint>
#include <vector>

namespace gau {

// The order of a gauge DLL's sections.
enum class GaugeLayout {
  kKitOrder,   // .text, .rdata with the exports naming Linkage, .data, .rsrc, .reloc
  kDataFirst,  // the linker's other order: .text, .data, .rdata with the exports, .rsrc, .reloc
};

// A gauge DLL as the simulator's gauge kit builds one. Each gauge has a header in .data (eight
// pointers and a zero long: the entry a run finds) followed by its drawing elements, structs of
// 96 to 352 bytes with other data between them: a resource id at +4 (the flag; -1 for a digit
// element), a pointer to the gauge's header at +32, a zero long at +36, the lighting word at
// +48. The bitmaps are 8-bit paletted, index 0 (black) transparent: dial faces, needles,
// cards and icons, which hold the uniform areas followed by black that pass 2 takes for
// entries. .reloc lists every pointer.
struct GaugeShape {
  std::uint32_t seed = 1;
  GaugeLayout layout = GaugeLayout::kKitOrder;
  int gauges = 6;
  int elementsPerGauge = 6;  // every fourth a digit element
  bool bitmaps = true;       // 19 small bitmaps; none leaves a version resource alone
  // One large bitmap beside them (a panel's background), when both are non-zero.
  int largeBitmapWidth = 0;
  int largeBitmapHeight = 0;
  // The first gauge has a mouse rectangle between its header and its elements whose callback
  // pointer comes first in the region, so that the passes take a code pointer for its anchor.
  bool callbackAnchor = false;
};

std::vector<std::uint8_t> BuildSampleGauge(const GaugeShape& shape);

// Where a built gauge's parts lie, for tests: file offsets.
struct GaugeMap {
  std::vector<std::int64_t> lightingWords;  // every element's lighting word, in file order
  std::int64_t dataBegin = 0;               // the raw data of .data
  std::int64_t dataEnd = 0;
};

std::vector<std::uint8_t> BuildSampleGauge(const GaugeShape& shape, GaugeMap& map);

}  // namespace gau
