/*
 * Converts image rows through a built ColorTransform, interleaved or planar as a ChannelLayout
 * says. Interleaved rows of bytes with byte cells go straight through ProcessorInterpolateBytes.
 * Every other row is unpacked through the per-channel input tables into one interleaved 16-bit
 * row, interpolated by the lut's Process and converted from Lab to LCh where needed. It is then
 * packed through the 65536-entry output tables. For 8-bit output, the shadows may afterwards be
 * refined from the input samples kept before packing. All per-call buffers live in one RowWork.
 */
#include "Caravel/Tintara/PixelRows.h"

#include "Caravel/Tintara/ByteCells.h"
#include "Caravel/Tintara/ColorMath.h"
#include "Caravel/Tintara/ColorTransform.h"
#include "Caravel/Tintara/ProfileReader.h"
#include "Caravel/Tintara/ShadowRefinement.h"

#include <algorithm>
#include <cstring>

namespace tintara {

namespace {

// How a row holds its channels: interleaved, or one plane per channel.
struct ChannelLayout {
    // planeBytes is the byte distance from one channel's plane to the next; interleaved layouts
    // pass 0.
    bool planar;
    std::ptrdiff_t planeBytes;
};

// The rows one conversion works in. Each call has its own, so that calls on several
// threads may share one built transform, which they only read.
struct RowWork {
    // Interleaved 16-bit codes, inputChannels per pixel.
    AlignedBuffer<std::uint16_t> inputRow;
    AlignedBuffer<std::uint8_t> sampleRow; // a row's input samples, for the shadows
    AlignedBuffer<std::uint16_t> outputRow;
};

// Row buffers, before the first row that needs them
long PrepareRowBuffers(const ColorTransform& t, RowWork& w, long width, bool shadows)
{
    // Input codes are sized for width + 3 pixels; the output row holds NodeSize codes per pixel
    // plus 16, aligned to 8.
    const std::size_t n = std::size_t(width);
    if (long rc = w.inputRow.Resize((n + 3) * std::size_t(t.inputChannels)); rc != kOk)
        return rc;
    if (shadows)
        if (long rc = w.sampleRow.Resize(n * std::size_t(t.inputChannels)); rc != kOk)
            return rc;
    return w.outputRow.Resize(n * std::size_t(t.lut->NodeSize()) + 16, 8);
}

// Samples through the input tables (samples beyond the table are clamped)
template <typename Sample>
void UnpackRow(const ColorTransform& t, RowWork& w, const std::uint8_t* row, long width, const ChannelLayout& layout)
{
    const long channels = t.inputChannels;
    const std::size_t entries = std::size_t(1) << t.inputBits;
    // Samples are clamped to the last table entry. For example, inputBits 10 with 16-bit samples
    // gives 1024 entries, so a sample of 2000 reads entry 1023.
    const Sample maxSample = Sample(std::min<std::size_t>(entries - 1, Sample(~Sample(0))));
    std::uint16_t* out = w.inputRow.data();
    const std::uint16_t* tables = t.inputTables.data();
    for (long c = 0; c < channels; ++c) {
        const std::uint16_t* table = tables + std::size_t(c) * entries;
        // A planar channel starts at its plane and steps one sample; an interleaved channel starts
        // c samples in and steps one pixel.
        const std::uint8_t* plane = row + (layout.planar ? c * layout.planeBytes : c * std::ptrdiff_t(sizeof(Sample)));
        const std::size_t step = layout.planar ? sizeof(Sample) : sizeof(Sample) * std::size_t(channels);
        for (long x = 0; x < width; ++x) {
            Sample s;
            std::memcpy(&s, plane + std::size_t(x) * step, sizeof s);
            out[std::size_t(x) * std::size_t(channels) + std::size_t(c)] = table[std::min(s, maxSample)];
        }
    }
}

// Table output through the output tables
template <typename Sample>
void PackRow(const ColorTransform& t, const RowWork& w, std::uint8_t* row, long width, const ChannelLayout& layout)
{
    // Codes are read at a stride of NodeSize per pixel; only the first outputChannels are packed.
    const long channels = t.outputChannels;
    const std::size_t nodeSize = std::size_t(t.lut->NodeSize());
    const std::uint16_t* in = w.outputRow.data();
    const std::uint16_t* tables = t.outputTables.data();
    for (long c = 0; c < channels; ++c) {
        // Each channel's output table has 65536 entries, indexed by the 16-bit code; the entry is
        // cast to Sample.
        const std::uint16_t* table = tables + std::size_t(c) * 65536;
        std::uint8_t* plane = row + (layout.planar ? c * layout.planeBytes : c * std::ptrdiff_t(sizeof(Sample)));
        const std::size_t step = layout.planar ? sizeof(Sample) : sizeof(Sample) * std::size_t(channels);
        for (long x = 0; x < width; ++x) {
            const auto s = Sample(table[in[std::size_t(x) * nodeSize + std::size_t(c)]]);
            std::memcpy(plane + std::size_t(x) * step, &s, sizeof s);
        }
    }
}

// Interleaved rows with a fixed channel count: one pass over the pixels.
template <typename Sample, int C>
void UnpackInterleaved(const ColorTransform& t, RowWork& w, const std::uint8_t* row, long width)
{
    const std::size_t entries = std::size_t(1) << t.inputBits;
    // Clamped in the same way as UnpackRow.
    const Sample maxSample = Sample(std::min<std::size_t>(entries - 1, Sample(~Sample(0))));
    const std::uint16_t* tables = t.inputTables.data();
    std::uint16_t* out = w.inputRow.data();
    for (long x = 0; x < width; ++x, row += C * sizeof(Sample), out += C) {
        Sample s[C];
        std::memcpy(s, row, sizeof s);
#pragma GCC unroll 4
        for (int c = 0; c < C; ++c)
            out[c] = tables[std::size_t(c) * entries + std::min(s[c], maxSample)];
    }
}

template <typename Sample, int C>
void PackInterleaved(const ColorTransform& t, const RowWork& w, std::uint8_t* row, long width, std::size_t nodeSize)
{
    // Same tables and stride as PackRow, with C fixed so the channel loop unrolls.
    const std::uint16_t* tables = t.outputTables.data();
    const std::uint16_t* in = w.outputRow.data();
    for (long x = 0; x < width; ++x, row += C * sizeof(Sample), in += nodeSize) {
        Sample s[C];
#pragma GCC unroll 4
        for (int c = 0; c < C; ++c)
            s[c] = Sample(tables[std::size_t(c) * 65536 + in[c]]);
        std::memcpy(row, s, sizeof s);
    }
}

// The row's 8-bit input samples, pixel after pixel, before the row may be
// overwritten (rows can be converted in place).
void KeepSamples(const ColorTransform& t, RowWork& w, const std::uint8_t* row, long width, const ChannelLayout& layout)
{
    // Samples are taken as one byte each. Interleaved rows are copied whole; planar rows are
    // gathered into interleaved order for RefineShadowRow.
    const auto channels = std::size_t(t.inputChannels);
    std::uint8_t* out = w.sampleRow.data();
    if (!layout.planar) {
        std::memcpy(out, row, std::size_t(width) * channels);
        return;
    }
    for (std::size_t c = 0; c < channels; ++c)
        for (long x = 0; x < width; ++x)
            out[std::size_t(x) * channels + c] = row[std::ptrdiff_t(c) * layout.planeBytes + x];
}

template <typename Sample>
void Unpack(const ColorTransform& t, RowWork& w, const std::uint8_t* row, long width, const ChannelLayout& layout)
{
    // Interleaved rows of three or four channels take the fixed-count loops.
    if (!layout.planar && t.inputChannels == 3)
        UnpackInterleaved<Sample, 3>(t, w, row, width);
    else if (!layout.planar && t.inputChannels == 4)
        UnpackInterleaved<Sample, 4>(t, w, row, width);
    else
        UnpackRow<Sample>(t, w, row, width, layout);
}

template <typename Sample>
void Pack(const ColorTransform& t, const RowWork& w, std::uint8_t* row, long width, const ChannelLayout& layout)
{
    // Chosen the same way as Unpack, by output channel count.
    const auto nodeSize = std::size_t(t.lut->NodeSize());
    if (!layout.planar && t.outputChannels == 3)
        PackInterleaved<Sample, 3>(t, w, row, width, nodeSize);
    else if (!layout.planar && t.outputChannels == 4)
        PackInterleaved<Sample, 4>(t, w, row, width, nodeSize);
    else
        PackRow<Sample>(t, w, row, width, layout);
}

long ProcessRows(const ColorTransform& t, const void* src, void* dst, long width, long height, long srcRowBytes,
                 long dstRowBytes, const ChannelLayout& in, const ChannelLayout& out)
{
    if (!t.lut)
        return kBadProfile;
    // LCh conversion applies only to three-channel LCh outputs.
    const bool toLch = t.outputColorSpace == kSigLch && t.outputChannels == 3;
    const auto* s = static_cast<const std::uint8_t*>(src);
    auto* d = static_cast<std::uint8_t*>(dst);
    // The byte path needs byte cells and interleaved rows on both sides.
    const bool bytes = t.byteCells && !in.planar && !out.planar;
    const bool shadows = t.shadows && t.shadows->active;
    // made when a row first needs them: rows of bytes go without, and take no memory
    // (conversions on several threads would otherwise meet at the heap's lock)
    RowWork w;
    bool rowsReady = false;
    // rowSpan is one row of the byte path: three bytes per pixel.
    const std::size_t rowSpan = std::size_t(width) * 3;
    for (long y = 0; y < height; ++y, s += srcRowBytes, d += dstRowBytes) {
        // A row converted pixel by pixel reads each pixel before writing it: the
        // same bytes as the whole-row path unless the rows partly overlap.
        const auto from = reinterpret_cast<std::uintptr_t>(s), to = reinterpret_cast<std::uintptr_t>(d);
        // Rows that coincide or do not overlap take the byte path. For example, with width 4 (12
        // bytes), src at 1000 and dst at 1010 overlap, so they go through the row buffers instead.
        if (bytes && (from == to || from + rowSpan <= to || to + rowSpan <= from)) {
            ProcessorInterpolateBytes(s, d, std::size_t(width), t.lut->table.data(), *t.byteCells);
            continue;
        }
        // Buffers are made once per call, at the first row that needs them.
        if (!rowsReady) {
            if (long rc = PrepareRowBuffers(t, w, width, shadows); rc != kOk)
                return rc;
            rowsReady = true;
        }
        // Samples are kept before Pack writes d, which may be the same memory as s.
        if (shadows)
            KeepSamples(t, w, s, width, in);
        // Inputs above 8 bits are read as 16-bit samples.
        if (t.inputBits > 8)
            Unpack<std::uint16_t>(t, w, s, width, in);
        else
            Unpack<std::uint8_t>(t, w, s, width, in);
        t.lut->Process(w.inputRow.data(), w.outputRow.data(), std::size_t(width));
        if (toLch)
            if (long rc = ConvertLabRowToLch(w.outputRow.data(), std::size_t(width)); rc != kOk)
                return rc;
        if (t.outputBits > 8) {
            Pack<std::uint16_t>(t, w, d, width, out);
        } else {
            Pack<std::uint8_t>(t, w, d, width, out);
            // Refinement runs only for 8-bit output, after Pack, and rewrites pixels of d.
            if (shadows)
                RefineShadowRow(*t.shadows, w.sampleRow.data(), w.outputRow.data(), std::size_t(t.lut->NodeSize()), d,
                                width, out.planar, out.planeBytes);
        }
    }
    return kOk;
}

} // namespace

// Interleaved on both sides, so the plane sizes are 0.
long ProcessInterleavedRows(const ColorTransform& transform, const void* src, void* dst, long width, long height,
                            long srcRowBytes, long dstRowBytes)
{
    return ProcessRows(transform, src, dst, width, height, srcRowBytes, dstRowBytes,
                       {false, 0}, {false, 0});
}

// Planar on both sides, each with its own plane size.
long ProcessPlanarRows(const ColorTransform& transform, const void* src, void* dst, long width, long height,
                       long srcRowBytes, long dstRowBytes, long srcPlaneBytes, long dstPlaneBytes)
{
    return ProcessRows(transform, src, dst, width, height, srcRowBytes, dstRowBytes,
                       {true, srcPlaneBytes}, {true, dstPlaneBytes});
}

} // namespace tintara
