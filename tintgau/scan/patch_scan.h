#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "tintgau/rules/entry_table.h"
#include "tintgau/rules/patch_report.h"
#include "tintgau/rules/tint_options.h"
#include "tintgau/scan/scan_kernels.h"

namespace gau {

// The scans read at most 35 bytes past a position; the copy carries this many zero bytes
// after the file's end so that those reads need no bounds check and read as zeros.
constexpr std::size_t kScanPadding = 64;

// The four passes over an in-memory copy of a file: `image` holds the file's `length`
// bytes followed by at least kScanPadding zero bytes. The copy is patched in place and
// the report lists every word written; the outcome is one of kPatched, kNoMarker,
// kTooFewEntries or kTableFull (in which case nothing is written).
PatchReport PatchImage(std::span<std::uint8_t> image, std::int32_t length,
                       const TintOptions& options);
// The same with a chosen kernel variant, so that tests can run each one.
PatchReport PatchImage(std::span<std::uint8_t> image, std::int32_t length,
                       const TintOptions& options, const ScanKernels& kernels);
// How the passes spread their work. The entry sweep is cut into `slices` stretches of the
// file, each with the regions from its own entries on, the last of them running to the
// first entry past the stretch. runAll(count, work) calls work(i) for every i below count,
// perhaps on several threads at once, and returns when all have ended: false when any was
// cut short. Nothing with a destructor lives on the stack of a work(i), so a guarded work
// over a mapped file (FileImage::Guarded) may be cut short at any read of the image without
// leaving anything behind. The result never depends on the number of slices.
struct ScanWorkers {
  int slices = 1;
  // A slice's least length: below it, another thread costs more than it saves.
  std::int64_t minSlicePositions = std::int64_t{1} << 20;
  std::function<bool(std::size_t count, const std::function<void(std::size_t)>& work)> runAll;
};
// The work run one piece after another on the calling thread, unguarded.
ScanWorkers SequentialWorkers(int slices = 1);

// The passes without changing the image: `report` (reset first) lists the writes, which
// ApplyWrites then makes in the image, in order. False, with `report` to be dropped, when
// a piece of the work was cut short.
bool ScanImage(std::span<const std::uint8_t> image, std::int32_t length, const TintOptions& options,
               const ScanKernels& kernels, PatchReport& report, const ScanWorkers& workers);
// The same, sequential and unguarded.
void ScanImage(std::span<const std::uint8_t> image, std::int32_t length, const TintOptions& options,
               const ScanKernels& kernels, PatchReport& report);
void ApplyWrites(std::span<std::uint8_t> image, const std::vector<WordWrite>& writes);
// The patched bytes from position `from` on, as many as `out` holds: the image's bytes
// (zeros past its end) with the listed words laid over them in order. Lets a write-back write
// a run of nearby words in one call without patching a mapped image, which would copy every
// page it writes to.
void CopyPatched(std::span<const std::uint8_t> image, std::span<const WordWrite> writes,
                 Position from, std::span<std::uint8_t> out);

// The passes one at a time, as PatchImage runs them (the benchmark times each).
// Pass 1: the position of the first "Linkage", or 0.
Position FindMarker(std::span<const std::uint8_t> image, std::int32_t length);
// Pass 2, from the byte after the marker. False when the table is full.
bool CollectEntries(std::span<const std::uint8_t> image, std::int32_t length, Position marker,
                    EntryTable& table, const ScanKernels& kernels);
// Pass 3; returns how many anchors were found.
int FindAnchors(std::span<const std::uint8_t> image, std::int32_t length, EntryTable& table,
                const ScanKernels& kernels);
// The pieces of a sliced run. Entries come after the marker, from EntriesFrom(marker) on.
Position EntriesFrom(Position marker);
enum class SliceEnd {
  kEnd,         // the sweep reached its last position
  kTerminator,  // the version resource starts in the stretch: no entries after it count
  kFull,        // more entries than the table holds
  kStopped,     // ended on request after an entry
};
struct SliceScan {
  EntryTable table;  // the stretch's own entries, with the anchors of the regions between them
  EntryTable after;  // its last entry and the next one past the stretch, if any
  SliceEnd end = SliceEnd::kEnd;
  int anchors = 0;
  std::vector<WordWrite> writes;  // of the regions from its first entry on, in order
};
// Pass 2 over the positions [first, last], with passes 3 and 4 of each region that starts
// at one of the entries it finds: the last one's region ends at the first entry past `last`,
// to which the sweep goes on.
void ScanSlice(std::span<const std::uint8_t> image, std::int32_t length, Position first,
               Position last, const TintOptions& options, const ScanKernels& kernels,
               SliceScan& out);
// Pass 4: lists the writes; the image is left as it is.
void PatchEntries(std::span<const std::uint8_t> image, std::int32_t length, const EntryTable& table,
                  const TintOptions& options, std::vector<WordWrite>& writes,
                  const ScanKernels& kernels);

}  // namespace gau
