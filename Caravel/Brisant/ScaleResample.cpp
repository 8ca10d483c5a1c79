// Scale filter: one output tile by nearest pixel, or by separable area, bilinear or bicubic
// resampling in exact integers on the size ratio reduced to lowest terms. The loops live in
// ScaleKernels.h and a file per vector form; this file picks the form a tile runs in.
#include "Caravel/Brisant/IntegerDivision.h"
#include "Caravel/Brisant/ScaleKernels.h"
#include "Caravel/Brisant/ThreadScratch.h"
#include "Caravel/Brisant/TiledSourceReader.h"
#include "Caravel/Brisant/VeltraFilterScale.h"
#include "Caravel/Brisant/VectorForm.h"

#include <algorithm>
#include <cstring>
#include <numeric>

using namespace brisant::scale;

struct CVeltraFilterScale::Region {
    int32_t sw = 0, sh = 0, dw = 0, dh = 0;
    int32_t components = 0;
    int32_t bytesPerSample = 0;
    int32_t bytesPerPixel = 0;
    int64_t A = 1, B = 1, C = 1, D = 1;  // width source:output as A:B, height as C:D
};

namespace {

using brisant::FloorDiv;

// Components and sample size of the colour spaces the filter reads: palette indexes, the
// 8-bit hue codes, raw sensor data and bit pictures cannot be averaged.
bool SampleLayout(int32_t colorSpace, int32_t* components, int32_t* bytesPerSample)
{
    if (colorSpace == 19 || colorSpace == 39 || colorSpace == 64 || colorSpace == 65)
        return false;
    int32_t bits = 0;
    if (!IVeltraDataSource::GetSampleLayout(colorSpace, components, &bits) || bits < 8)
        return false;
    *bytesPerSample = bits / 8;
    return true;
}

// The one choice among the forms of the area reduction across a row: an AVX2 form where
// the processor has it and the form's limits hold (each lays out the taps it reads), else
// the portable loops.
AreaRowFn PickAreaRow(AreaTaps& taps, int32_t bytesPerSample, int32_t components, int64_t B)
{
#if defined(__x86_64__) || defined(__i386__)
    if (bytesPerSample == 1 && components == 3 && AreaRowRgb8ShuffledFits(taps, B)) {
        taps.BuildByGroup();
        return AreaRowRgb8Shuffled;
    }
    if (bytesPerSample == 1 && components == 3 && AreaRowRgb8WideFits(taps)) {
        taps.BuildByTap();
        return AreaRowRgb8Wide;
    }
#endif
    return PortableAreaRow(bytesPerSample, components, taps.taps);
}

// And down the ring rows: the AVX2 build of the loops where the processor has it.
AreaColumnsFn PickAreaColumns(int32_t bytesPerSample)
{
#if defined(__x86_64__) || defined(__i386__)
    if (brisant::WideVectors())
        return WideAreaColumns(bytesPerSample);
#endif
    return PortableAreaColumns(bytesPerSample);
}

// A tile's resampling scratch (Resample), kept by its thread for the next tile.
struct ResampleScratch {
    std::vector<ColumnWeight> columnWeights;
    std::vector<uint16_t> ring;
    std::vector<uint16_t*> rows;
    AreaTaps areaTaps;
    std::vector<uint32_t> columnSums;
    std::vector<unsigned char> gathered;
};

// The source pixels of row y from column lo to hi, edges replicated, into buf.
IVeltraError* GatherRow(TiledSourceReader& reader, int32_t y, int32_t lo, int32_t hi, int32_t sw,
                        int32_t bytesPerPixel, unsigned char* buf)
{
    int32_t x = lo;
    while (x <= hi) {
        if (IVeltraError* e = reader.MoveTo(x, y))
            return e;
        if (!reader.Pixel())
            return IVeltraError::Add(nullptr, 0, __LINE__, 0, kVeltraBadState);
        int32_t n = 1;
        if (x >= 0 && x < sw)
            n = std::min({reader.FreeRight() + 1, hi - x + 1, sw - x});
        std::memcpy(buf + static_cast<ptrdiff_t>(x - lo) * bytesPerPixel, reader.Pixel(),
                    static_cast<size_t>(n) * static_cast<size_t>(bytesPerPixel));
        x += n;
    }
    return nullptr;
}

}  // namespace

IVeltraError* CVeltraFilterScale::ProcessTile(IVeltraTile* tile, CProcessInfo* info)
{
    IVeltraDataSource** sources = nullptr;
    int32_t count = 0;
    SourcesFor(info, &sources, &count);
    if (!sources || count < 1 || !sources[0])
        return NoSourceError(kCode, __LINE__);
    IVeltraDataSource* source = sources[0];
    TileTarget out(tile);
    if (!out.FindRegion())
        return nullptr;

    // common start: sizes, colour space, reduced ratios
    Region g;
    int32_t colorSpace = 0;
    if (IVeltraError* e = source->GetSize(&g.sw, &g.sh))
        return VeltraWrap(kCode, e);
    if (IVeltraError* e = GetFilteredSize(sources, count, &g.dw, &g.dh))
        return VeltraWrap(kCode, e);
    if (IVeltraError* e = source->GetColorSpace(&colorSpace))
        return VeltraWrap(kCode, e);
    if (!SampleLayout(colorSpace, &g.components, &g.bytesPerSample))
        return IVeltraError::Add(nullptr, kCode, __LINE__, "Bad source data color space");
    if (g.sw <= 0 || g.sh <= 0 || g.dw <= 0 || g.dh <= 0)
        return IVeltraError::Add(nullptr, kCode, __LINE__, 0, kVeltraBadState);
    g.bytesPerPixel = g.components * g.bytesPerSample;
    const int64_t gw = std::gcd<int64_t, int64_t>(g.sw, g.dw);
    const int64_t gh = std::gcd<int64_t, int64_t>(g.sh, g.dh);
    g.A = g.sw / gw;
    g.B = g.dw / gw;
    g.C = g.sh / gh;
    g.D = g.dh / gh;

    if (IVeltraError* e = out.Lock())
        return VeltraWrap(kCode, e);
    IVeltraError* err = m_method == 0 ? Nearest(out, source, g) : Resample(out, source, g);
    if (IVeltraError* e = out.Finish(err == nullptr))
        err = IVeltraError::AddWorker(&err, kCode, __LINE__, e);
    return VeltraWrap(kCode, err);
}

IVeltraError* CVeltraFilterScale::Nearest(TileTarget& out, IVeltraDataSource* source, const Region& g)
{
    const VeltraRect& reg = out.region;
    // source column s with s < (x + 0.5) sw / dw <= s + 1: a centre on a boundary takes the left pixel
    std::vector<int32_t> xs(static_cast<size_t>(reg.right - reg.left));
    std::vector<int32_t> ys(static_cast<size_t>(reg.bottom - reg.top));
    for (int32_t x = reg.left; x < reg.right; ++x)
        xs[static_cast<size_t>(x - reg.left)] = static_cast<int32_t>(
            std::clamp<int64_t>(((2 * int64_t{x} + 1) * g.sw + 2 * int64_t{g.dw} - 1) / (2 * int64_t{g.dw}) - 1, 0,
                                g.sw - 1));
    for (int32_t y = reg.top; y < reg.bottom; ++y)
        ys[static_cast<size_t>(y - reg.top)] = static_cast<int32_t>(
            std::clamp<int64_t>(((2 * int64_t{y} + 1) * g.sh + 2 * int64_t{g.dh} - 1) / (2 * int64_t{g.dh}) - 1, 0,
                                g.sh - 1));
    // map to the source and ask for exactly that
    VeltraRect src{xs.front(), ys.front(), xs.back() + 1, ys.back() + 1};
    const int32_t bpp = g.bytesPerPixel;
    return WalkSourceTiles(source, src, kCode, bpp, [&](const SourceBlock& b) -> IVeltraError* {
        const size_t x0 = static_cast<size_t>(std::lower_bound(xs.begin(), xs.end(), b.covered.left) - xs.begin());
        const size_t x1 = static_cast<size_t>(std::lower_bound(xs.begin(), xs.end(), b.covered.right) - xs.begin());
        const size_t y0 = static_cast<size_t>(std::lower_bound(ys.begin(), ys.end(), b.covered.top) - ys.begin());
        const size_t y1 = static_cast<size_t>(std::lower_bound(ys.begin(), ys.end(), b.covered.bottom) - ys.begin());
        for (size_t yi = y0; yi < y1; ++yi) {
            unsigned char* dst = out.At(reg.left + static_cast<int32_t>(x0), reg.top + static_cast<int32_t>(yi), bpp);
            // a row whose source row does not change is a copy of the row above
            if (yi > y0 && ys[yi] == ys[yi - 1]) {
                std::memcpy(dst, dst - out.rowBytes, (x1 - x0) * static_cast<size_t>(bpp));
                continue;
            }
            const unsigned char* row = b.bits + static_cast<ptrdiff_t>(ys[yi] - b.covered.top) * b.rowBytes;
            for (size_t xi = x0; xi < x1; ++xi, dst += bpp)
                CPixelPtr::CopyOne(dst, row + static_cast<ptrdiff_t>(xs[xi] - b.covered.left) * bpp, bpp);
        }
        return nullptr;
    });
}

IVeltraError* CVeltraFilterScale::Resample(TileTarget& out, IVeltraDataSource* source, const Region& g)
{
    const VeltraRect& reg = out.region;
    const int32_t width = reg.right - reg.left;
    const Kernel hk = g.dw <= g.sw ? Kernel::kArea : (m_method == 1 ? Kernel::kLinear : Kernel::kCubic);
    const Kernel vk = g.dh <= g.sh ? Kernel::kArea : (m_method == 1 ? Kernel::kLinear : Kernel::kCubic);

    // the tile's own scratch: tiles of one filter may be made on several threads at once
    const brisant::ThreadScratch<ResampleScratch> scratch;

    // 1. horizontal setup: one weight record per output column
    std::vector<ColumnWeight>& columnWeights = scratch->columnWeights;
    columnWeights.assign(static_cast<size_t>(width), ColumnWeight{});
    int32_t lo = 0, hi = 0;
    if (hk == Kernel::kArea) {
        int64_t n = int64_t{reg.left} * g.A;
        for (int32_t x = 0; x < width; ++x) {
            const int64_t prev = n;
            n += g.A;
            ColumnWeight& w = columnWeights[static_cast<size_t>(x)];
            w.index = static_cast<int32_t>(prev / g.B);
            w.weights[0] = static_cast<int32_t>(g.B - prev % g.B);
            w.weights[1] = static_cast<int32_t>(n % g.B);
            w.weights[2] = static_cast<int32_t>((g.A - w.weights[0] - w.weights[1]) / g.B);
            hi = w.index + w.weights[2] + (w.weights[1] ? 1 : 0);
        }
    } else {
        int64_t n = (2 * int64_t{reg.left} + 1) * g.A - g.B;
        for (int32_t x = 0; x < width; ++x, n += 2 * g.A) {
            const int64_t i = FloorDiv(n, 2 * g.B);
            const int64_t f = n - i * 2 * g.B;
            ColumnWeight& w = columnWeights[static_cast<size_t>(x)];
            if (hk == Kernel::kLinear) {
                w.index = static_cast<int32_t>(i);
                w.weights[0] = static_cast<int32_t>(2 * g.B - f);
                w.weights[1] = static_cast<int32_t>(f);
                hi = static_cast<int32_t>(i + 1);
            } else {
                w.index = static_cast<int32_t>(i - 1);
                CubicWeights(static_cast<double>(n) / static_cast<double>(2 * g.B) - static_cast<double>(i), w.weights);
                hi = static_cast<int32_t>(i + 2);
            }
        }
    }
    lo = columnWeights.front().index;

    // 2. vertical start: counter, step and divisor of the output rows
    int64_t m, step, divisor;
    if (vk == Kernel::kArea) {
        m = int64_t{reg.top} * g.C;
        step = g.C;
        divisor = g.D;
    } else {
        m = (2 * int64_t{reg.top} + 1) * g.C - g.D;
        step = 2 * g.C;
        divisor = 2 * g.D;
    }

    // 3. scratch: the ring of horizontally resampled rows and one gathered source row
    const int32_t ringRows = static_cast<int32_t>((g.C + g.D - 1) / g.D) + 3;
    const size_t rowCells = static_cast<size_t>(width) * static_cast<size_t>(g.components);
    std::vector<uint16_t>& ring = scratch->ring;
    ring.assign(rowCells * static_cast<size_t>(ringRows), 0);
    std::vector<uint16_t*>& rows = scratch->rows;
    rows.assign(static_cast<size_t>(ringRows), nullptr);
    for (int32_t k = 0; k < ringRows; ++k)
        rows[static_cast<size_t>(k)] = ring.data() + rowCells * static_cast<size_t>(k);
    // the 32-bit area forms where the sums fit; their taps may read a few zero-weighted
    // pixels past the last one, so the gathered row has room for them
    const int64_t maxSample = g.bytesPerSample == 1 ? 255 : 65535;
    AreaTaps& areaTaps = scratch->areaTaps;
    areaTaps.width = 0;
    areaTaps.taps = 0;
    AreaRowFn areaRow = nullptr;
    if (hk == Kernel::kArea && AreaTaps::Fits(maxSample, g.A)) {
        areaTaps.Build(columnWeights, lo, g.components, g.A, g.B);
        areaRow = PickAreaRow(areaTaps, g.bytesPerSample, g.components, g.B);
    }
    const bool areaColumns = vk == Kernel::kArea && AreaTaps::Fits(maxSample, g.C);
    const AreaColumnsFn areaColumnsOf = areaColumns ? PickAreaColumns(g.bytesPerSample) : nullptr;
    const Divider32 divide32C(areaColumns ? static_cast<uint32_t>(g.C) : 1u);
    std::vector<uint32_t>& columnSums = scratch->columnSums;
    columnSums.assign(areaColumns ? rowCells : 0, 0);
    std::vector<unsigned char>& gathered = scratch->gathered;
    gathered.assign(static_cast<size_t>(hi - lo + 1 + areaTaps.taps) * static_cast<size_t>(g.bytesPerPixel) +
                        kShuffledSlack,
                    0);

    HorizontalFn horizontal;
    VerticalFn vertical;
    PickKernels(g.bytesPerSample, g.components, &horizontal, &vertical);
    const ExactDivider divA(static_cast<uint64_t>(g.A)), div2B(static_cast<uint64_t>(2 * g.B));
    const ExactDivider divC(static_cast<uint64_t>(g.C)), div2D(static_cast<uint64_t>(2 * g.D));

    // 4. the reader: period 1 replicates the edges; enough tiles for a row span and the rows a
    // reduction reads at once
    int32_t tileSize = 0;
    if (IVeltraError* e = source->GetTileSize(&tileSize))
        return VeltraWrap(kCode, e);
    const int32_t across = tileSize > 0 ? (hi - lo) / tileSize + 2 : 2;
    const int32_t capacity = std::max<int32_t>(static_cast<int32_t>(step / divisor) + 2, across * 2);
    TiledSourceReader reader(source, capacity, 1, 1);

    auto horizontalPass = [&](int64_t sourceRow, uint16_t* ring) -> IVeltraError* {
        if (IVeltraError* e = GatherRow(reader, static_cast<int32_t>(sourceRow), lo, hi, g.sw, g.bytesPerPixel,
                                        gathered.data()))
            return VeltraWrap(kCode, e);
        if (areaRow)
            areaRow(areaTaps, gathered.data(), ring);
        else
            horizontal(hk, columnWeights.data(), width, gathered.data(), lo, g.B, divA, div2B, ring);
        return nullptr;
    };

    // 5. prime the ring: ring row 1 holds source row r
    int64_t r = FloorDiv(m, divisor);
    int64_t ringTop = r - 1;
    for (int32_t k = 0; k < ringRows; ++k)
        if (IVeltraError* e = horizontalPass(ringTop + k, rows[static_cast<size_t>(k)]))
            return e;

    // 6. output rows
    for (int32_t y = reg.top; y < reg.bottom; ++y) {
        r = FloorDiv(m, divisor);
        const int64_t f = m - r * divisor;
        while (ringTop < r - 1) {
            std::rotate(rows.begin(), rows.begin() + 1, rows.end());
            if (IVeltraError* e = horizontalPass(ringTop + ringRows, rows.back()))
                return e;
            ++ringTop;
        }
        const int64_t next = m + step;
        int32_t weights[4] = {};
        if (vk == Kernel::kArea) {
            weights[0] = static_cast<int32_t>(g.D - f);
            weights[1] = static_cast<int32_t>(next - FloorDiv(next, g.D) * g.D);
            weights[2] = static_cast<int32_t>((g.C - weights[0] - weights[1]) / g.D);
        } else if (vk == Kernel::kLinear) {
            weights[0] = static_cast<int32_t>(2 * g.D - f);
            weights[1] = static_cast<int32_t>(f);
        } else {
            CubicWeights(static_cast<double>(f) / static_cast<double>(2 * g.D), weights);
        }
        void* target = out.At(reg.left, y, g.bytesPerPixel);
        if (areaColumnsOf)
            areaColumnsOf(rows.data(), weights, static_cast<int32_t>(rowCells), static_cast<uint32_t>(g.D), divide32C,
                          columnSums.data(), target);
        else
            vertical(vk, rows.data(), weights, width, g.D, divC, div2D, target);
        m = next;
    }
    return nullptr;
}
