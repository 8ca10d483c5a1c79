/*
 * Draws a grid of solid, dashed and dotted lines over a picture and otherwise passes its pixels
 * through. The setters store the colour, the spacing with its unit and subdivision count, and an
 * assumed picture size and resolution. Any change marks the filter changed and may announce the
 * whole picture as new data. ProcessTile turns the spacing into a pixel step and sub-step with
 * Steps and copies each source block into the output tile. While the filter is enabled, a Painter
 * then draws the vertical and then the horizontal family of lines, clipped to that block.
 */
#include "Caravel/Brisant/VeltraFilterGrid.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Where the lines go and how they are drawn into one covered block.
struct Painter {
    // Points at the block's top-left output pixel, so Set subtracts block.left and block.top
    // before applying rowBytes and bytesPerPixel.
    unsigned char* bits;  // output pixel (block.left, block.top)
    int32_t rowBytes;
    int32_t bytesPerPixel;
    VeltraRect block;
    // Holds up to three samples, either three bytes or three 16-bit values in native order; Set
    // copies only bytesPerPixel of them.
    unsigned char color[6];

    void Set(int32_t x, int32_t y) const
    {
        std::memcpy(bits + static_cast<ptrdiff_t>(y - block.top) * rowBytes +
                        static_cast<ptrdiff_t>(x - block.left) * bytesPerPixel,
                    color, static_cast<size_t>(bytesPerPixel));
    }

    // One family of lines across size; vertical lines when vertical, else horizontal.
    void Lines(bool vertical, int32_t size, int32_t step, int32_t sub) const
    {
        // positions in 64 bits: a step of a huge interval puts lines far outside the picture
        const int64_t lo = vertical ? block.left : block.top, hi = vertical ? block.right : block.bottom;
        const int32_t alo = vertical ? block.top : block.left, ahi = vertical ? block.bottom : block.right;
        // Or-ing with 1 makes the count odd; size 100 with step 10 gives n 11 and a centre index m
        // of 6.
        const int32_t n = (size / step) | 1;
        const int32_t m = n / 2 + 1;
        for (int32_t i = 0; i <= n; ++i) {
            // Line i lies at size/2 + step*(i-m). With the numbers above, p runs -10, 0, ..., 100,
            // and the centre line at 50 is the one where i == m; positions outside the block are
            // skipped.
            const int64_t p = size / 2 + int64_t{step} * (i - m);
            if (lo <= p && p < hi)
                for (int32_t a = alo; a < ahi; ++a)
                    if (i == m || (a & 2) != 0)  // the centre solid, the others dashed
                        vertical ? Set(static_cast<int32_t>(p), a) : Set(a, static_cast<int32_t>(p));
            // Subdivision lines lie k*step/sub past p, rounded to the nearest pixel: step 10 with
            // sub 2 gives p + (1 + 10)/2 = p + 5.
            for (int32_t k = 1; k < sub; ++k) {
                const int64_t q = p + (sub / 2 + int64_t{k} * step) / sub;
                if (lo <= q && q < hi)
                    for (int32_t a = alo; a < ahi; ++a)
                        if ((a & 1) == 0)  // dotted
                            vertical ? Set(static_cast<int32_t>(q), a) : Set(a, static_cast<int32_t>(q));
            }
        }
    }
};

}  // namespace

CVeltraFilterGrid::CVeltraFilterGrid(IVeltraManager* manager) : CVeltraFilterBase(manager, 1) {}

CVeltraFilterGrid::~CVeltraFilterGrid() = default;

// Marks the filter changed even when it sends nothing; the notification covers the whole source
// from (0, 0).
IVeltraError* CVeltraFilterGrid::NotifyAllPixels(bool notify)
{
    m_changed = true;
    if (!notify || !IsEnabled() || !HasSource())
        return nullptr;
    int32_t w = 0, h = 0;
    if (IVeltraError* e = m_sources[0]->GetSize(&w, &h))
        return VeltraWrap(kCode, e);
    VeltraRect all{0, 0, w, h};
    return VeltraWrap(kCode, VeltraSendDataNotification(this, kVeltraNotifyData, &all));
}

IVeltraError* CVeltraFilterGrid::SetGridColor(unsigned char c0, unsigned char c1, unsigned char c2, bool notify)
{
    // An unchanged value returns at once without marking the filter changed or notifying; the
    // other setters do the same.
    if (m_color[0] == c0 && m_color[1] == c1 && m_color[2] == c2)
        return nullptr;
    m_color[0] = c0;
    m_color[1] = c1;
    m_color[2] = c2;
    return NotifyAllPixels(notify);
}

IVeltraError* CVeltraFilterGrid::GetGridColor(unsigned char* c0, unsigned char* c1, unsigned char* c2) const
{
    *c0 = m_color[0];
    *c1 = m_color[1];
    *c2 = m_color[2];
    return nullptr;
}

IVeltraError* CVeltraFilterGrid::SetGridInterval(double interval, int32_t unit, int32_t subdivisions, bool notify)
{
    if (interval == m_interval && unit == m_unit && subdivisions == m_subdivisions)
        return nullptr;
    m_interval = interval;
    m_unit = unit;
    m_subdivisions = subdivisions;
    return NotifyAllPixels(notify);
}

IVeltraError* CVeltraFilterGrid::GetGridInterval(double* interval, int32_t* unit, int32_t* subdivisions) const
{
    *interval = m_interval;
    *unit = m_unit;
    *subdivisions = m_subdivisions;
    return nullptr;
}

IVeltraError* CVeltraFilterGrid::SetAssumedImageSize(int32_t width, int32_t height, double resolution, bool notify)
{
    if (width == m_assumedWidth && height == m_assumedHeight && resolution == m_assumedResolution)
        return nullptr;
    m_assumedWidth = width;
    m_assumedHeight = height;
    m_assumedResolution = resolution;
    return NotifyAllPixels(notify);
}

IVeltraError* CVeltraFilterGrid::GetAssumedImageSize(int32_t* width, int32_t* height, double* resolution) const
{
    *width = m_assumedWidth;
    *height = m_assumedHeight;
    *resolution = m_assumedResolution;
    return nullptr;
}

bool CVeltraFilterGrid::CheckGridInterval(double interval, int32_t unit, int32_t subdivisions)
{
    // Units 0 to 5 are exactly the cases that GetGridIntervalInPixels converts; SetGridInterval
    // stores its values without this check.
    return interval > 0 && unit >= 0 && unit <= 5 && subdivisions >= 1 && subdivisions <= 100;
}

int32_t CVeltraFilterGrid::GetGridIntervalInPixels(double r) const
{
    // Unit 0 is taken as pixels. Units 1 to 5 multiply by r and divide by a fixed factor, so unit
    // 3 with r 300 and interval 25.4 gives 300.
    double px = 0;
    switch (m_unit) {
    case 0: px = m_interval; break;
    case 1: px = r * m_interval; break;
    case 2: px = r * m_interval / 2.54; break;
    case 3: px = r * m_interval / 25.4; break;
    case 4: px = r * m_interval / 6.0; break;
    case 5: px = r * m_interval / 72.0; break;
    default: return 0;
    }
    // The negated test also rejects NaN; the cast then truncates toward zero.
    if (!(std::fabs(px) < 2147483647.0))
        return 0;
    return static_cast<int32_t>(px);
}

void CVeltraFilterGrid::Steps(int32_t width, int32_t* step, int32_t* sub) const
{
    // an assumed width never set means the picture itself
    const int64_t assumed = m_assumedWidth > 0 ? m_assumedWidth : (width > 0 ? width : 1);
    // Working in 64 bits keeps interval times width from overflowing: 50 pixels at an assumed
    // width of 1000 and a real width of 500 gives a step of 25.
    int64_t s = static_cast<int64_t>(GetGridIntervalInPixels(m_assumedResolution)) * width / assumed;
    if (s < 1)
        s = 1;
    // Doubling raises the step to at least 5 pixels: 1 becomes 8 and 3 becomes 6.
    while (s < 5)
        s *= 2;
    *step = static_cast<int32_t>(std::min<int64_t>(s, INT32_MAX / 4));
    // the largest count not above the stored one that leaves parts of 10 pixels
    // or more (what lowering it one by one reaches), at once: a huge stored count
    // would otherwise be walked down step by step for every tile
    *sub = std::clamp(m_subdivisions, 1, std::max(1, *step / 10));
}

IVeltraError* CVeltraFilterGrid::ProcessTile(IVeltraTile* tile, CProcessInfo* info)
{
    IVeltraDataSource** sources = nullptr;
    int32_t count = 0;
    SourcesFor(info, &sources, &count);
    TileTarget out(tile);
    if (!out.FindRegion())
        return nullptr;
    if (!sources || count < 1 || !sources[0])
        return NoSourceError(kCode, __LINE__);
    IVeltraDataSource* source = sources[0];

    // build: layout, colour, line spacing
    int32_t code = 0;
    if (IVeltraError* e = source->GetColorSpace(&code))
        return VeltraWrap(kCode, e);
    // Any other layout is an error rather than being passed through.
    if (code != 32 && code != 33)
        return IVeltraError::Add(nullptr, kCode, __LINE__, "Bad source data color space");
    const int32_t bytesPerPixel = IVeltraDataSource::GetBitsPerPixel(code) / 8;
    int32_t w = 0, h = 0;
    if (IVeltraError* e = GetFilteredSize(sources, count, &w, &h))
        return VeltraWrap(kCode, e);
    int32_t step = 1, sub = 1;
    // Both axes use the step found from the width, so the grid cells stay square.
    Steps(w, &step, &sub);
    Painter paint{};
    paint.bytesPerPixel = bytesPerPixel;
    // Code 33 widens each byte to 16 bits by multiplying by 257, so 255 becomes 65535 and 0 stays
    // 0.
    for (int k = 0; k < 3; ++k) {
        if (code == 32) {
            paint.color[k] = m_color[k];
        } else {
            const uint16_t v = static_cast<uint16_t>(m_color[k] * 257u);
            std::memcpy(paint.color + 2 * k, &v, 2);
        }
    }

    // generate: copy each covered block, then draw the lines that fall into it
    if (IVeltraError* e = out.Lock())
        return VeltraWrap(kCode, e);
    const bool draw = IsEnabled();
    // Each block is copied row by row to its own place in the output, and the lines then overwrite
    // that copy; a disabled filter only copies.
    IVeltraError* err = WalkSourceTiles(source, out.region, kCode, bytesPerPixel, [&](const SourceBlock& b) {
        const unsigned char* s = b.bits;
        unsigned char* d = out.At(b.covered.left, b.covered.top, bytesPerPixel);
        const size_t n = static_cast<size_t>(b.covered.right - b.covered.left) * bytesPerPixel;
        for (int32_t y = b.covered.top; y < b.covered.bottom; ++y, s += b.rowBytes, d += out.rowBytes)
            std::memcpy(d, s, n);
        if (draw) {
            paint.bits = out.At(b.covered.left, b.covered.top, bytesPerPixel);
            paint.rowBytes = out.rowBytes;
            paint.block = b.covered;
            paint.Lines(true, w, step, sub);
            paint.Lines(false, h, step, sub);
        }
        return static_cast<IVeltraError*>(nullptr);
    });
    // Finish runs even after a failed walk and is told which case it is in; its error is joined to
    // the walk's.
    if (IVeltraError* e = out.Finish(err == nullptr))
        err = IVeltraError::AddWorker(&err, kCode, __LINE__, e);
    return VeltraWrap(kCode, err);
}
