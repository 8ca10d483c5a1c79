/*
 * Passes one source through unchanged while counting its pixel values into per-plane histogram
 * bins as its tiles are locked. Bound attaches the single data source through GetSource, and
 * Forward then passes property and tile calls to that source. Each LockTile hands the locked
 * pixels to DoHistogram. DoHistogram sizes one flag per tile of the counted rectangle through
 * Initialize, then counts each tile once. SpendTime and ForceCompletion lock the uncounted tiles
 * themselves, and GetHistogram reads the bins folded to fewer bits. BeginProcess, ExecuteProcess
 * and EndProcess copy the source into an image one tile at a time, counting along the way.
 */
#include "Caravel/Brisant/VeltraFilterHistogram.h"

#include <algorithm>
#include <cstring>
#include <ctime>

namespace {

// Milliseconds of a monotonic clock, wrapping at 32 bits; budgets use unsigned differences.
uint32_t TickCount()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // The value is seconds times 1000 plus nanoseconds divided by a million, cut to 32 bits; the
    // unsigned difference SpendTime takes still holds across the wrap.
    return static_cast<uint32_t>(static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u);
}

// Planes and bits per sample of the codes the filter counts: the 8-bit hue code and bit
// pictures are not counted.
bool CountedLayout(int32_t code, int32_t* planes, int32_t* bits)
{
    if (code == 39)
        return false;
    // Samples of fewer than 8 bits are not counted; Count treats 16-bit samples as wide.
    return IVeltraDataSource::GetSampleLayout(code, planes, bits) && *bits >= 8;
}

inline uint32_t Sample(const unsigned char* p, bool wide, int32_t k)
{
    if (!wide)
        return p[k];
    // memcpy reads the 16-bit sample without needing an aligned pointer, in native byte order.
    uint16_t v;
    std::memcpy(&v, p + 2 * k, 2);
    return v;
}

}  // namespace

// Each of the kPlanes planes gets kBins counters, with plane 0 first and all counters starting at
// 0.
CVeltraFilterHistogram::CVeltraFilterHistogram(IVeltraManager* manager)
    : CVeltraFilterBase(manager, 1), m_bins(static_cast<size_t>(kPlanes) * kBins, 0)
{
}

CVeltraFilterHistogram::~CVeltraFilterHistogram()
{
    // A process run that was never ended still holds its grid, so the grid is destroyed here.
    if (m_runGrid)
        m_runGrid->Destroy();
}

// ---- binding

void CVeltraFilterHistogram::Forget()
{
    // Only the binding is dropped. The next GetSource finds no source, clears the tile flags and
    // the cached layout, and so counting restarts.
    m_source = nullptr;
}

IVeltraError* CVeltraFilterHistogram::GetSource()
{
    if (m_source)
        return nullptr;
    // This is reached only while unbound. Setting m_tileColumns to 1 keeps CalculateTile's divisor
    // non-zero until Initialize sets the real count.
    m_flags.clear();
    m_tileColumns = 1;
    m_tileSize = m_colorSpace = m_nativeBits = m_width = m_height = m_firstColumn = m_firstRow = 0;
    // A source is bound only when exactly one is attached; otherwise m_source stays null and Bound
    // reports kVeltraNoSource.
    if (VeltraGetDataSourceCount(this) != 1)
        return nullptr;
    m_source = VeltraGetDataSource(this, 0);
    return nullptr;
}

IVeltraError* CVeltraFilterHistogram::Bound()
{
    if (IVeltraError* e = GetSource())
        return VeltraWrap(kCode, e);
    if (!m_source)
        return IVeltraError::Add(nullptr, kCode, __LINE__, 0, kVeltraNoSource);
    return nullptr;
}

namespace {

// A call passed on to the source: what Bound() found wrong first, so a filter
// without a source says so instead of calling; else the source's answer, its
// error wrapped with the forwarding method's line. `call` reads the source only
// when it runs, after Bound() has bound it.
template <typename Call>
IVeltraError* Forward(IVeltraError* unbound, Call call, int32_t line = __builtin_LINE())
{
    // An error from Bound is returned as it is, without wrapping, and the source is not called.
    if (unbound)
        return unbound;
    return VeltraWrap(CVeltraFilterHistogram::kCode, call(), line);
}

}  // namespace

IVeltraError* CVeltraFilterHistogram::GetWidth(int32_t* width)
{
    return Forward(Bound(), [&] { return m_source->GetWidth(width); });
}
IVeltraError* CVeltraFilterHistogram::GetHeight(int32_t* height)
{
    return Forward(Bound(), [&] { return m_source->GetHeight(height); });
}
IVeltraError* CVeltraFilterHistogram::GetColorSpace(int32_t* colorSpace)
{
    return Forward(Bound(), [&] { return m_source->GetColorSpace(colorSpace); });
}
IVeltraError* CVeltraFilterHistogram::GetResolution(double* resolution)
{
    return Forward(Bound(), [&] { return m_source->GetResolution(resolution); });
}
IVeltraError* CVeltraFilterHistogram::GetFlip(bool* flip)
{
    return Forward(Bound(), [&] { return m_source->GetFlip(flip); });
}
IVeltraError* CVeltraFilterHistogram::GetRotation(double* rotation)
{
    return Forward(Bound(), [&] { return m_source->GetRotation(rotation); });
}
IVeltraError* CVeltraFilterHistogram::GetTileSize(int32_t* tileSize)
{
    return Forward(Bound(), [&] { return m_source->GetTileSize(tileSize); });
}
IVeltraError* CVeltraFilterHistogram::GetPalette(VeltraPalette* palette)
{
    return Forward(Bound(), [&] { return m_source->GetPalette(palette); });
}
IVeltraError* CVeltraFilterHistogram::TileExists(bool* exists, const IVeltraTileID& id)
{
    return Forward(Bound(), [&] { return m_source->TileExists(exists, id); });
}
IVeltraError* CVeltraFilterHistogram::TileExists(bool* exists, int32_t column, int32_t row)
{
    return Forward(Bound(), [&] { return m_source->TileExists(exists, column, row); });
}
IVeltraError* CVeltraFilterHistogram::GetTile(IVeltraTile** tile, const IVeltraTileID& id)
{
    return Forward(Bound(), [&] { return m_source->GetTile(tile, id); });
}
IVeltraError* CVeltraFilterHistogram::GetTile(IVeltraTile** tile, int32_t column, int32_t row)
{
    return Forward(Bound(), [&] { return m_source->GetTile(tile, column, row); });
}
IVeltraError* CVeltraFilterHistogram::UnlockTile(const IVeltraTileGrid& grid, int32_t column, int32_t row)
{
    return Forward(Bound(), [&] { return m_source->UnlockTile(grid, column, row); });
}
IVeltraError* CVeltraFilterHistogram::UnlockTile(const IVeltraTileID& id)
{
    return Forward(Bound(), [&] { return m_source->UnlockTile(id); });
}
IVeltraError* CVeltraFilterHistogram::UnlockTile(int32_t column, int32_t row)
{
    return Forward(Bound(), [&] { return m_source->UnlockTile(column, row); });
}
IVeltraError* CVeltraFilterHistogram::MapRect(IVeltraTileGrid** grid, const VeltraRect& rect)
{
    return Forward(Bound(), [&] { return m_source->MapRect(grid, rect); });
}

#undef FORWARD

// ---- locking counts

IVeltraError* CVeltraFilterHistogram::LockTile(void** bits, int32_t column, int32_t row, VeltraBitmapHeader** header)
{
    if (IVeltraError* e = Bound())
        return e;
    IVeltraTile* tile = nullptr;
    // The tile is fetched before locking to learn its rectangle, which places the pixels for
    // DoHistogram.
    if (IVeltraError* e = m_source->GetTile(&tile, column, row))
        return VeltraWrap(kCode, e);
    int32_t rowBytes = 0;
    if (IVeltraError* e = m_source->GetRowBytes(&rowBytes))
        return VeltraWrap(kCode, e);
    // From here on the source holds a lock; on success it is left for the caller to release
    // through UnlockTile.
    if (IVeltraError* e = m_source->LockTile(bits, column, row, header))
        return VeltraWrap(kCode, e);
    VeltraRect r;
    tile->GetRect(&r);
    if (IVeltraError* e = DoHistogram(*bits, r, rowBytes)) {
        // the caller gets no lock to release
        if (IVeltraError* u = m_source->UnlockTile(column, row))
            u->Release();
        return VeltraWrap(kCode, e);
    }
    return nullptr;
}

IVeltraError* CVeltraFilterHistogram::LockTile(void** bits, const IVeltraTileID& id, VeltraBitmapHeader** header)
{
    if (IVeltraError* e = Bound())
        return e;
    IVeltraTile* tile = nullptr;
    if (IVeltraError* e = m_source->GetTile(&tile, id))
        return VeltraWrap(kCode, e);
    int32_t rowBytes = 0;
    if (IVeltraError* e = m_source->GetRowBytes(&rowBytes))
        return VeltraWrap(kCode, e);
    if (IVeltraError* e = m_source->LockTile(bits, id, header))
        return VeltraWrap(kCode, e);
    VeltraRect r;
    tile->GetRect(&r);
    if (IVeltraError* e = DoHistogram(*bits, r, rowBytes)) {
        if (IVeltraError* u = m_source->UnlockTile(id))
            u->Release();
        return VeltraWrap(kCode, e);
    }
    return nullptr;
}

IVeltraError* CVeltraFilterHistogram::LockTile(void** bits, VeltraRect* tileRect, VeltraRect* coveredRect,
                                               int32_t* rowBytes, const IVeltraTileGrid& grid, int32_t column,
                                               int32_t row, VeltraBitmapHeader** header)
{
    if (IVeltraError* e = Bound())
        return e;
    VeltraRect tr, cr;
    int32_t rb = 0;
    // This form learns the tile rectangle from the source's lock itself and copies out only the
    // outputs the caller asked for.
    if (IVeltraError* e = m_source->LockTile(bits, &tr, &cr, &rb, grid, column, row, header))
        return VeltraWrap(kCode, e);
    if (tileRect)
        *tileRect = tr;
    if (coveredRect)
        *coveredRect = cr;
    if (rowBytes)
        *rowBytes = rb;
    // The whole tile rectangle is passed; DoHistogram clips it to the counted rectangle itself.
    if (IVeltraError* e = DoHistogram(*bits, tr, rb)) {
        if (IVeltraError* u = m_source->UnlockTile(grid, column, row))
            u->Release();
        return VeltraWrap(kCode, e);
    }
    return nullptr;
}

IVeltraError* CVeltraFilterHistogram::DoHistogram(void* pixels, const VeltraRect& tileRect, int32_t rowLength)
{
    // 1, 2.
    if (!IsEnabled())
        return nullptr;
    // The first count after a reset sizes the flags; if Initialize fails, the error goes back to
    // the locking caller.
    if (m_flags.empty())
        if (IVeltraError* e = Initialize())
            return VeltraWrap(kCode, e);
    if (m_tileSize <= 0 || m_flags.empty())
        return nullptr;
    // 3. which tile, and whether it still counts
    const int32_t column = tileRect.left / m_tileSize - m_firstColumn;
    const int32_t row = tileRect.top / m_tileSize - m_firstRow;
    if (column < 0 || column >= m_tileColumns || row < 0)
        return nullptr;
    const uint64_t index = static_cast<uint64_t>(column) + static_cast<uint64_t>(row) * m_tileColumns;
    // Rows past the end also stop here, because their index goes beyond the flags; a tile already
    // counted is skipped.
    if (index >= m_flags.size() || m_flags[index])
        return nullptr;
    // 4, 5.
    m_flags[index] = 1;
    // Only the part inside the counted rectangle is counted, so a crop cuts tiles at its edges.
    const VeltraRect area{std::max(tileRect.left, m_counted.left), std::max(tileRect.top, m_counted.top),
                          std::min(tileRect.right, m_counted.right), std::min(tileRect.bottom, m_counted.bottom)};
    if (area.right > area.left && area.bottom > area.top) {
        // Bytes per pixel are rounded up from bits, and first points at the area's top-left pixel
        // inside the tile.
        const int32_t bpp = (IVeltraDataSource::GetBitsPerPixel(m_colorSpace) + 7) / 8;
        const auto* first = static_cast<const unsigned char*>(pixels) +
                            static_cast<ptrdiff_t>(area.left - tileRect.left) * bpp +
                            static_cast<ptrdiff_t>(area.top - tileRect.top) * rowLength;
        Count(first, area, rowLength);
    }
    // 6, 7. tell who is waiting
    const bool complete = IsComplete();
    if (IVeltraError* e = NotifyWatchers(complete ? kCode + 1 : kCode, nullptr))
        return VeltraWrap(kCode, e);
    return VeltraWrap(kCode, VeltraSendDataNotification(this, complete ? kComplete : kIncomplete, this));
}

void CVeltraFilterHistogram::Count(const unsigned char* first, const VeltraRect& area, int32_t rowLength)
{
    int32_t planes = 0, bits = 0;
    if (!CountedLayout(m_colorSpace, &planes, &bits))
        return;
    const bool wide = bits == 16;
    // a mean of lightness and two colour axes means nothing: plane 0 stays empty for them
    const bool combined = m_colorSpace != 35 && m_colorSpace != 36 && m_colorSpace != 37;
    uint32_t* bins = m_bins.data();
    const int32_t bpp = planes * (wide ? 2 : 1);
    for (int32_t y = area.top; y < area.bottom; ++y, first += rowLength) {
        const unsigned char* p = first;
        for (int32_t x = area.left; x < area.right; ++x, p += bpp) {
            // A single plane goes straight into plane 0's bins.
            if (planes == 1) {
                ++bins[Sample(p, wide, 0)];
                continue;
            }
            uint32_t sum = 0;
            // Sample k goes into plane k + 1. For three samples 10, 20 and 30, plane 0 then gets
            // their mean, 20.
            for (int32_t k = 0; k < planes; ++k) {
                const uint32_t v = Sample(p, wide, k);
                sum += v;
                ++bins[static_cast<size_t>(k + 1) * kBins + v];
            }
            if (combined)
                ++bins[sum / static_cast<uint32_t>(planes)];
        }
    }
}

IVeltraError* CVeltraFilterHistogram::Initialize()
{
    // Zeroing first means that any re-initialisation, such as after a crop change, discards
    // earlier counts.
    std::fill(m_bins.begin(), m_bins.end(), 0u);
    if (IVeltraError* e = Bound())
        return e;
    if (IVeltraError* e = m_source->GetSize(&m_width, &m_height))
        return VeltraWrap(kCode, e);
    if (IVeltraError* e = m_source->GetTileSize(&m_tileSize))
        return VeltraWrap(kCode, e);
    if (IVeltraError* e = m_source->GetColorSpace(&m_colorSpace))
        return VeltraWrap(kCode, e);
    // m_nativeBits is set only for a counted layout.
    if (int32_t planes = 0, bits = 0; CountedLayout(m_colorSpace, &planes, &bits))
        m_nativeBits = bits;
    // Tile positions are found by dividing by the tile size, so a size of zero or less is refused
    // as bad state.
    if (m_tileSize <= 0)
        return IVeltraError::Add(nullptr, kCode, __LINE__, 0, kVeltraBadState);
    // the counted rectangle: the crop put in order and inside the picture
    if (m_crop.left == 0 && m_crop.top == 0 && m_crop.right == 0 && m_crop.bottom == 0) {
        m_counted = VeltraRect{0, 0, m_width, m_height};
    } else {
        VeltraRect c = m_crop;
        // Reversed edges are swapped and each edge is then clamped into the picture. A crop of
        // (-10, 50, 300, 20) in a 200 by 100 picture becomes (0, 20, 200, 50).
        if (c.right < c.left)
            std::swap(c.left, c.right);
        if (c.bottom < c.top)
            std::swap(c.top, c.bottom);
        m_counted = VeltraRect{std::clamp(c.left, 0, m_width), std::clamp(c.top, 0, m_height),
                               std::clamp(c.right, 0, m_width), std::clamp(c.bottom, 0, m_height)};
    }
    const int32_t t = m_tileSize;
    m_firstColumn = m_counted.left / t;
    m_firstRow = m_counted.top / t;
    // End columns and rows round up, so a partly covered tile is counted: tiles of 256 over x
    // 100..600 give first 0, end 3 and three columns.
    const int32_t endColumn = (m_counted.right + t - 1) / t, endRow = (m_counted.bottom + t - 1) / t;
    m_tileColumns = endColumn - m_firstColumn;
    // There is one flag per covered tile, stored row after row.
    m_flags.assign(static_cast<size_t>(std::max(0, m_tileColumns)) * static_cast<size_t>(std::max(0, endRow - m_firstRow)),
                   0);
    return nullptr;
}

// ---- counting on request

bool CVeltraFilterHistogram::IsComplete() const
{
    // Returns false with no bound source or before Initialize has made any flags.
    return m_source && !m_flags.empty() && std::all_of(m_flags.begin(), m_flags.end(), [](uint8_t f) { return f; });
}

IVeltraError* CVeltraFilterHistogram::SetCrop(const VeltraRect& crop)
{
    if (IVeltraError* e = GetSource())
        return VeltraWrap(kCode, e);
    // An equal crop keeps the counts. A new one clears the flags, so the next count re-initialises
    // and zeroes the bins.
    if (crop.left == m_crop.left && crop.top == m_crop.top && crop.right == m_crop.right &&
        crop.bottom == m_crop.bottom)
        return nullptr;
    m_crop = crop;
    m_flags.clear();
    m_tileColumns = 1;
    return nullptr;
}

IVeltraError* CVeltraFilterHistogram::CalculateTile(uint32_t index)
{
    // The index runs row-major over the flags: with 3 columns, index 7 is row 2, column 1, before
    // the first covered tile is added.
    const int32_t row = static_cast<int32_t>(index / static_cast<uint32_t>(m_tileColumns));
    const int32_t column = static_cast<int32_t>(index % static_cast<uint32_t>(m_tileColumns));
    void* bits = nullptr;
    // Locking counts the tile through DoHistogram, and the lock is released straight afterwards.
    if (IVeltraError* e = LockTile(&bits, m_firstColumn + column, m_firstRow + row, nullptr))
        return VeltraWrap(kCode, e);
    return VeltraWrap(kCode, UnlockTile(m_firstColumn + column, m_firstRow + row));
}

IVeltraError* CVeltraFilterHistogram::SpendTime(uint32_t milliseconds)
{
    if (IVeltraError* e = Bound())
        return e;
    // The start time is taken before Initialize, so its time counts against the budget. The budget
    // is checked before each tile, so 0 milliseconds counts none.
    const uint32_t start = TickCount();
    if (m_flags.empty())
        if (IVeltraError* e = Initialize())
            return VeltraWrap(kCode, e);
    for (;;) {
        if (TickCount() - start >= milliseconds)
            return nullptr;
        // Each pass searches from the start for the first tile still uncounted.
        auto it = std::find(m_flags.begin(), m_flags.end(), uint8_t{0});
        if (it == m_flags.end())
            return nullptr;
        if (IVeltraError* e = CalculateTile(static_cast<uint32_t>(it - m_flags.begin())))
            return VeltraWrap(kCode, e);
    }
}

IVeltraError* CVeltraFilterHistogram::ForceCompletion()
{
    if (IVeltraError* e = Bound())
        return e;
    if (m_flags.empty())
        if (IVeltraError* e = Initialize())
            return VeltraWrap(kCode, e);
    // Walks from the last tile to the first, counting each one not yet flagged; the first failure
    // stops the walk.
    for (size_t i = m_flags.size(); i-- > 0;)
        if (!m_flags[i])
            if (IVeltraError* e = CalculateTile(static_cast<uint32_t>(i)))
                return VeltraWrap(kCode, e);
    return nullptr;
}

int32_t CVeltraFilterHistogram::GetHistogram(int32_t plane, uint32_t* counts, int32_t bits) const
{
    // A result of zero means no histogram: a bad argument, or no counted layout yet.
    if (!counts || plane < 0 || plane >= kPlanes || bits < 0 || m_nativeBits == 0)
        return 0;
    // Bins are folded down to n bits, never above the native width. Native 16 with bits 8 gives
    // groups of 256, so counts[i] sums bins i*256 to i*256+255 and 8 is returned; counts must hold
    // 1 << n entries.
    const int32_t n = std::min(bits, m_nativeBits);
    const uint32_t* bins = m_bins.data() + static_cast<size_t>(plane) * kBins;
    const uint32_t group = 1u << (m_nativeBits - n);
    for (uint32_t i = 0; i < (1u << n); ++i) {
        uint32_t s = 0;
        for (uint32_t j = 0; j < group; ++j)
            s += bins[i * group + j];
        counts[i] = s;
    }
    return n;
}

// ---- the rest of the filter surface

IVeltraError* CVeltraFilterHistogram::Enable(bool enable, bool)
{
    // The second argument is dropped and false is always passed to the base.
    return CVeltraFilterBase::Enable(enable, false);
}

IVeltraError* CVeltraFilterHistogram::GenerateTile(IVeltraTile*, IVeltraDataSource**, int32_t)
{
    return IVeltraError::Add(nullptr, kCode, __LINE__, 0, kVeltraBadArgument);  // never produces tiles
}

IVeltraError* CVeltraFilterHistogram::ProcessTile(IVeltraTile*, CProcessInfo*)
{
    return nullptr;
}

IVeltraError* CVeltraFilterHistogram::VeltraNotify(IVeltraDataSource*, int32_t code, void* data)
{
    switch (code) {
    case kVeltraNotifyData:
    case kVeltraNotifySize:
    case kVeltraNotifyColorSpace:
    case kVeltraNotifyTransform:
    // These changes drop the binding so that the next call rebinds and counting starts over. Every
    // notification, these included, is passed on.
    case kVeltraNotifyUpdateAll: Forget(); break;
    default: break;
    }
    return VeltraWrap(kCode, VeltraSendDataNotification(this, code, data));
}

IVeltraError* CVeltraFilterHistogram::VeltraAddedDataSource(const IVeltraDataSource* source)
{
    // Any change of sources drops the binding before the base records it.
    Forget();
    return VeltraWrap(kCode, CVeltraFilterBase::VeltraAddedDataSource(source));
}

IVeltraError* CVeltraFilterHistogram::VeltraRemovedDataSource(const IVeltraDataSource* source)
{
    Forget();
    return VeltraWrap(kCode, CVeltraFilterBase::VeltraRemovedDataSource(source));
}

// ---- its own process run: the source copied into an image, counted on the way

IVeltraError* CVeltraFilterHistogram::BeginProcess(int32_t* id, IVeltraDataSource** sources, int32_t count,
                                                   IVeltraImage* image)
{
    // Only one run can be open at a time; a grid that still exists means the last run has not
    // ended.
    if (m_runGrid)
        return IVeltraError::Add(nullptr, kCode, __LINE__, 0, kVeltraRunOpen);
    if (!id || !sources || count < 1 || !sources[0])
        return IVeltraError::Add(nullptr, kCode, __LINE__, 0, kVeltraNoSource);
    // The run binds sources[0] directly and resets the crop, so Initialize sets up the whole
    // picture afresh.
    m_source = sources[0];
    m_runImage = image;
    m_crop = VeltraRect{};
    if (IVeltraError* e = Initialize())
        return VeltraWrap(kCode, e);
    double resolution = 0, rotation = 0;
    bool flip = false;
    VeltraPalette palette;
    if (IVeltraError* e = m_source->GetResolution(&resolution))
        return VeltraWrap(kCode, e);
    if (IVeltraError* e = m_source->GetTransform(&flip, &rotation))
        return VeltraWrap(kCode, e);
    if (IVeltraError* e = m_source->GetPalette(&palette))
        return VeltraWrap(kCode, e);
    // When an image is given, it is shaped like the source before any pixels arrive.
    if (image) {
        if (IVeltraError* e = image->SetSize(m_width, m_height))
            return VeltraWrap(kCode, e);
        if (IVeltraError* e = image->SetColorSpace(m_colorSpace))
            return VeltraWrap(kCode, e);
        if (IVeltraError* e = image->SetResolution(resolution))
            return VeltraWrap(kCode, e);
        if (IVeltraError* e = image->SetTransform(flip, rotation, false))
            return VeltraWrap(kCode, e);
        if (IVeltraError* e = image->SetPalette(palette))
            return VeltraWrap(kCode, e);
    }
    // The grid covers the counted rectangle, which is the whole picture here; it lives until the
    // rows run out or EndProcess runs.
    if (IVeltraError* e = m_source->MapRect(&m_runGrid, m_counted))
        return VeltraWrap(kCode, e);
    // The run id is always 1, and the other run calls refuse any other id.
    m_runColumn = m_runRow = 0;
    *id = 1;
    return nullptr;
}

IVeltraError* CVeltraFilterHistogram::ExecuteProcess(int32_t id, int32_t* done, int32_t* total)
{
    if (id != 1)
        return IVeltraError::Add(nullptr, kCode, __LINE__, 0, kVeltraUnknownRun);
    auto report = [&](int32_t d, int32_t t) {
        if (done)
            *done = d;
        if (total)
            *total = t;
    };
    if (!m_runGrid) {
        report(0, 0);
        return nullptr;
    }
    const int32_t columns = m_runGrid->GetColumnCount(), rows = m_runGrid->GetRowCount();
    // The column advance from the previous call wraps to the next row here, at the start of the
    // following call.
    if (m_runColumn >= columns) {
        m_runColumn = 0;
        ++m_runRow;
    }
    // Past the last row the grid is destroyed and 0 of 0 is reported, which ends Process's loop.
    if (m_runRow >= rows) {
        m_runGrid->Destroy();
        m_runGrid = nullptr;
        report(0, 0);
        return nullptr;
    }
    void* bits = nullptr;
    VeltraRect tileRect, covered;
    int32_t rowBytes = 0;
    // Locking through this filter counts the tile on the way.
    if (IVeltraError* e = LockTile(&bits, &tileRect, &covered, &rowBytes, *m_runGrid, m_runColumn, m_runRow, nullptr))
        return VeltraWrap(kCode, e);
    IVeltraError* err = nullptr;
    // the image may cut its tiles otherwise than the source: the source tile goes in by
    // its place in the picture, and the image puts it into whichever of its tiles hold it
    if (m_runImage)
        err = m_runImage->SetData(bits, rowBytes, tileRect);
    // The unlock runs even when SetData failed, and both errors are kept.
    if (IVeltraError* e = UnlockTile(*m_runGrid, m_runColumn, m_runRow))
        err = IVeltraError::AddWorker(&err, kCode, __LINE__, e);
    if (err)
        return VeltraWrap(kCode, err);
    ++m_runColumn;
    // Progress counts the tiles done so far: in a 3 by 2 grid the first call reports 1 of 6 and
    // the last reports 6 of 6.
    report(m_runRow * columns + m_runColumn, rows * columns);
    return nullptr;
}

IVeltraError* CVeltraFilterHistogram::Process(IVeltraDataSource** sources, int32_t count, IVeltraImage* image)
{
    int32_t id = 0;
    if (IVeltraError* e = BeginProcess(&id, sources, count, image))
        return VeltraWrap(kCode, e);
    int32_t done = 0, total = 1;
    IVeltraError* err = nullptr;
    // The loop stops on an error, on a total of 0, or when done reaches total.
    while (!err && total != 0 && done < total)
        err = ExecuteProcess(id, &done, &total);
    // EndProcess runs whatever happened, so the grid is freed and the binding dropped.
    if (IVeltraError* e = EndProcess(id))
        err = IVeltraError::AddWorker(&err, kCode, __LINE__, e);
    return VeltraWrap(kCode, err);
}

IVeltraError* CVeltraFilterHistogram::GetProcessInfo(int32_t id, IVeltraDataSource*** sources, int32_t* count,
                                                     IVeltraImage** image)
{
    if (id != 1)
        return IVeltraError::Add(nullptr, kCode, __LINE__, 0, kVeltraUnknownRun);
    // The returned array belongs to this filter and holds the current source.
    m_runSources[0] = m_source;
    if (sources)
        *sources = m_runSources;
    if (count)
        *count = 1;
    if (image)
        *image = m_runImage;
    return nullptr;
}

IVeltraError* CVeltraFilterHistogram::EndProcess(int32_t id)
{
    if (id != 1)
        return IVeltraError::Add(nullptr, kCode, __LINE__, 0, kVeltraUnknownRun);
    if (m_runGrid)
        m_runGrid->Destroy();
    m_runGrid = nullptr;
    // Dropping m_source means the next Bound rebinds through GetSource, which clears the flags and
    // the cached layout, so later counting starts afresh.
    m_source = nullptr;
    m_runImage = nullptr;
    return nullptr;
}
