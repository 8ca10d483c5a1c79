#pragma once

#include <cstddef>
#include <cstdint>

namespace tintara {

struct ShadowRefinement;

// 8-bit three-channel rows through a (32, 3) table with three outputs, without
// the u16 rows between the steps: each 8-bit sample's input-table value
// resolved once into its cell offset and fraction, and each output table
// narrowed to bytes. Every cell's eight corners are read, also along axes whose
// fraction is 0 (the step then leaves the value as it is; the table is padded
// for the reads past its last nodes), so their places are fixed. The result is
// the row path's to the bit.
struct ByteCells {
    std::uint32_t offset[3][256];        // node offset of the cell along the axis
    // 2 f, as the vector step takes it, already in all eight lanes
    alignas(16) std::uint16_t twiceFraction[3][256][8];
    std::uint8_t output[3][65536];       // output table narrowed to the sample
    // Dark channels worked out again, where set (see ShadowRefinement).
    const ShadowRefinement* shadows = nullptr;
};

// False where the processor has no such kernel (cells then stay unset).
bool BuildByteCells(const std::uint16_t* inputTables, const std::uint16_t* outputTables, ByteCells& cells);
void ProcessorInterpolateBytes(const std::uint8_t* in, std::uint8_t* out, std::size_t count,
                               const std::uint16_t* table, const ByteCells& cells);

} // namespace tintara
