#pragma once

#include "shared/file/file_image.h"
#include "shared/file/instrument_file.h"
#include "tintgau/rules/patch_report.h"
#include "tintgau/rules/tint_options.h"
#include "tintgau/run/work_crew.h"
#include "tintgau/scan/patch_scan.h"

namespace gau {

enum class ImageWrites {
  kApply,  // the image ends up patched too, for callers that want the patched bytes
  kList,   // only listed in the report: what runs do, their write-back needs the words alone
};

// Brings the open file into memory as an image (a private mapping where the system has one)
// and runs the four passes over it, guarded: should another program shorten the file
// meanwhile, the result is {kChanged, kChangedByOther}, never a crash. On success `report`
// lists the writes and, with kApply, image.Bytes() holds the patched bytes; reads of the
// image after this call belong inside image.Guarded too. Patching a mapped image copies each page
// it writes to, which costs about as much as reading those pages; kList leaves the image as the
// file is. The passes spread over the crew, a slice each, each member's work under the image's
// guard.
ScanWorkers ThreadedWorkers(const FileImage& image, WorkCrew& crew);

// With a crew of its own, sized for the file.
FileError LoadAndPatch(const InstrumentFile& file, const TintOptions& options, ImageWrites writes,
                       FileImage& image, PatchReport& report, ImageLoad how = ImageLoad::kBest);
FileError LoadAndPatch(const InstrumentFile& file, const TintOptions& options, ImageWrites writes,
                       FileImage& image, PatchReport& report, WorkCrew& crew,
                       ImageLoad how = ImageLoad::kBest);

}  // namespace gau
