#include "outside/veltra/MemoryTile.h"

#include "outside/veltra/MemoryImage.h"
#include "outside/veltra/TilePool.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace {
constexpr int32_t kModule = 0;

VeltraRect Intersect(const VeltraRect& a, const VeltraRect& b)
{
    VeltraRect r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
                 std::min(a.bottom, b.bottom)};
    if (r.right < r.left)
        r.right = r.left;
    if (r.bottom < r.top)
        r.bottom = r.top;
    return r;
}

bool Empty(const VeltraRect& r) { return r.right <= r.left || r.bottom <= r.top; }
}  // namespace

std::lock_guard<std::recursive_mutex> MemoryTile::Guard() const
{
    return std::lock_guard<std::recursive_mutex>(m_image->Pool().Mutex());
}

MemoryTile::MemoryTile(MemoryImage* image, int32_t column, int32_t row)
    : m_image(image), m_column(column), m_row(row)
{
}

MemoryTile::~MemoryTile()
{
    const auto guard = Guard();
    m_image->Pool().Forget(this);
    FreeMemory();
    FreePage();
}

size_t MemoryTile::NeededBytes() const
{
    const int32_t t = m_image->TileSide();
    const int32_t rowBytes = IVeltraDataSource::RowBytesFor(t, m_image->ColorSpace());
    return std::max<size_t>(static_cast<size_t>(rowBytes) * static_cast<size_t>(t), 1);
}

void MemoryTile::Unpin()
{
    if (!m_pinned)
        return;
    m_pinned = false;
    m_image->Pool().Unpinned(m_capacity);
}

void MemoryTile::FreeMemory()
{
    if (!m_bits)
        return;
    Unpin();
    m_image->Pool().Freed(m_capacity);
    m_bits.reset();
    m_capacity = 0;
}

void MemoryTile::FreePage()
{
    if (m_pageOffset < 0)
        return;
    m_image->Pool().FreePage(m_pageOffset, m_pageSize);
    m_pageOffset = -1;
    m_pageSize = 0;
}

IVeltraError* MemoryTile::EnterMemory()
{
    if (m_bits)
        return nullptr;
    const size_t need = NeededBytes();
    const bool zero = m_zeroOnAlloc && m_pageOffset < 0;
    std::unique_ptr<unsigned char[]> bits(zero ? new (std::nothrow) unsigned char[need]()
                                               : new (std::nothrow) unsigned char[need]);
    if (!bits)
        return IVeltraError::Add(nullptr, kModule, __LINE__, 0, kVeltraOutOfMemory);
    TilePool& pool = m_image->Pool();
    if (!zero && m_pageOffset < 0 && pool.UnclearedFill() >= 0)
        std::memset(bits.get(), pool.UnclearedFill(), need);
    if (m_pageOffset >= 0) {
        // on a read error the page is kept, so a later lock may still get the pixels
        if (m_pageSize != need || !pool.PageIn(bits.get(), need, m_pageOffset))
            return IVeltraError::Add(nullptr, kModule, __LINE__, 0, kVeltraBadState);
        FreePage();
    }
    m_bits = std::move(bits);
    m_capacity = need;
    m_zeroOnAlloc = true;
    pool.Allocated(need);
    return nullptr;
}

void MemoryTile::LeaveMemory()
{
    if (!m_bits || m_locks > 0 || m_pinned)
        return;
    TilePool& pool = m_image->Pool();
    // a half-made tile would lose the made part: its filter makes only the stale part again
    VeltraRect stale;
    const VeltraRect whole = ClippedRect();
    const bool halfMade = GetInvalidRect(&stale) && (stale.left != whole.left || stale.top != whole.top ||
                                                     stale.right != whole.right || stale.bottom != whole.bottom);
    if (m_image->Remakeable() && !halfMade) {
        FreeMemory();
        m_filled = false;
        Invalidate();
        return;
    }
    // the page holds exactly the layout's bytes; a larger old buffer's tail means nothing
    const size_t size = NeededBytes();
    int64_t at = -1;
    if (size <= m_capacity && pool.CanPage() && pool.PageOut(m_bits.get(), size, &at)) {
        FreeMemory();
        m_pageOffset = at;
        m_pageSize = size;
        return;
    }
    m_pinned = true;
    pool.Pinned(m_capacity);
}

int32_t MemoryTile::GetRowBytes() const
{
    const auto guard = Guard();
    return m_rowBytes;
}

bool MemoryTile::NeedsData() const
{
    const auto guard = Guard();
    return !m_filled;
}

int32_t MemoryTile::LockCount() const
{
    const auto guard = Guard();
    return m_locks;
}

bool MemoryTile::InMemory() const
{
    const auto guard = Guard();
    return m_bits != nullptr;
}

bool MemoryTile::PagedOut() const
{
    const auto guard = Guard();
    return m_pageOffset >= 0;
}

IVeltraTileID MemoryTile::GetID() const
{
    return IVeltraTileID{m_image, m_column, m_row};
}

void MemoryTile::GetRect(VeltraRect* rect) const
{
    const int32_t t = m_image->TileSide();
    *rect = VeltraRect{m_column * t, m_row * t, (m_column + 1) * t, (m_row + 1) * t};
}

VeltraRect MemoryTile::ClippedRect() const
{
    VeltraRect r;
    GetRect(&r);
    return Intersect(r, VeltraRect{0, 0, m_image->Width(), m_image->Height()});
}

bool MemoryTile::GetInvalidRect(VeltraRect* rect) const
{
    const auto guard = Guard();
    if (!m_hasInvalid)
        return false;
    const VeltraRect r = Intersect(m_invalid, ClippedRect());
    if (Empty(r))
        return false;
    if (rect)
        *rect = r;
    return true;
}

void MemoryTile::Invalidate()
{
    const auto guard = Guard();
    m_invalid = ClippedRect();
    m_hasInvalid = !Empty(m_invalid);
}

void MemoryTile::InvalidateRect(const VeltraRect& rect)
{
    const auto guard = Guard();
    const VeltraRect r = Intersect(rect, ClippedRect());
    if (Empty(r))
        return;
    if (!m_hasInvalid) {
        m_invalid = r;
        m_hasInvalid = true;
        return;
    }
    m_invalid = VeltraRect{std::min(m_invalid.left, r.left), std::min(m_invalid.top, r.top),
                           std::max(m_invalid.right, r.right), std::max(m_invalid.bottom, r.bottom)};
}

void MemoryTile::SetValid(bool valid)
{
    const auto guard = Guard();
    if (!valid) {
        Invalidate();
        return;
    }
    m_hasInvalid = false;
    m_filled = true;
}

void MemoryTile::Complete()
{
    SetValid(true);
}

IVeltraImage* MemoryTile::GetImage() const
{
    return m_image;
}

IVeltraError* MemoryTile::LockBits(void** bits, VeltraBitmapHeader** header)
{
    const auto guard = Guard();
    // a tile left in an old layout by a change it could not follow takes the new one now
    if (m_stale)
        if (IVeltraError* e = Reshape())
            return e;
    if (IVeltraError* e = EnterMemory())
        return e;
    TilePool& pool = m_image->Pool();
    if (m_locks == 0) {
        pool.Forget(this);
        Unpin();
    }
    ++m_locks;
    // the memory this tile took comes out of the tiles nobody holds
    pool.Trim();
    if (bits)
        *bits = m_bits.get();
    if (header)
        *header = &m_header;
    return nullptr;
}

IVeltraError* MemoryTile::UnlockBits()
{
    const auto guard = Guard();
    if (m_locks <= 0)
        return IVeltraError::Add(nullptr, kModule, __LINE__, 0, kVeltraBadState);
    if (--m_locks == 0 && m_bits) {
        TilePool& pool = m_image->Pool();
        if (!m_image->Remakeable() && !pool.CanPage()) {
            // pixels that can go nowhere: counting them would only push out tiles that can
            m_pinned = true;
            pool.Pinned(m_capacity);
            return nullptr;
        }
        pool.Released(this);
        pool.Trim();
    }
    return nullptr;
}

IVeltraError* MemoryTile::Reshape(bool zeroNewMemory)
{
    const auto guard = Guard();
    const int32_t t = m_image->TileSide();
    const int32_t cs = m_image->ColorSpace();
    const int32_t rowBytes = IVeltraDataSource::RowBytesFor(t, cs);
    const size_t need = std::max<size_t>(static_cast<size_t>(rowBytes) * static_cast<size_t>(t), 1);
    if (need > m_capacity && m_locks > 0) {
        // The holder keeps the old buffer; nobody may fill it in the new layout, so
        // the tile stays out of date and is reshaped by the first lock after it is free.
        m_stale = true;
        m_filled = false;
        Invalidate();
        return IVeltraError::Add(nullptr, kModule, __LINE__, 0, kVeltraBadState);
    }
    // a page in the old layout holds nothing the tile still needs (it becomes unfilled)
    FreePage();
    if (need > m_capacity) {
        // memory is taken when the tile is first locked, so a picture's tiles cost nothing
        // until they are used and the pool can count them as they come
        m_image->Pool().Forget(this);
        FreeMemory();
        m_zeroOnAlloc = zeroNewMemory;
    }
    m_stale = false;
    m_rowBytes = rowBytes;
    m_header = VeltraBitmapHeader{};
    m_header.biWidth = t;
    m_header.biHeight = -t;
    m_header.biBitCount = static_cast<uint16_t>(IVeltraDataSource::GetBitsPerPixel(cs));
    m_header.biSizeImage = static_cast<uint32_t>(rowBytes) * static_cast<uint32_t>(t);
    const int32_t perMeter = static_cast<int32_t>(std::lround(m_image->Resolution() / 0.0254));
    m_header.biXPelsPerMeter = perMeter;
    m_header.biYPelsPerMeter = perMeter;
    m_filled = false;
    Invalidate();
    return nullptr;
}
