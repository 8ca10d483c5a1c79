/*
 * Gives a cursor over a source's tiles. Fetch folds a coordinate by the periods, looks the folded
 * pixel up in a most-recently-used list of locked tiles, and otherwise locks the tile holding it,
 * unlocking the least recently used entry when the list is full. Start runs on the first Fetch.
 * Place then sets the pixel pointer and the free runs that let the inline steps move by pointer
 * alone. MoveTo skips the search when the pixel lies in the front tile, and Release unlocks the
 * held tiles and resets the reader so a later Fetch starts again.
 */
#include "Caravel/Brisant/TiledSourceReader.h"

#include <algorithm>
#include <new>

namespace {
constexpr int32_t kModule = 0;
}

// Capacity is at least 1, so the list always has a slot to evict into; the list itself is only
// allocated in Start.
TiledSourceReader::TiledSourceReader(IVeltraDataSource* source, int32_t capacity, int32_t periodX, int32_t periodY)
    : m_source(source), m_capacity(std::max<int32_t>(capacity, 1)), m_periodX(periodX), m_periodY(periodY)
{
}

IVeltraError* TiledSourceReader::Start()
{
    // On any error below, m_initialised stays false, so the next Fetch runs Start again.
    m_entries.reset(new (std::nothrow) Entry[static_cast<size_t>(m_capacity)]);
    if (!m_entries)
        return IVeltraError::Add(nullptr, kModule, __LINE__, 0, kVeltraOutOfMemory);
    if (!m_source)
        return IVeltraError::Add(nullptr, kModule, __LINE__, 0, kVeltraNoSource);
    // Each value is asked from the source only while it is 0, so a caller may set it before the
    // first fetch.
    if (colorSpace == 0)
        if (IVeltraError* e = m_source->GetColorSpace(&colorSpace))
            return VeltraWrap(kModule, e);
    if (tileSize == 0)
        if (IVeltraError* e = m_source->GetTileSize(&tileSize))
            return VeltraWrap(kModule, e);
    if (rowBytes == 0)
        if (IVeltraError* e = m_source->GetRowBytes(&rowBytes))
            return VeltraWrap(kModule, e);
    if (width == 0)
        if (IVeltraError* e = m_source->GetWidth(&width))
            return VeltraWrap(kModule, e);
    if (height == 0)
        if (IVeltraError* e = m_source->GetHeight(&height))
            return VeltraWrap(kModule, e);
    if (tileSize <= 0)
        return IVeltraError::Add(nullptr, kModule, __LINE__, 0, kVeltraBadState);
    m_cursor = CVeltraFilterBase::CPixelPtr(colorSpace, rowBytes);
    m_initialised = true;
    return nullptr;
}

// With period 1 and size 10, v = -3 gives f = -3 + 3 = 0, and v = 12 gives f = 12 - 3 = 9: the
// nearest edge pixel. Period 0 returns v unchanged, even outside.
int32_t TiledSourceReader::Fold(int32_t v, int32_t period, int32_t size, bool* folded) const
{
    *folded = false;
    if (period == 0 || (v >= 0 && v < size))
        return v;
    *folded = true;
    int64_t f = v;
    if (f < 0)
        f += ((-f + period - 1) / period) * period;
    else
        f -= ((f - size + 1 + period - 1) / period) * period;
    // a period wider than the source can still land outside: take the nearest edge pixel
    if (size > 0)
        f = std::clamp<int64_t>(f, 0, size - 1);
    return static_cast<int32_t>(f);
}

void TiledSourceReader::Place(const Entry& e, int32_t fx, int32_t fy)
{
    // An empty entry gives a null cursor and no runs, so every step on it fetches again.
    if (e.empty) {
        m_cursor.SetPtr(nullptr);
        m_freeLeft = m_freeRight = m_freeUp = m_freeDown = 0;
        return;
    }
    // a folded axis keeps no runs, so that every step on it fetches again
    if (m_foldedX) {
        m_freeLeft = m_freeRight = 0;
    } else {
        m_freeLeft = fx - e.rect.left;
        m_freeRight = e.rect.right - 1 - fx;
    }
    if (m_foldedY) {
        m_freeUp = m_freeDown = 0;
    } else {
        m_freeUp = fy - e.rect.top;
        m_freeDown = e.rect.bottom - 1 - fy;
    }
    const int32_t t = tileSize;
    // The tile's bits start at its grid origin (column and row times tileSize), not at its clipped
    // rect.
    m_cursor.SetPtr(e.bits + static_cast<ptrdiff_t>(fy - e.row * t) * rowBytes +
                    static_cast<ptrdiff_t>(fx - e.column * t) * m_cursor.GetBytesPerPixel());
}

IVeltraError* TiledSourceReader::Fetch(int32_t x, int32_t y)
{
    if (!m_initialised)
        if (IVeltraError* e = Start())
            return e;
    // m_x and m_y keep the unfolded coordinates, so later steps continue from the asked position.
    const int32_t fx = Fold(x, m_periodX, width, &m_foldedX);
    const int32_t fy = Fold(y, m_periodY, height, &m_foldedY);
    m_x = x;
    m_y = y;
    // already held: move it to the front
    for (int32_t i = 0; i < m_used; ++i) {
        Entry& e = m_entries[static_cast<size_t>(i)];
        if (!e.empty && fx >= e.rect.left && fx < e.rect.right && fy >= e.rect.top && fy < e.rect.bottom) {
            if (i > 0)
                std::rotate(m_entries.get(), m_entries.get() + i, m_entries.get() + i + 1);
            Place(m_entries[0], fx, fy);
            return nullptr;
        }
    }
    // make room: drop the least recently used tile
    if (m_used == m_capacity) {
        // The last entry is the least recently used; an unlock error is released and ignored.
        Entry& last = m_entries[static_cast<size_t>(m_used - 1)];
        if (!last.empty)
            if (IVeltraError* e = m_source->UnlockTile(last.column, last.row))
                e->Release();
        --m_used;
    }
    Entry fresh;
    // Only a folded pixel inside the picture locks a tile.
    if (fx >= 0 && fx < width && fy >= 0 && fy < height) {
        fresh.column = fx / tileSize;
        fresh.row = fy / tileSize;
        if (IVeltraError* e = m_source->GetTile(&fresh.tile, fresh.column, fresh.row)) {
            m_cursor.SetPtr(nullptr);
            return VeltraWrap(kModule, e);
        }
        VeltraRect r;
        fresh.tile->GetRect(&r);
        // Clipping to the picture makes the free runs stop at its edge.
        fresh.rect = VeltraRect{std::max(r.left, 0), std::max(r.top, 0), std::min(r.right, width),
                                std::min(r.bottom, height)};
        void* bits = nullptr;
        if (IVeltraError* e = m_source->LockTile(&bits, fresh.column, fresh.row, nullptr)) {
            m_cursor.SetPtr(nullptr);
            return VeltraWrap(kModule, e);
        }
        fresh.bits = static_cast<unsigned char*>(bits);
        fresh.empty = false;
    } else {
        // An inverted rect that no lookup can match.
        fresh.rect = VeltraRect{width, height, 0, 0};
    }
    // Shifts the held entries back one slot to free the front for the new one.
    std::move_backward(m_entries.get(), m_entries.get() + m_used, m_entries.get() + m_used + 1);
    m_entries[0] = fresh;
    ++m_used;
    Place(m_entries[0], fx, fy);
    return nullptr;
}

IVeltraError* TiledSourceReader::MoveTo(int32_t x, int32_t y)
{
    // The fast path needs an in-range pixel, so it clears both folded flags.
    if (m_used > 0 && x >= 0 && y >= 0 && x < width && y < height) {
        const Entry& e = m_entries[0];
        if (!e.empty && x >= e.rect.left && x < e.rect.right && y >= e.rect.top && y < e.rect.bottom) {
            m_x = x;
            m_y = y;
            m_foldedX = m_foldedY = false;
            Place(e, x, y);
            return nullptr;
        }
    }
    return Fetch(x, y);
}

void TiledSourceReader::Release()
{
    for (int32_t i = 0; i < m_used; ++i) {
        Entry& e = m_entries[static_cast<size_t>(i)];
        if (!e.empty)
            if (IVeltraError* err = m_source->UnlockTile(e.column, e.row))
                err->Release();
    }
    m_used = 0;
    // With the list freed and m_initialised false, a later Fetch reallocates it through Start.
    m_entries.reset();
    m_initialised = false;
    m_cursor.SetPtr(nullptr);
}
