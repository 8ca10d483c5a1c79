/*
 * Holds an image as a map of square tiles keyed by (row, column). FindTile creates each tile on
 * first request, under the pool's recursive mutex. Reads and lock requests go through LockMade,
 * which lets the tile maker fill an unfilled tile and retries when the tile loses its pixels
 * before the lock lands. Size and colour-space changes store the new value, then re-lay every
 * existing tile. GetData and SetData clip a rectangle and walk it tile by tile through WalkRect,
 * copying rows between the caller's buffer and tile memory; resolution, transform, palette and
 * usage setters only store values.
 */
#include "outside/veltra/MemoryImage.h"

#include "outside/veltra/MemoryTile.h"
#include "outside/veltra/MemoryTileGrid.h"
#include "outside/veltra/TilePool.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>
#include <utility>

namespace {
constexpr int32_t kModule = 0;

// Maps any angle into [0, 360): -90 gives fmod(450,360)=90, then fmod(270,360)=270; 360 gives
// fmod(0,360)=0, then fmod(360,360)=0; 450 gives fmod(-90,360)=-90, then fmod(450,360)=90.
double Normalise(double r)
{
    return std::fmod(360.0 - std::fmod(360.0 - r, 360.0), 360.0);
}
}  // namespace

MemoryImage::MemoryImage(IVeltraManager* manager, std::shared_ptr<TilePool> pool, int32_t id, int32_t usage,
                         int32_t tileSize)
    : m_manager(manager), m_pool(std::move(pool)), m_id(id), m_usage(usage), m_tileSize(tileSize)
{
}

MemoryImage::~MemoryImage()
{
    // Each tile's destructor re-enters this recursive mutex to release its memory and page with
    // the pool, so one guard covers the whole clear.
    std::lock_guard<std::recursive_mutex> guard(m_pool->Mutex());
    m_tiles.clear();
}

void MemoryImage::Destroy()
{
    // The caller must not touch the image after this; the tiles go first, then the last use of
    // m_pool.
    delete this;
}

int32_t MemoryImage::ColumnCount() const
{
    // Ceiling division: width 300 with tile side 256 gives (300+255)/256 = 2 columns; width 0
    // gives 0 columns, so no tile can be found.
    return m_tileSize > 0 ? (m_width + m_tileSize - 1) / m_tileSize : 0;
}

int32_t MemoryImage::RowCount() const
{
    return m_tileSize > 0 ? (m_height + m_tileSize - 1) / m_tileSize : 0;
}

MemoryTile* MemoryImage::FindTile(int32_t column, int32_t row, bool create, bool whole)
{
    std::lock_guard<std::recursive_mutex> guard(m_pool->Mutex());
    // Tiles outside the grid are refused even when create is set; callers report this null as bad
    // argument or out of memory.
    if (column < 0 || row < 0 || column >= ColumnCount() || row >= RowCount())
        return nullptr;
    // The key is (row, column), so the map iterates row by row.
    auto it = m_tiles.find({row, column});
    if (it != m_tiles.end())
        return it->second.get();
    if (!create)
        return nullptr;
    // a maker, or a user that fills whole tiles, writes a tile inside the picture in
    // full before anyone reads it
    if ((m_maker || m_filledWhole) && (column + 1) * m_tileSize <= m_width && (row + 1) * m_tileSize <= m_height &&
        RowBytesFor(m_tileSize, m_colorSpace) * 8 == m_tileSize * GetBitsPerPixel(m_colorSpace))
        whole = true;
    // A failed allocation or a failed Reshape leaves nothing in the map, so a later call tries
    // again.
    std::unique_ptr<MemoryTile> tile(new (std::nothrow) MemoryTile(this, column, row));
    if (!tile)
        return nullptr;
    // Reshape zeroes new memory unless the tile will be written whole. For example, with side 256
    // and width 600, column 1 ends at 512 and may be whole, while column 2 ends at 768, past the
    // picture, and never is.
    if (IVeltraError* e = tile->Reshape(!whole)) {
        e->Release();
        return nullptr;
    }
    MemoryTile* raw = tile.get();
    m_tiles.emplace(std::make_pair(row, column), std::move(tile));
    return raw;
}

// These getters copy stored fields, never fail and need non-null out pointers.
IVeltraError* MemoryImage::GetWidth(int32_t* width) { *width = m_width; return nullptr; }
IVeltraError* MemoryImage::GetHeight(int32_t* height) { *height = m_height; return nullptr; }
IVeltraError* MemoryImage::GetColorSpace(int32_t* colorSpace) { *colorSpace = m_colorSpace; return nullptr; }
IVeltraError* MemoryImage::GetResolution(double* resolution) { *resolution = m_resolution; return nullptr; }
IVeltraError* MemoryImage::GetFlip(bool* flip) { *flip = m_flip; return nullptr; }
IVeltraError* MemoryImage::GetRotation(double* rotation) { *rotation = m_rotation; return nullptr; }
IVeltraError* MemoryImage::GetTileSize(int32_t* tileSize) { *tileSize = m_tileSize; return nullptr; }
IVeltraError* MemoryImage::GetPalette(VeltraPalette* palette) { *palette = m_palette; return nullptr; }

IVeltraError* MemoryImage::TileExists(bool* exists, const IVeltraTileID& id)
{
    return TileExists(exists, id.column, id.row);
}

// Passes create=false, so asking never makes a tile; a tile not yet made reads as absent.
IVeltraError* MemoryImage::TileExists(bool* exists, int32_t column, int32_t row)
{
    *exists = FindTile(column, row, false) != nullptr;
    return nullptr;
}

IVeltraError* MemoryImage::GetTile(IVeltraTile** tile, const IVeltraTileID& id)
{
    return GetTile(tile, id.column, id.row);
}

IVeltraError* MemoryImage::GetTile(IVeltraTile** tile, int32_t column, int32_t row)
{
    // Creates the tile when needed, so only a position outside the grid or a failed allocation
    // gives an error.
    MemoryTile* t = FindTile(column, row, true);
    if (!t)
        return IVeltraError::Add(nullptr, kModule, __LINE__, 0, kVeltraBadArgument);
    *tile = t;
    return nullptr;
}

IVeltraError* MemoryImage::LockTile(void** bits, VeltraRect* tileRect, VeltraRect* coveredRect, int32_t* rowBytes,
                                    const IVeltraTileGrid& grid, int32_t column, int32_t row,
                                    VeltraBitmapHeader** header)
{
    IVeltraTile* tile = nullptr;
    if (IVeltraError* e = grid.GetTile(&tile, column, row))
        return VELTRA_WRAP(kModule, e);
    // a tile left stale by a colour-space change is re-laid by its lock, so its
    // rectangle and row length are read after it
    const IVeltraTileID id = tile->GetID();
    // Only a tile whose ID names this image is a MemoryTile, which makes the cast valid; tiles of
    // other sources are locked as they are, without a maker.
    IVeltraError* locked = id.source == this ? LockMade(static_cast<MemoryTile*>(tile), id.column, id.row, bits, header)
                                             : tile->LockBits(bits, header);
    if (locked)
        return VELTRA_WRAP(kModule, locked);
    if (tileRect)
        tile->GetRect(tileRect);
    if (coveredRect)
        grid.GetCoveredRect(column, row, coveredRect);
    if (rowBytes)
        *rowBytes = tile->GetRowBytes();
    return nullptr;
}

IVeltraError* MemoryImage::LockTile(void** bits, const IVeltraTileID& id, VeltraBitmapHeader** header)
{
    return LockTile(bits, id.column, id.row, header);
}

IVeltraError* MemoryImage::LockTile(void** bits, int32_t column, int32_t row, VeltraBitmapHeader** header)
{
    MemoryTile* t = FindTile(column, row, true);
    if (!t)
        return IVeltraError::Add(nullptr, kModule, __LINE__, 0, kVeltraBadArgument);
    return VELTRA_WRAP(kModule, LockMade(t, column, row, bits, header));
}

IVeltraError* MemoryImage::LockMade(MemoryTile* tile, int32_t column, int32_t row, void** bits,
                                    VeltraBitmapHeader** header)
{
    // a made tile may leave memory again before it is locked, when others fill the budget
    constexpr int kAttempts = 8;
    // Without a maker this runs once. With one, the maker fills the tile before each lock; if the
    // tile is unfilled again once locked, it is unlocked and made again. Eight makes (attempts 0
    // to 7) are allowed; attempt 8 fails with out of memory.
    for (int attempt = 0;; ++attempt) {
        if (m_maker && tile->NeedsData()) {
            if (attempt == kAttempts)
                return IVeltraError::Add(nullptr, kModule, __LINE__, 0, kVeltraOutOfMemory);
            if (IVeltraError* e = Make(tile, column, row))
                return VELTRA_WRAP(kModule, e);
        }
        if (IVeltraError* e = tile->LockBits(bits, header))
            return VELTRA_WRAP(kModule, e);
        // On success the lock is still held and must be released with UnlockTile.
        if (!m_maker || !tile->NeedsData())
            return nullptr;
        if (IVeltraError* e = tile->UnlockBits())
            return VELTRA_WRAP(kModule, e);
    }
}

IVeltraError* MemoryImage::Make(MemoryTile* tile, int32_t column, int32_t row)
{
    // Checking NeedsData again under m_making keeps two threads from making the same tile twice.
    std::lock_guard<std::mutex> making(m_making);
    if (!tile->NeedsData())
        return nullptr;  // made on another thread meanwhile
    return VELTRA_WRAP(kModule, m_maker->MakeTile(column, row));
}

IVeltraError* MemoryImage::SetTileMaker(IVeltraTileMaker* maker)
{
    // Takes m_making so the maker is not swapped while a Make is running.
    std::lock_guard<std::mutex> making(m_making);
    m_maker = maker;
    return nullptr;
}

IVeltraError* MemoryImage::UnlockTile(const IVeltraTileGrid& grid, int32_t column, int32_t row)
{
    IVeltraTile* tile = nullptr;
    if (IVeltraError* e = grid.GetTile(&tile, column, row))
        return VELTRA_WRAP(kModule, e);
    // Unlocks through the tile itself, whichever image it belongs to.
    return VELTRA_WRAP(kModule, tile->UnlockBits());
}

IVeltraError* MemoryImage::UnlockTile(const IVeltraTileID& id)
{
    return UnlockTile(id.column, id.row);
}

IVeltraError* MemoryImage::UnlockTile(int32_t column, int32_t row)
{
    // Unlocking never creates a tile: a tile never made cannot be held.
    MemoryTile* t = FindTile(column, row, false);
    if (!t)
        return IVeltraError::Add(nullptr, kModule, __LINE__, 0, kVeltraBadArgument);
    return VELTRA_WRAP(kModule, t->UnlockBits());
}

IVeltraError* MemoryImage::MapRect(IVeltraTileGrid** grid, const VeltraRect& rect)
{
    // the grid only lists tiles that hold picture pixels
    VeltraRect clipped{std::max(rect.left, 0), std::max(rect.top, 0), std::min(rect.right, m_width),
                       std::min(rect.bottom, m_height)};
    // The grid goes to the caller. For example, rect {-10,-10,50,50} on a 40x30 picture is clipped
    // to {0,0,40,30}.
    MemoryTileGrid* g = new (std::nothrow) MemoryTileGrid(this, clipped);
    if (!g)
        return IVeltraError::Add(nullptr, kModule, __LINE__, 0, kVeltraOutOfMemory);
    *grid = g;
    return nullptr;
}

IVeltraError* MemoryImage::SetUsage(int32_t usage)
{
    // Usage feeds Remakeable, which decides whether tiles over the budget are dropped or paged.
    m_usage = usage;
    return nullptr;
}

// Stops at the first tile that fails; later tiles keep their old layout until reshaped. A locked
// tile that needs more memory fails here but is marked stale, so its next LockBits re-lays it.
IVeltraError* MemoryImage::Reshape()
{
    std::lock_guard<std::recursive_mutex> guard(m_pool->Mutex());
    for (auto& [key, tile] : m_tiles)
        if (IVeltraError* e = tile->Reshape())
            return VELTRA_WRAP(kModule, e);
    return nullptr;
}

IVeltraError* MemoryImage::SetSize(int32_t width, int32_t height)
{
    if (width < 0 || height < 0)
        return IVeltraError::Add(nullptr, kModule, __LINE__, 0, kVeltraBadArgument);
    // An unchanged size skips Reshape, so existing tiles keep their pixels.
    if (width == m_width && height == m_height)
        return nullptr;
    // The new size is stored before Reshape, so it stays even when Reshape reports an error.
    m_width = width;
    m_height = height;
    return Reshape();
}

IVeltraError* MemoryImage::SetColorSpace(int32_t colorSpace)
{
    // Only a real change re-lays the tiles, which leaves them unfilled.
    if (colorSpace == m_colorSpace)
        return nullptr;
    m_colorSpace = colorSpace;
    return Reshape();
}

IVeltraError* MemoryImage::SetResolution(double resolution)
{
    m_resolution = resolution;
    return nullptr;
}

IVeltraError* MemoryImage::SetTransform(bool flip, double rotation, bool relative)
{
    // Worked case: from (false, 90), applying (true, 30) relatively gives rotation
    // Normalise(-90+30) = 300 and flip true.
    if (relative) {
        // mirror first, then turn: (f1, r1) then (f2, r2) is (f1 xor f2, (f2 ? -r1 : r1) + r2)
        m_rotation = Normalise((flip ? -m_rotation : m_rotation) + rotation);
        m_flip = m_flip != flip;
    } else {
        m_flip = flip;
        m_rotation = Normalise(rotation);
    }
    return nullptr;
}

IVeltraError* MemoryImage::SetPalette(const VeltraPalette& palette)
{
    m_palette = palette;
    return nullptr;
}

int32_t MemoryImage::GetDataSize(int32_t width, int32_t height, int32_t* size)
{
    // 0 for a block that no 32-bit size can describe (or a negative side), so
    // that no caller allocates a wrapped, too small size
    const std::int64_t rowBits = std::int64_t(width) * GetBitsPerPixel(m_colorSpace);
    // Rows are padded to 4 bytes: width 10 at 24 bits is 240 bits, (240+31)/32*4 = 32 bytes a row,
    // and height 5 gives 160. The bit depth comes from the image's colour space, not from a
    // parameter.
    const std::int64_t s = width < 0 || height < 0 ? 0 : (rowBits + 31) / 32 * 4 * height;
    const int32_t result = s > 0 && s <= INT32_MAX ? int32_t(s) : 0;
    if (size)
        *size = result;
    return result;
}

template <class Copy>
IVeltraError* MemoryImage::WalkRect(const VeltraRect& rect, bool create, Copy copy, bool writes)
{
    const int32_t bpp = GetBitsPerPixel(m_colorSpace);
    // Only whole-byte pixels can be copied with byte offsets; a depth of 0 or a fractional byte is
    // rejected.
    if (bpp == 0 || bpp % 8 != 0)
        return IVeltraError::Add(nullptr, kModule, __LINE__, 0, kVeltraBadArgument);
    const VeltraRect r{std::max(rect.left, 0), std::max(rect.top, 0), std::min(rect.right, m_width),
                       std::min(rect.bottom, m_height)};
    // A rectangle that clips to nothing succeeds with nothing copied.
    if (r.right <= r.left || r.bottom <= r.top)
        return nullptr;
    const int32_t t = m_tileSize;
    // rows without padding: a write of the whole tile square leaves no byte unwritten
    const bool unpadded = RowBytesFor(t, m_colorSpace) == t * (bpp / 8);
    // Tile range is inclusive: top 100 and bottom 600 with side 256 walk rows 100/256=0 through
    // 599/256=2.
    for (int32_t row = r.top / t; row <= (r.bottom - 1) / t; ++row) {
        for (int32_t col = r.left / t; col <= (r.right - 1) / t; ++col) {
            // A tile counts as whole only when the clipped rectangle covers its full square; a
            // tile that reaches past the picture edge never does.
            const bool whole = writes && unpadded && r.left <= col * t && r.right >= (col + 1) * t &&
                               r.top <= row * t && r.bottom >= (row + 1) * t;
            // Any FindTile failure here is reported as out of memory.
            MemoryTile* tile = FindTile(col, row, create, whole);
            if (!tile)
                return IVeltraError::Add(nullptr, kModule, __LINE__, 0, kVeltraOutOfMemory);
            const int32_t x0 = std::max(r.left, col * t), x1 = std::min(r.right, (col + 1) * t);
            const int32_t y0 = std::max(r.top, row * t), y1 = std::min(r.bottom, (row + 1) * t);
            void* bits = nullptr;
            // pixels read out are made first; pixels written in need not be
            if (IVeltraError* e = writes ? tile->LockBits(&bits, nullptr) : LockMade(tile, col, row, &bits, nullptr))
                return VELTRA_WRAP(kModule, e);
            // The address of (x0, y0) inside the tile, using the tile's own row length.
            unsigned char* p = static_cast<unsigned char*>(bits) +
                               static_cast<size_t>(y0 - row * t) * tile->GetRowBytes() +
                               static_cast<size_t>(x0 - col * t) * (bpp / 8);
            // The copy gets the tile row stride, the picture position of the part, its width in
            // bytes and its row count.
            copy(p, tile->GetRowBytes(), x0, y0, (x1 - x0) * (bpp / 8), y1 - y0);
            // the written part covers the whole picture part of the tile: it is current
            if (create && x0 == col * t && y0 == row * t && (x1 == (col + 1) * t || x1 == m_width) &&
                (y1 == (row + 1) * t || y1 == m_height))
                tile->SetValid(true);
            // Each tile is unlocked before the next is locked, so a walk holds at most one tile
            // and the pool may trim between tiles.
            if (IVeltraError* e = tile->UnlockBits())
                return VELTRA_WRAP(kModule, e);
        }
    }
    return nullptr;
}

IVeltraError* MemoryImage::GetData(void* buffer, int32_t rowBytes, const VeltraRect& rect)
{
    if (!buffer)
        return IVeltraError::Add(nullptr, kModule, __LINE__, 0, kVeltraBadArgument);
    const int32_t bytes = GetBitsPerPixel(m_colorSpace) / 8;
    // Buffer offsets are taken from the unclipped rect, so buffer byte 0 is rect's top-left
    // corner. With rect.left = -5, the part at x0 = 0 lands 5 pixels into the row; bytes for
    // clipped-away pixels are left untouched.
    return WalkRect(rect, true, [&](unsigned char* p, int32_t tileRow, int32_t x0, int32_t y0, int32_t n, int32_t h) {
        unsigned char* out = static_cast<unsigned char*>(buffer) + static_cast<ptrdiff_t>(y0 - rect.top) * rowBytes +
                             static_cast<ptrdiff_t>(x0 - rect.left) * bytes;
        for (int32_t y = 0; y < h; ++y)
            std::memcpy(out + static_cast<ptrdiff_t>(y) * rowBytes, p + static_cast<ptrdiff_t>(y) * tileRow,
                        static_cast<size_t>(n));
    });
}

IVeltraError* MemoryImage::SetData(void* buffer, int32_t rowBytes, const VeltraRect& rect)
{
    if (!buffer)
        return IVeltraError::Add(nullptr, kModule, __LINE__, 0, kVeltraBadArgument);
    const int32_t bytes = GetBitsPerPixel(m_colorSpace) / 8;
    // Passes writes=true, so fully covered tiles skip zeroing and the maker is not asked to fill
    // tiles that are about to be overwritten.
    return WalkRect(rect, true, [&](unsigned char* p, int32_t tileRow, int32_t x0, int32_t y0, int32_t n, int32_t h) {
        const unsigned char* in = static_cast<const unsigned char*>(buffer) +
                                  static_cast<ptrdiff_t>(y0 - rect.top) * rowBytes +
                                  static_cast<ptrdiff_t>(x0 - rect.left) * bytes;
        for (int32_t y = 0; y < h; ++y)
            std::memcpy(p + static_cast<ptrdiff_t>(y) * tileRow, in + static_cast<ptrdiff_t>(y) * rowBytes,
                        static_cast<size_t>(n));
    }, true);
}

IVeltraError* MemoryImage::SetData(void* buffer, int32_t rowBytes, bool scaled, double factor, const VeltraRect& rect)
{
    // only the plain copy is offered
    if (scaled || factor != 0.0)
        return IVeltraError::Add(nullptr, kModule, __LINE__, 0, kVeltraBadArgument);
    return SetData(buffer, rowBytes, rect);
}

IVeltraError* MemoryImage::SetPixel(const VeltraPixel& pixel, int32_t x, int32_t y)
{
    if (x < 0 || y < 0 || x >= m_width || y >= m_height)
        return IVeltraError::Add(nullptr, kModule, __LINE__, 0, kVeltraBadArgument);
    // the image's own layout says how many samples fit and how wide they are; a pixel
    // with more components than that would write into the next pixel or past the tile
    const int32_t bpp = GetBitsPerPixel(m_colorSpace);
    int32_t planes = 0, sampleBits = 0;
    // Samples must be whole bytes; a layout that cannot be read is refused.
    if (!GetSampleLayout(m_colorSpace, &planes, &sampleBits) || sampleBits % 8 != 0)
        return IVeltraError::Add(nullptr, kModule, __LINE__, 0, kVeltraBadArgument);
    const int32_t components = pixel.components;
    // Allows 1 to min(planes, 4) components, so the write stays inside one pixel.
    if (components <= 0 || components > planes || components > 4)
        return IVeltraError::Add(nullptr, kModule, __LINE__, 0, kVeltraBadArgument);
    // 16-bit samples take two bytes each, copied from the start of the component value; 8-bit
    // samples keep only the low byte.
    const bool wide = sampleBits == 16;
    MemoryTile* tile = FindTile(x / m_tileSize, y / m_tileSize, true);
    if (!tile)
        return IVeltraError::Add(nullptr, kModule, __LINE__, 0, kVeltraOutOfMemory);
    void* bits = nullptr;
    // Locks without LockMade, so the maker does not fill the tile before a single pixel is
    // written.
    if (IVeltraError* e = tile->LockBits(&bits, nullptr))
        return VELTRA_WRAP(kModule, e);
    // The tile-local position is (x % side, y % side); for example x = 300 with side 256 is byte
    // column 44 * (bpp/8) in column 1.
    unsigned char* p = static_cast<unsigned char*>(bits) + static_cast<size_t>(y % m_tileSize) * tile->GetRowBytes() +
                       static_cast<size_t>(x % m_tileSize) * (bpp / 8);
    for (int32_t c = 0; c < components; ++c) {
        if (wide)
            std::memcpy(p + 2 * c, &pixel.value[c], 2);
        else
            p[c] = static_cast<unsigned char>(pixel.value[c]);
    }
    return VELTRA_WRAP(kModule, tile->UnlockBits());
}
