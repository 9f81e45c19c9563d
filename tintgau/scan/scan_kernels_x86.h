#pragma once

#include "tintgau/scan/scan_kernels.h"

// The x86 variants: built for any x86 processor with the instruction set named per function,
// and used only when the processor reports that set at run time.
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#define GAU_SCAN_X86 1
namespace gau::scan {
extern const ScanKernels kSse2Kernels;
extern const ScanKernels kAvx2Kernels;
}  // namespace gau::scan
#endif
