/*
 * CIntermediateCache presents an image to its users and backs it with a real image made by the
 * owner's manager. CreateImage must run first. Until then the forwarding calls fail with
 * kVeltraBadState and the plain getters return 0 or null. Most calls pass straight through
 * OnRealImage. The LockTile forms instead go through LockAndGenerate, which locks the tile in the
 * real image and, if it needs data or has an invalid area, fills it with GenerateCacheTile before
 * returning it locked. The destructor destroys the real image.
 */
#include "Caravel/Brisant/IntermediateCache.h"
#include "Caravel/Brisant/TileInvalidation.h"

using Cache = CVeltraFilterBase::CIntermediateCache;

namespace {
// Errors here carry the filter base's module code.
constexpr int32_t kModule = CVeltraFilterBase::kModule;
}

Cache::CIntermediateCache(CVeltraFilterBase* owner, CProcessInfo* info) : m_owner(owner), m_info(info) {}

Cache::~CIntermediateCache()
{
    // Only an image this cache created is destroyed; without one the destructor does nothing.
    if (m_image)
        m_image->Destroy();
}

IVeltraError* Cache::CreateImage()
{
    // Repeated calls keep the existing image and succeed.
    if (m_image)
        return nullptr;
    IVeltraManager* manager = m_owner ? m_owner->GetManager() : nullptr;
    // A missing owner or manager is reported as a state error.
    if (!manager)
        return IVeltraError::Add(nullptr, kModule, __LINE__, 0, kVeltraBadState);
    return VeltraWrap(kModule, manager->CreateImage(&m_image, 1));
}

namespace {
// A call passed on to the real image, which must have been created first: without it every
// operation fails. The error names the forwarding method's line.
template <class Call>
IVeltraError* OnRealImage(IVeltraImage* image, Call call, int32_t line = __builtin_LINE())
{
    // The default argument is evaluated where OnRealImage is called, not here. Errors the image
    // itself returns are wrapped with that same line.
    if (!image)
        return IVeltraError::Add(nullptr, kModule, line, 0, kVeltraBadState);
    return VeltraWrap(kModule, call(image), line);
}
}  // namespace

IVeltraError* Cache::GetWidth(int32_t* width)
{
    // The lambdas capture the caller's arguments by reference and run only once the image is known
    // to exist.
    return OnRealImage(m_image, [&](IVeltraImage* image) { return image->GetWidth(width); });
}
IVeltraError* Cache::GetHeight(int32_t* height)
{
    return OnRealImage(m_image, [&](IVeltraImage* image) { return image->GetHeight(height); });
}
IVeltraError* Cache::GetColorSpace(int32_t* colorSpace)
{
    return OnRealImage(m_image, [&](IVeltraImage* image) { return image->GetColorSpace(colorSpace); });
}
IVeltraError* Cache::GetResolution(double* resolution)
{
    return OnRealImage(m_image, [&](IVeltraImage* image) { return image->GetResolution(resolution); });
}
IVeltraError* Cache::GetFlip(bool* flip)
{
    return OnRealImage(m_image, [&](IVeltraImage* image) { return image->GetFlip(flip); });
}
IVeltraError* Cache::GetRotation(double* rotation)
{
    return OnRealImage(m_image, [&](IVeltraImage* image) { return image->GetRotation(rotation); });
}
IVeltraError* Cache::GetTileSize(int32_t* tileSize)
{
    return OnRealImage(m_image, [&](IVeltraImage* image) { return image->GetTileSize(tileSize); });
}
IVeltraError* Cache::GetPalette(VeltraPalette* palette)
{
    return OnRealImage(m_image, [&](IVeltraImage* image) { return image->GetPalette(palette); });
}
IVeltraError* Cache::TileExists(bool* exists, const IVeltraTileID& id)
{
    return OnRealImage(m_image, [&](IVeltraImage* image) { return image->TileExists(exists, id); });
}
IVeltraError* Cache::TileExists(bool* exists, int32_t column, int32_t row)
{
    return OnRealImage(m_image, [&](IVeltraImage* image) { return image->TileExists(exists, column, row); });
}
IVeltraError* Cache::GetTile(IVeltraTile** tile, const IVeltraTileID& id)
{
    return OnRealImage(m_image, [&](IVeltraImage* image) { return image->GetTile(tile, id); });
}
IVeltraError* Cache::GetTile(IVeltraTile** tile, int32_t column, int32_t row)
{
    return OnRealImage(m_image, [&](IVeltraImage* image) { return image->GetTile(tile, column, row); });
}
IVeltraError* Cache::UnlockTile(const IVeltraTileGrid& grid, int32_t column, int32_t row)
{
    return OnRealImage(m_image, [&](IVeltraImage* image) { return image->UnlockTile(grid, column, row); });
}
IVeltraError* Cache::UnlockTile(const IVeltraTileID& id)
{
    return OnRealImage(m_image, [&](IVeltraImage* image) { return image->UnlockTile(id); });
}
IVeltraError* Cache::UnlockTile(int32_t column, int32_t row)
{
    return OnRealImage(m_image, [&](IVeltraImage* image) { return image->UnlockTile(column, row); });
}
IVeltraError* Cache::MapRect(IVeltraTileGrid** grid, const VeltraRect& rect)
{
    return OnRealImage(m_image, [&](IVeltraImage* image) { return image->MapRect(grid, rect); });
}
IVeltraError* Cache::SetUsage(int32_t usage)
{
    return OnRealImage(m_image, [&](IVeltraImage* image) { return image->SetUsage(usage); });
}
IVeltraError* Cache::SetSize(int32_t width, int32_t height)
{
    return OnRealImage(m_image, [&](IVeltraImage* image) { return image->SetSize(width, height); });
}
IVeltraError* Cache::SetColorSpace(int32_t colorSpace)
{
    return OnRealImage(m_image, [&](IVeltraImage* image) { return image->SetColorSpace(colorSpace); });
}
IVeltraError* Cache::SetResolution(double resolution)
{
    return OnRealImage(m_image, [&](IVeltraImage* image) { return image->SetResolution(resolution); });
}
IVeltraError* Cache::SetTransform(bool flip, double rotation, bool relative)
{
    return OnRealImage(m_image, [&](IVeltraImage* image) { return image->SetTransform(flip, rotation, relative); });
}
IVeltraError* Cache::SetPalette(const VeltraPalette& palette)
{
    return OnRealImage(m_image, [&](IVeltraImage* image) { return image->SetPalette(palette); });
}
IVeltraError* Cache::GetData(void* buffer, int32_t rowBytes, const VeltraRect& rect)
{
    return OnRealImage(m_image, [&](IVeltraImage* image) { return image->GetData(buffer, rowBytes, rect); });
}
IVeltraError* Cache::SetPixel(const VeltraPixel& pixel, int32_t x, int32_t y)
{
    return OnRealImage(m_image, [&](IVeltraImage* image) { return image->SetPixel(pixel, x, y); });
}
IVeltraError* Cache::SetData(void* buffer, int32_t rowBytes, bool scaled, double factor, const VeltraRect& rect)
{
    return OnRealImage(m_image, [&](IVeltraImage* image) { return image->SetData(buffer, rowBytes, scaled, factor, rect); });
}
IVeltraError* Cache::SetData(void* buffer, int32_t rowBytes, const VeltraRect& rect)
{
    return OnRealImage(m_image, [&](IVeltraImage* image) { return image->SetData(buffer, rowBytes, rect); });
}

// These getters cannot report errors, so without an image they return null or 0.
IVeltraManager* Cache::GetManager() const { return m_image ? m_image->GetManager() : nullptr; }
int32_t Cache::GetID() const { return m_image ? m_image->GetID() : 0; }
int32_t Cache::GetUsage() const { return m_image ? m_image->GetUsage() : 0; }
int32_t Cache::GetDataSize(int32_t width, int32_t height, int32_t* size)
{
    // Returns the image's own result, or 0 with no image, in which case size is left unwritten.
    return m_image ? m_image->GetDataSize(width, height, size) : 0;
}

// Both plain LockTile forms look the tile up in the real image and then lock it through
// LockAndGenerate. A successful lock therefore hands back either current or freshly generated
// pixels.
IVeltraError* Cache::LockTile(void** bits, int32_t column, int32_t row, VeltraBitmapHeader** header)
{
    if (!m_image)
        return IVeltraError::Add(nullptr, kModule, __LINE__, 0, kVeltraBadState);
    IVeltraTile* tile = nullptr;
    if (IVeltraError* e = m_image->GetTile(&tile, column, row))
        return VeltraWrap(kModule, e);
    return VeltraWrap(kModule, LockAndGenerate(bits, tile, header));
}

IVeltraError* Cache::LockTile(void** bits, const IVeltraTileID& id, VeltraBitmapHeader** header)
{
    if (!m_image)
        return IVeltraError::Add(nullptr, kModule, __LINE__, 0, kVeltraBadState);
    IVeltraTile* tile = nullptr;
    if (IVeltraError* e = m_image->GetTile(&tile, id))
        return VeltraWrap(kModule, e);
    return VeltraWrap(kModule, LockAndGenerate(bits, tile, header));
}

IVeltraError* Cache::LockTile(void** bits, VeltraRect* tileRect, VeltraRect* coveredRect, int32_t* rowBytes,
                              const IVeltraTileGrid& grid, int32_t column, int32_t row, VeltraBitmapHeader** header)
{
    // The rectangles are written before the lock, so they are filled even when the lock then
    // fails.
    IVeltraTile* tile = nullptr;
    if (IVeltraError* e = grid.GetTile(&tile, column, row))
        return VeltraWrap(kModule, e);
    if (tileRect)
        tile->GetRect(tileRect);
    if (coveredRect)
        grid.GetCoveredRect(column, row, coveredRect);
    // the lock may lay the tile out anew (its image changed colour space while it was
    // held): its row length is read once it is locked
    if (IVeltraError* e = LockAndGenerate(bits, tile, header))
        return VeltraWrap(kModule, e);
    if (rowBytes)
        *rowBytes = tile->GetRowBytes();
    return nullptr;
}

IVeltraError* Cache::InvalidateRect(const VeltraRect& rect)
{
    if (!m_image)
        return IVeltraError::Add(nullptr, kModule, __LINE__, 0, kVeltraBadState);
    return VeltraWrap(kModule, InvalidateImageTiles(m_image, rect));
}

IVeltraError* Cache::Invalidate()
{
    if (!m_image)
        return IVeltraError::Add(nullptr, kModule, __LINE__, 0, kVeltraBadState);
    int32_t w = 0, h = 0;
    // Covers the whole image at its current size.
    if (IVeltraError* e = m_image->GetSize(&w, &h))
        return VeltraWrap(kModule, e);
    return InvalidateRect(VeltraRect{0, 0, w, h});
}

IVeltraError* Cache::LockAndGenerate(void** bits, IVeltraTile* tile, VeltraBitmapHeader** header)
{
    if (!m_image)
        return IVeltraError::Add(nullptr, kModule, __LINE__, 0, kVeltraBadState);
    // NeedsData is read before the lock and the invalid rectangle after it. A tile that has
    // neither is returned locked as it is.
    const bool needsData = tile->NeedsData();
    const IVeltraTileID id = tile->GetID();
    if (IVeltraError* e = m_image->LockTile(bits, id, header))
        return VeltraWrap(kModule, e);
    if (!needsData && !tile->GetInvalidRect(nullptr))
        return nullptr;
    // On success the tile is marked valid and stays locked for the caller. On failure it is
    // unlocked, and any unlock error is chained to the generation error.
    IVeltraError* err = GenerateCacheTile(tile);
    if (!err) {
        tile->SetValid(true);
        return nullptr;
    }
    if (IVeltraError* e = m_image->UnlockTile(id))
        err = IVeltraError::AddWorker(&err, kModule, __LINE__, e);
    return VeltraWrap(kModule, err);
}
