// The x86 variants of the scan kernels.
#pragma once

#include <cstddef>
#include <cstdint>

// The x86 variants of the scan kernels (scan_kernels.h): built for any x86 processor with the
// instruction set named per function, and used only when the processor reports that set at
// run time.
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#define GAU_SCAN_X86 1
namespace gau::scan {

void Sse2EntryMasks(const std::uint8_t* at, std::size_t groups, std::uint64_t* entry,
                    std::uint64_t* terminator);
void Sse2WordMasks(const std::uint8_t* at, std::size_t groups, std::uint16_t value,
                   std::uint64_t* out);
void Sse2LongMasks(const std::uint8_t* at, std::size_t groups, std::uint32_t value,
                   std::uint64_t* out);
void Avx2EntryMasks(const std::uint8_t* at, std::size_t groups, std::uint64_t* entry,
                    std::uint64_t* terminator);
void Avx2WordMasks(const std::uint8_t* at, std::size_t groups, std::uint16_t value,
                   std::uint64_t* out);
void Avx2LongMasks(const std::uint8_t* at, std::size_t groups, std::uint32_t value,
                   std::uint64_t* out);

}  // namespace gau::scan
#endif
