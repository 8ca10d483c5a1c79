// The kernels' one dispatch: which form each table and each 8-bit row takes.
#include "Caravel/Tintara/MultiLutKernels.h"

#include "Caravel/Tintara/ByteCells.h"
#include "Caravel/Tintara/CpuFeatures.h"
#include "Caravel/Tintara/MultiLutKernelForms.h"
#include "Caravel/Tintara/MultiLutKernelSteps.h"

namespace tintara {

// Returns nullptr for any shape without a kernel. The row comes from the input count and the
// column from the output count. For example, grid 32, 3 inputs and 4 outputs give row 1 and column
// 2, so entry 2 + 3·1 = 5, which is the <32, 3, 4> kernel.
ProcessorKernel FindProcessorKernel(long grid, long inputs, long outputs)
{
#if defined(__SSE2__)
    // Both tables have the same nine-entry layout, so the indexing below serves either one.
    const ProcessorKernel* kernels = UseWideVectors() ? kernels::kAvx2Kernels : kernels::kSse2Kernels;
#else
    const ProcessorKernel* kernels = kernels::kPlainKernels;
#endif
    int row;
    switch (inputs) {
    case 1: row = 0; break;
    case 3: row = 1; break;
    case 4: row = 2; break;
    default: return nullptr;
    }
    // Each input count has exactly one grid size, because G is fixed when each kernel is compiled.
    // For example, 3 inputs with grid 16 give nullptr.
    static const long kGrid[3] = {256, 32, 16};
    if (grid != kGrid[row])
        return nullptr;
    int column;
    switch (outputs) {
    case 1: column = 0; break;
    case 3: column = 1; break;
    case 4: column = 2; break;
    default: return nullptr;
    }
    return kernels[column + 3 * row];
}

bool BuildByteCells(const std::uint16_t* inputTables, const std::uint16_t* outputTables, ByteCells& cells)
{
#if defined(__SSE2__)
    constexpr int G = 32;
    using kernels::Power;
    for (int k = 0; k < 3; ++k) {
        // one axis of the cell, its nodes spaced as axis k's are in the table
        const std::uint32_t axis = std::uint32_t(Power(G, 2 - k)) * 4;
        // Strides count uint16 values in a table of four-value nodes. Axis 0 steps 32·32·4 = 4096,
        // axis 1 steps 128 and axis 2 steps 4.
        for (int s = 0; s < 256; ++s) {
            std::uint32_t index;
            std::int32_t fraction;
            GridPosition<G>(inputTables[k * 256 + s], index, fraction);
            cells.offset[k][s] = index * axis;
            // The fraction is at most 32767, so twice it fits a uint16. Multiplying by the doubled
            // fraction and keeping the high 16 bits gives d·f >> 15.
            for (std::uint16_t& lane : cells.twiceFraction[k][s])
                lane = std::uint16_t(2 * fraction);
        }
    }
    // Each output table is indexed by the full 16-bit code, but only each entry's low byte is
    // kept.
    for (int c = 0; c < 3; ++c)
        for (std::uint32_t r = 0; r < 65536; ++r)
            cells.output[c][r] = std::uint8_t(outputTables[std::size_t(c) * 65536 + r]);
    return true;
#else
    (void)inputTables;
    (void)outputTables;
    (void)cells;
    // Without SSE2 the cells are left untouched and false is returned.
    return false;
#endif
}

void ProcessorInterpolateBytes(const std::uint8_t* in, std::uint8_t* out, std::size_t count,
                               const std::uint16_t* table, const ByteCells& cells)
{
#if defined(__SSE2__)
    using namespace kernels;
    // A row converted in place would lose the samples that refinement reads afterwards. With
    // shadows, the in-place case must therefore come first.
    if (cells.shadows && in == out)
        InterpolateBytesInPlace(out, count, table, cells, *cells.shadows);
    else if (cells.shadows)
        InterpolateBytesWithShadows(in, out, count, table, cells, UseWideVectors());
    else if (UseWideVectors())
        InterpolateBytesInPairs(in, out, count, table, cells);
    else
        InterpolateBytesOneByOne(in, out, count, table, cells);
#else
    (void)in;
    (void)out;
    (void)count;
    (void)table;
    (void)cells;
#endif
}

} // namespace tintara
