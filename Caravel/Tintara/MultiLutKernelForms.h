#pragma once

// How the kernels' files meet the one dispatch (MultiLutKernels.cpp): each vector
// form lives in a file of its own (plain integers, SSE2, AVX2), and the
// dispatch picks a form by what the processor has. Every form gives the same
// integers.

#include "Caravel/Tintara/ByteCells.h"
#include "Caravel/Tintara/MultiLutKernels.h"

#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace tintara::kernels {

// Nine processor-form kernels, for (256, 1), (32, 3), (16, 4) inputs (rows) and
// 1, 3, 4 outputs (columns).
#if defined(__SSE2__)
extern const ProcessorKernel kSse2Kernels[9]; // MultiLutKernelsSse2.cpp
extern const ProcessorKernel kAvx2Kernels[9]; // MultiLutKernelsAvx2.cpp, for processors with AVX2

// 8-bit rows through the byte cells. Where `codes` is given, each pixel's node
// codes before the output tables are left there too, three a pixel (the buffer
// holds one more, which the last pixel writes).
void InterpolateBytesOneByOne(const std::uint8_t* in, std::uint8_t* out, std::size_t count,
                              const std::uint16_t* table, const ByteCells& cells, std::uint16_t* codes = nullptr);
void InterpolateBytesInPairs(const std::uint8_t* in, std::uint8_t* out, std::size_t count,
                             const std::uint16_t* table, const ByteCells& cells, std::uint16_t* codes = nullptr);
// Calls kernel(std::true_type) where `codes` is given, kernel(std::false_type)
// elsewhere: the loop that leaves codes is compiled apart from the one that does not.
template <class Kernel>
void WithOrWithoutCodes(const std::uint16_t* codes, Kernel&& kernel)
{
    if (codes)
        kernel(std::true_type{});
    else
        kernel(std::false_type{});
}
void InterpolateBytesInPlace(std::uint8_t* row, std::size_t count, const std::uint16_t* table,
                             const ByteCells& cells, const ShadowRefinement& shadows);
// 8-bit rows through the byte cells, their dark channels worked out again.
void InterpolateBytesWithShadows(const std::uint8_t* in, std::uint8_t* out, std::size_t count,
                                 const std::uint16_t* table, const ByteCells& cells, bool inPairs);
#else
extern const ProcessorKernel kPlainKernels[9]; // MultiLutKernelsPlain.cpp
#endif

} // namespace tintara::kernels
