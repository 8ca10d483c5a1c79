#pragma once

#include <cstddef>
#include <cstdint>

namespace tintara {

// Interpolation of one row through a device-link table. Both forms read a
// neighbour only along axes whose fraction is non-zero, so no read leaves the grid.
//
// Portable form: {index, fraction} from the position map; each axis step is
// a + ((b - a) * f) / 32768, truncating toward zero.
template <int G, int I, int O>
void PortableInterpolate(const std::uint16_t* in, std::uint16_t* out, const std::uint16_t* table,
                         const std::uint16_t* positionMap, std::size_t count);

// Processor-specific form: the same arithmetic, so the same values to the bit,
// with each input's index and fraction worked out as it is read (GridPosition)
// instead of from the map, and vector code where the processor has it.
using ProcessorKernel = void (*)(const std::uint16_t* in, std::uint16_t* out, const std::uint16_t* table,
                                 std::size_t count);
// Kernels exist for (256, 1), (32, 3), (16, 4) inputs and 1, 3 or 4 outputs.
ProcessorKernel FindProcessorKernel(long grid, long inputs, long outputs);

// Index and 15-bit fraction of a 16-bit value on a G-point axis: exactly the
// position map's truncate(x) and truncate((x - index) x 32768) for
// x = v (G - 1) / 65535, in integers.
// (floor(n / 65535) for n below 2^32 is ((n + 1) x 65537) >> 32: 65537 / 2^32
// falls short of 1 / 65535 by less than the 1 / 65535 the added one brings.)
template <int G>
inline void GridPosition(std::uint32_t v, std::uint32_t& index, std::int32_t& fraction)
{
    const std::uint64_t x = std::uint64_t(v) * std::uint64_t(G - 1);
    index = std::uint32_t(((x + 1) * 65537) >> 32);
    const std::uint64_t rest = x - std::uint64_t(index) * 65535;
    fraction = std::int32_t(((rest * 32768 + 1) * 65537) >> 32);
}

} // namespace tintara
