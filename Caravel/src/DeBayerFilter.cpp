/*
 * Converts a source whose pixels each hold one colour sample, with the colour set by the parity of
 * x and y, into pixels of three 16-bit values (red, green, blue) inside a crop window kept kBorder
 * pixels from the source edges. ProcessTile reads source rows through a TiledSourceReader into a
 * rolling block of five tone-mapped sample rows. It estimates green at every site of the middle
 * row into a rolling block of three green rows. OutputRow then fills in red and blue from colour
 * differences against that green. The size and colour space calls report the cropped size and the
 * output colour space, and FilterSize shrinks the crop window to each new source size.
 */
#include "Caravel/src/DeBayerFilter.h"

#include "Caravel/Brisant/TiledSourceReader.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr int32_t kCode = CDeBayerFilter::kCode;
// Margin kept between the crop window and each source edge (see GetFilteredSize and FilterSize).
constexpr int32_t kBorder = 6;
// Three uint16_t channels per output pixel.
constexpr int32_t kOutputBytesPerPixel = 6;

IVeltraError* BadColorSpace(int32_t line)
{
    return IVeltraError::Add(nullptr, kCode, line, "Bad source data color space");
}

int32_t Abs(int32_t v) { return v < 0 ? -v : v; }

// Rows y-1 .. y+3 of tone-mapped samples, columns from sx - 3; green rows y-1 .. y+1 from sx - 1.
struct Windows {
    int32_t* c[5];
    int32_t* g[3];
    int32_t sx;

    // sample at source (x, y + dy), dy in -1 .. 3 ... addressed relative to the output row
    int32_t C(int32_t x, int32_t dy) const { return c[dy + 1][x - sx + 3]; }
    // Green row index dy + 1 holds output row + dy; the column offset is 1 because the green block
    // starts one column left of sx.
    int32_t G(int32_t x, int32_t dy) const { return g[dy + 1][x - sx + 1]; }
    // Colour minus green: OutputRow averages this difference over neighbours, where it varies less
    // than the colour itself.
    int32_t D(int32_t x, int32_t dy) const { return C(x, dy) - G(x, dy); }
};

// Green at column x of the row held in the middle of a 5-row sample block (rows r-2 .. r+2).
int32_t GreenAt(int32_t* const rows[5], int32_t i, int32_t x, int32_t y, int32_t noise, int32_t num,
                int32_t den)
{
    // C(dx, dy) is the sample dx columns and dy rows away from the site at index i of the middle
    // row.
    auto C = [&](int32_t dx, int32_t dy) { return rows[2 + dy][i + dx]; };
    // A site with x + y odd already holds green, so its sample is returned as it is.
    if (((x + y) & 1) != 0)
        return C(0, 0);
    // gV and gH each average three same-colour differences, vertical and horizontal; a large value
    // means an edge crossing that direction.
    const int32_t gV = (Abs(C(0, -1) - C(0, 1)) + Abs(C(-1, -2) - C(-1, 0)) + Abs(C(-1, 0) - C(-1, 2))) / 3;
    const int32_t gH = (Abs(C(-1, 0) - C(1, 0)) + Abs(C(-2, -1) - C(0, -1)) + Abs(C(0, -1) - C(2, -1))) / 3;
    const int32_t d = gV - gH;
    // The threshold grows with the local gradients by num/den plus the noise offset, so small
    // differences in flat areas blend the two estimates instead of picking one.
    const int32_t t = ((gV + gH) * num) / den + noise;
    // Each estimate averages the two green neighbours and adds a quarter of the second difference
    // of the site's own colour two pixels away.
    const int32_t gv = (C(0, -1) + C(0, 1)) / 2 + (2 * C(0, 0) - C(0, -2) - C(0, 2)) / 4;
    const int32_t gh = (C(-1, 0) + C(1, 0)) / 2 + (2 * C(0, 0) - C(-2, 0) - C(2, 0)) / 4;
    // A vertical gradient at least t above the horizontal one uses only the horizontal estimate;
    // with t zero or negative, one of the two tests always holds, so the division below never sees
    // t = 0.
    if (d >= t)
        return gh;
    if (d <= -t)
        return gv;
    // Between the thresholds the estimates blend linearly: t = 40 and d = 20 give w = 0.25, so the
    // result is 0.25 * gv + 0.75 * gh.
    const double w = (static_cast<double>(d) / t) * 0.5;
    return static_cast<int32_t>(gv * (0.5 - w) + gh * (0.5 + w));
}

uint16_t ToOutput(int32_t v)
{
    // Clamps to the tone range, then drops the two lowest bits for the output value.
    v = std::clamp<int32_t>(v, 0, static_cast<int32_t>(CRawFilterBase::kToneMax));
    return static_cast<uint16_t>(v >> 2);
}

void OutputRow(const Windows& w, int32_t y, int32_t n, unsigned char* out)
{
    for (int32_t x = w.sx; x < w.sx + n; ++x, out += kOutputBytesPerPixel) {
        const int32_t g = w.G(x, 0);
        int32_t red, blue;
        const bool xOdd = (x & 1) != 0, yOdd = (y & 1) != 0;
        if (xOdd != yOdd) {  // a green site
            // At a green site, red and blue come from the colour differences of the neighbours on
            // each axis; on odd rows the horizontal neighbours are red, on even rows they are
            // blue.
            const int32_t across = (w.D(x - 1, 0) + w.D(x + 1, 0)) / 2;
            const int32_t down = (w.D(x, -1) + w.D(x, 1)) / 2;
            red = g + (yOdd ? across : down);
            blue = g + (yOdd ? down : across);
        } else {
            // At a red or blue site the other colour lies on the four diagonals; the site's own
            // sample is red on odd rows and blue on even rows.
            const int32_t diagonal = (w.D(x - 1, -1) + w.D(x + 1, -1) + w.D(x - 1, 1) + w.D(x + 1, 1)) / 4;
            red = yOdd ? w.C(x, 0) : g + diagonal;
            blue = yOdd ? g + diagonal : w.C(x, 0);
        }
        const uint16_t rgb[3] = {ToOutput(red), ToOutput(g), ToOutput(blue)};
        // memcpy writes the three values without needing an aligned destination.
        std::memcpy(out, rgb, sizeof rgb);
    }
}

// Tone-mapped samples of source row y, columns x0 .. x0 + count - 1, read right to left in runs
// that stay inside one source tile. Samples above 12 bits are limited to the table's last entry.
IVeltraError* ReadSampleRow(TiledSourceReader& reader, int32_t x0, int32_t count, int32_t y, int32_t* dest)
{
    const uint32_t* table = CRawFilterBase::ToneTable();
    // Starts at the rightmost column still missing; from there the pixel pointer walks left inside
    // the current tile.
    int32_t xr = x0 + count - 1;
    while (xr >= x0) {
        if (IVeltraError* e = reader.MoveTo(xr, y))
            return e;
        // A folded coordinate is read one sample at a time; otherwise the run reaches the tile's
        // left edge or x0, whichever is nearer (FreeLeft 9 with 20 columns left gives a run of
        // 10).
        const int32_t run = reader.FoldedX() ? 1 : std::min(reader.FreeLeft() + 1, xr - x0 + 1);
        const unsigned char* p = reader.Pixel();
        // Samples are two bytes each and are copied through memcpy, since p need not be aligned.
        for (int32_t k = 0; k < run; ++k, p -= 2) {
            uint16_t v;
            std::memcpy(&v, p, 2);
            dest[xr - k - x0] = static_cast<int32_t>(table[std::min<uint16_t>(v, CRawFilterBase::kToneEntries - 1)]);
        }
        xr -= run;
    }
    return nullptr;
}

}  // namespace

void CDeBayerFilter::RollingRows::Reset(int32_t r, int32_t w)
{
    rows = r;
    width = w;
    // Zeroed, so rows not read yet hold zeros rather than stale values.
    values.assign(static_cast<size_t>(r) * w, 0);
}

void CDeBayerFilter::RollingRows::Roll()
{
    // Moves the first row's storage to the end: every row shifts up by one, and the last row is
    // then overwritten by the next read.
    std::rotate(values.begin(), values.begin() + width, values.end());
}

CDeBayerFilter::CDeBayerFilter(IVeltraManager* manager) : CRawFilterBase(manager)
{
    // The default window is 2000 by 1312 pixels, offset by kBorder on both axes.
    m_cropLeft = kBorder;
    m_cropTop = kBorder;
    m_cropRight = 2006;
    m_cropBottom = 1318;
}

CDeBayerFilter::~CDeBayerFilter() = default;

bool CDeBayerFilter::WindowFits(int32_t width, int32_t height) const
{
    // True only when the window is non-empty and lies wholly inside width by height.
    return 0 <= m_cropLeft && m_cropLeft < m_cropRight && m_cropRight <= width && 0 <= m_cropTop &&
           m_cropTop < m_cropBottom && m_cropBottom <= height;
}

IVeltraError* CDeBayerFilter::GetFilteredSize(IVeltraDataSource** sources, int32_t count, int32_t* width,
                                              int32_t* height)
{
    IVeltraDataSource** list = nullptr;
    int32_t n = 0;
    SourcesOrOwn(sources, count, &list, &n);
    if (!list || n < 1 || !list[0])
        return NoSourceError(kCode, __LINE__);
    int32_t w = 0, h = 0;
    if (IVeltraError* e = list[0]->GetSize(&w, &h))
        return VeltraWrap(kCode, e);
    // Example: a 2012 by 1324 source with the default window gives min(2000, 2000) by min(1312,
    // 1312).
    if (WindowFits(w, h)) {
        *width = std::min(w - 2 * kBorder, m_cropRight - m_cropLeft);
        *height = std::min(h - 2 * kBorder, m_cropBottom - m_cropTop);
    } else {
        *width = w;
        *height = h;
    }
    return nullptr;
}

IVeltraError* CDeBayerFilter::GetFilteredColorSpace(IVeltraDataSource** sources, int32_t count,
                                                    int32_t* colorSpace)
{
    IVeltraDataSource** list = nullptr;
    int32_t n = 0;
    SourcesOrOwn(sources, count, &list, &n);
    if (!list || n < 1 || !list[0])
        return NoSourceError(kCode, __LINE__);
    int32_t code = 0;
    if (IVeltraError* e = list[0]->GetColorSpace(&code))
        return VeltraWrap(kCode, e);
    // Only the mosaic input colour space is accepted.
    if (code != kInputColorSpace)
        return BadColorSpace(__LINE__);
    *colorSpace = kOutputColorSpace;
    return nullptr;
}

IVeltraError* CDeBayerFilter::FilterSize(IVeltraDataSource* source, IVeltraDataDestination::ChangeSize* change)
{
    if (!change)
        return IVeltraError::Add(nullptr, kCode, __LINE__, 0, kVeltraBadArgument);
    if (IsEnabled() && WindowFits(change->oldWidth, change->oldHeight)) {
        // the window only shrinks: a later larger source keeps the smaller window
        const int32_t oldWidth = m_cropRight - m_cropLeft, oldHeight = m_cropBottom - m_cropTop;
        // The old size passed on is the window's, so later filters see the cropped size change.
        change->oldWidth = oldWidth;
        change->oldHeight = oldHeight;
        // The right and bottom edges stay kBorder inside the new size and the window keeps those
        // edges: window 6..2006 with a new width of 1500 gives right 1494, width min(1488, 2000) =
        // 1488 and left 6.
        m_cropRight = std::min(m_cropRight, change->newWidth - kBorder);
        m_cropBottom = std::min(m_cropBottom, change->newHeight - kBorder);
        change->newWidth = std::min(change->newWidth - 2 * kBorder, oldWidth);
        change->newHeight = std::min(change->newHeight - 2 * kBorder, oldHeight);
        m_cropLeft = m_cropRight - change->newWidth;
        m_cropTop = m_cropBottom - change->newHeight;
    }
    return CRawFilterBase::FilterSize(source, change);
}

IVeltraError* CDeBayerFilter::FilterColorSpace(IVeltraDataSource* source,
                                               IVeltraDataDestination::ChangeColorSpace* change)
{
    // When enabled, the input colour space is replaced by the output one on both sides of the
    // change.
    if (change && IsEnabled()) {
        if (change->oldColorSpace == kInputColorSpace)
            change->oldColorSpace = kOutputColorSpace;
        if (change->newColorSpace == kInputColorSpace)
            change->newColorSpace = kOutputColorSpace;
    }
    return CRawFilterBase::FilterColorSpace(source, change);
}

IVeltraError* CDeBayerFilter::ProcessTile(IVeltraTile* tile, CProcessInfo* info)
{
    IVeltraDataSource** sources = nullptr;
    int32_t count = 0;
    SourcesFor(info, &sources, &count);
    TileTarget out(tile);
    // A tile with no region to fill succeeds without work.
    if (!out.FindRegion())
        return nullptr;
    if (!sources || count < 1 || !sources[0])
        return NoSourceError(kCode, __LINE__);
    IVeltraDataSource* source = sources[0];
    const int32_t n = out.region.right - out.region.left;

    // Sample rows carry three extra columns on each side for GreenAt's reach of two around green
    // columns sx - 1 .. sx + n; green rows carry one on each side for OutputRow's neighbour
    // differences.
    m_samples.Reset(5, n + 6);
    m_green.Reset(3, n + 2);
    int32_t code = 0;
    if (IVeltraError* e = source->GetColorSpace(&code))
        return VeltraWrap(kCode, e);
    if (code != kInputColorSpace)
        return BadColorSpace(__LINE__);
    if (IVeltraError* e = out.Lock())
        return VeltraWrap(kCode, e);

    // With a valid window, output (0, 0) maps to the window's top-left source pixel; otherwise
    // output coordinates are source coordinates.
    const bool originSet = 0 <= m_cropLeft && m_cropLeft < m_cropRight && 0 <= m_cropTop && m_cropTop < m_cropBottom;
    const int32_t sx = out.region.left + (originSet ? m_cropLeft : 0);
    int32_t sy = out.region.top + (originSet ? m_cropTop : 0);

    // period 2 keeps the colour pattern where coordinates fold back inside the source
    TiledSourceReader reader(source, 2, 2, 2);
    IVeltraError* err = VeltraWrap(kCode, reader.MoveTo(sx, sy));
    // Each step reads source row y + 3 into the last sample row, then computes green for row y + 1
    // from rows y - 1 .. y + 3 into the last green row.
    auto step = [&](int32_t y) -> IVeltraError* {
        m_samples.Roll();
        if (IVeltraError* e = ReadSampleRow(reader, sx - 3, n + 6, y + 3, m_samples.Row(4)))
            return VeltraWrap(kCode, e);
        m_green.Roll();
        int32_t* rows[5] = {m_samples.Row(0), m_samples.Row(1), m_samples.Row(2), m_samples.Row(3),
                            m_samples.Row(4)};
        int32_t* green = m_green.Row(2);
        // m_noiseFactor is in 256ths of the largest tone value.
        const int32_t noise = static_cast<int32_t>((ToneTable()[kToneEntries - 1] * m_noiseFactor) / 256);
        for (int32_t i = 0; i < n + 2; ++i)
            green[i] = GreenAt(rows, i + 2, sx - 1 + i, y + 1, noise, m_thresholdNumerator, m_thresholdDenominator);
        return nullptr;
    };
    // Six warm-up steps read rows sy - 3 .. sy + 2 and compute green rows sy - 1 and sy from full
    // windows, so after the first output step every window row is valid.
    for (int32_t y = sy - 6; y < sy && !err; ++y)
        err = step(y);
    for (int32_t row = out.region.top; row < out.region.bottom && !err; ++row, ++sy) {
        err = step(sy);
        if (err)
            break;
        Windows w{{m_samples.Row(0), m_samples.Row(1), m_samples.Row(2), m_samples.Row(3), m_samples.Row(4)},
                  {m_green.Row(0), m_green.Row(1), m_green.Row(2)},
                  sx};
        // After step(sy), sample row 0 holds source row sy - 1 and green row 1 holds row sy,
        // matching the offsets Windows uses.
        OutputRow(w, sy, n, out.At(out.region.left, row, kOutputBytesPerPixel));
    }
    // The reader is released before Finish, which is told whether every row succeeded; an error
    // from Finish is chained onto any earlier one.
    reader.Release();
    if (IVeltraError* e = out.Finish(err == nullptr))
        err = IVeltraError::AddWorker(&err, kCode, __LINE__, e);
    return err;
}
