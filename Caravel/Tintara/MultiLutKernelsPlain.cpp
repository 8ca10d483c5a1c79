// The plain form: the kernels in plain integers (or the compiler's vectors),
// for processors without SSE2.
#include "Caravel/Tintara/MultiLutKernelForms.h"
#include "Caravel/Tintara/MultiLutKernelSteps.h"

#if !defined(__SSE2__)

namespace tintara {

// Compiled only without SSE2. It takes each index and fraction from the position map (kMap true).
template <int G, int I, int O>
void PortableInterpolate(const std::uint16_t* in, std::uint16_t* out, const std::uint16_t* table,
                         const std::uint16_t* positionMap, std::size_t count)
{
    kernels::InterpolatePlain<G, I, O, true>(in, out, table, positionMap, count);
}

// The template is defined only in this file, so callers can link just these nine shapes.
template void PortableInterpolate<256, 1, 1>(const std::uint16_t*, std::uint16_t*, const std::uint16_t*, const std::uint16_t*, std::size_t);
template void PortableInterpolate<256, 1, 3>(const std::uint16_t*, std::uint16_t*, const std::uint16_t*, const std::uint16_t*, std::size_t);
template void PortableInterpolate<256, 1, 4>(const std::uint16_t*, std::uint16_t*, const std::uint16_t*, const std::uint16_t*, std::size_t);
template void PortableInterpolate<32, 3, 1>(const std::uint16_t*, std::uint16_t*, const std::uint16_t*, const std::uint16_t*, std::size_t);
template void PortableInterpolate<32, 3, 3>(const std::uint16_t*, std::uint16_t*, const std::uint16_t*, const std::uint16_t*, std::size_t);
template void PortableInterpolate<32, 3, 4>(const std::uint16_t*, std::uint16_t*, const std::uint16_t*, const std::uint16_t*, std::size_t);
template void PortableInterpolate<16, 4, 1>(const std::uint16_t*, std::uint16_t*, const std::uint16_t*, const std::uint16_t*, std::size_t);
template void PortableInterpolate<16, 4, 3>(const std::uint16_t*, std::uint16_t*, const std::uint16_t*, const std::uint16_t*, std::size_t);
template void PortableInterpolate<16, 4, 4>(const std::uint16_t*, std::uint16_t*, const std::uint16_t*, const std::uint16_t*, std::size_t);

namespace kernels {

namespace {

// The same loop with kMap false: GridPosition works out the index and fraction, giving the same
// numbers the map would.
template <int G, int I, int O>
void ProcessorInterpolate(const std::uint16_t* in, std::uint16_t* out, const std::uint16_t* table,
                          std::size_t count)
{
    InterpolatePlain<G, I, O, false>(in, out, table, nullptr, count);
}

} // namespace

// Ordered by (grid, inputs) and then by outputs, to match FindProcessorKernel's column + 3·row.
const ProcessorKernel kPlainKernels[9] = {
    ProcessorInterpolate<256, 1, 1>, ProcessorInterpolate<256, 1, 3>, ProcessorInterpolate<256, 1, 4>,
    ProcessorInterpolate<32, 3, 1>,  ProcessorInterpolate<32, 3, 3>,  ProcessorInterpolate<32, 3, 4>,
    ProcessorInterpolate<16, 4, 1>,  ProcessorInterpolate<16, 4, 3>,  ProcessorInterpolate<16, 4, 4>,
};

} // namespace kernels

} // namespace tintara

#endif
