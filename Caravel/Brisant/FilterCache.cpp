// Tile generation and the cache image of CVeltraFilterBase.
#include "Caravel/Brisant/VeltraFilterBase.h"
#include "Caravel/Brisant/TileInvalidation.h"

// All five values are read before anything is set, so a failed read leaves the image untouched,
// while a failed set keeps the settings already applied. A colour-space code of 0 is applied only
// when always is true. CheckCache passes false, so such a code leaves the cache image's colour
// space as it was.
IVeltraError* CVeltraFilterBase::DescribeImage(IVeltraDataSource** sources, int32_t count, IVeltraImage* image,
                                               bool always, int32_t* width, int32_t* height)
{
    // the output description, in this order
    int32_t w = 0, h = 0, cs = 0;
    double resolution = 0, rotation = 0;
    bool flip = false;
    VeltraPalette palette;
    if (IVeltraError* e = GetFilteredSize(sources, count, &w, &h))
        return VeltraWrap(kModule, e);
    if (IVeltraError* e = GetFilteredColorSpace(sources, count, &cs))
        return VeltraWrap(kModule, e);
    if (IVeltraError* e = GetFilteredResolution(sources, count, &resolution))
        return VeltraWrap(kModule, e);
    if (IVeltraError* e = GetFilteredTransform(sources, count, &flip, &rotation))
        return VeltraWrap(kModule, e);
    if (IVeltraError* e = GetFilteredPalette(sources, count, &palette))
        return VeltraWrap(kModule, e);
    // applied to the image, in this order
    if (IVeltraError* e = image->SetSize(w, h))
        return VeltraWrap(kModule, e);
    if (always || cs != 0)
        if (IVeltraError* e = image->SetColorSpace(cs))
            return VeltraWrap(kModule, e);
    if (IVeltraError* e = image->SetResolution(resolution))
        return VeltraWrap(kModule, e);
    if (IVeltraError* e = image->SetTransform(flip, rotation, false))
        return VeltraWrap(kModule, e);
    if (IVeltraError* e = image->SetPalette(palette))
        return VeltraWrap(kModule, e);
    *width = w;
    *height = h;
    return nullptr;
}

IVeltraError* CVeltraFilterBase::InvalidateAllTiles(int32_t width, int32_t height)
{
    int32_t t = 0;
    if (IVeltraError* e = m_cacheImage->GetTileSize(&t))
        return VeltraWrap(kModule, e);
    // A tile size of 0 leaves no grid to walk.
    if (t == 0)
        return nullptr;
    // Tile counts round up, so width 300 with 128-pixel tiles gives 3 columns. Tiles that were
    // never created are skipped, so nothing is allocated here.
    const int32_t rows = (height + t - 1) / t;
    const int32_t columns = (width + t - 1) / t;
    for (int32_t row = rows - 1; row >= 0; --row) {
        for (int32_t col = columns - 1; col >= 0; --col) {
            bool exists = false;
            if (IVeltraError* e = m_cacheImage->TileExists(&exists, col, row))
                return VeltraWrap(kModule, e);
            if (!exists)
                continue;
            IVeltraTile* tile = nullptr;
            if (IVeltraError* e = m_cacheImage->GetTile(&tile, col, row))
                return VeltraWrap(kModule, e);
            tile->Invalidate();
        }
    }
    return nullptr;
}

IVeltraError* CVeltraFilterBase::CheckCache()
{
    // Nothing happens until something marks the filter changed, and the cache image is created on
    // the first change. m_changed is cleared only after describing and invalidating succeed, so a
    // failure is retried on the next call.
    if (!m_changed)
        return nullptr;
    if (!m_cacheImage) {
        if (!m_manager)
            return IVeltraError::Add(nullptr, kModule, __LINE__, 0, kVeltraBadState);
        if (IVeltraError* e = m_manager->CreateImage(&m_cacheImage, m_cacheUsage))
            return VeltraWrap(kModule, e);
        m_cacheImage->SetTilesFilledWhole(FillsWholeRegion());
    }
    int32_t w = 0, h = 0;
    if (IVeltraError* e = DescribeImage(m_sources, m_sourceCount, m_cacheImage, false, &w, &h))
        return VeltraWrap(kModule, e);
    if (IVeltraError* e = InvalidateAllTiles(w, h))
        return VeltraWrap(kModule, e);
    m_changed = false;
    return nullptr;
}

IVeltraError* CVeltraFilterBase::InvalidateCache(const VeltraRect& rect)
{
    if (!m_cacheImage)
        return nullptr;  // nothing is cached yet
    // A pending change is applied first and may re-describe the image, so the rectangle is
    // invalidated against the current layout.
    if (IVeltraError* e = CheckCache())
        return VeltraWrap(kModule, e);
    return VeltraWrap(kModule, InvalidateImageTiles(m_cacheImage, rect));
}

IVeltraError* CVeltraFilterBase::LockAndGenerate(void** bits, IVeltraTile* tile, VeltraBitmapHeader** header)
{
    if (IVeltraError* e = CheckCache())
        return VeltraWrap(kModule, e);
    const IVeltraTileID id = tile->GetID();
    if (IVeltraError* e = m_cacheImage->LockTile(bits, id, header))
        return VeltraWrap(kModule, e);
    // asked once the tile is locked: a tile that left memory while unlocked has lost its
    // pixels and needs them made again
    const std::pair<int32_t, int32_t> key{id.column, id.row};
    {
        // Waits while another thread generates the same column and row. The key is inserted before
        // the mutex is released, so later callers for this tile wait in turn.
        std::unique_lock<std::mutex> lock(m_generation);
        m_generated.wait(lock, [&] { return m_generating.count(key) == 0; });
        if (!tile->NeedsData() && !tile->GetInvalidRect(nullptr))
            return nullptr;  // current, and locked for the caller
        m_generating.insert(key);
    }
    // Generation runs outside the mutex, so other tiles can be generated meanwhile. Waiters are
    // woken once the key is erased, whether generation failed or not.
    IVeltraError* err = GenerateTile(tile, nullptr, 0);
    {
        std::lock_guard<std::mutex> lock(m_generation);
        m_generating.erase(key);
    }
    m_generated.notify_all();
    if (!err)
        return nullptr;
    // never return an error with the tile still locked
    if (IVeltraError* e = m_cacheImage->UnlockTile(id))
        err = IVeltraError::AddWorker(&err, kModule, __LINE__, e);
    return VeltraWrap(kModule, err);
}

IVeltraError* CVeltraFilterBase::GenerateTile(IVeltraTile* tile, IVeltraDataSource** sources, int32_t count)
{
    CProcessInfo record(sources, count, nullptr);
    // ProcessTile gets a record only when sources were supplied; otherwise it gets null info.
    IVeltraError* err = ProcessTile(tile, (sources && count != 0) ? &record : nullptr);
    // a tile whose generation failed stays stale, so the next reader asks again
    if (!err)
        tile->SetValid(true);
    return VeltraWrap(kModule, err);
}
