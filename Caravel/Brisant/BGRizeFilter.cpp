/*
 * Converts its one source into 24-bit pixels of three bytes each. GetFilteredColorSpace accepts
 * only four source colour-space codes and always reports kOutputCode. ProcessTile locks the output
 * tile and writes a top-down bitmap header for the square tile. It then walks the source blocks
 * behind the tile's region and converts them row by row with ConvertRow. FilterColorSpace marks
 * the filter changed and announces the whole source area as new data, since every output pixel
 * depends on the source layout.
 */
#include "Caravel/Brisant/BGRizeFilter.h"

#include <cstring>

namespace {

// These are the only codes ConvertRow handles. GetFilteredColorSpace and ProcessTile both turn any
// other code into an error instead of producing an empty tile.
bool Accepted(int32_t code)
{
    return code == 2 || code == 3 || code == 32 || code == 33;
}

inline unsigned char High(const unsigned char* p)
{
    // memcpy reads the two bytes whatever the alignment of p. The result is the upper eight bits
    // of the sample as the host reads a 16-bit value.
    uint16_t v;
    std::memcpy(&v, p, 2);
    return static_cast<unsigned char>(v >> 8);
}

// n pixels of one row into B, G, R bytes.
void ConvertRow(int32_t code, const unsigned char* s, unsigned char* d, int32_t n)
{
    // The source stride follows the case. Code 2 reads 1 byte and repeats it in all three outputs.
    // Code 3 reads 2 bytes and repeats their upper half. Code 32 reads 3 bytes and writes them in
    // reverse order. Code 33 reads three 2-byte samples and writes their upper halves in reverse
    // order. Any other code leaves d untouched.
    switch (code) {
    case 2:
        for (int32_t i = 0; i < n; ++i, d += 3)
            d[0] = d[1] = d[2] = s[i];
        break;
    case 3:
        for (int32_t i = 0; i < n; ++i, d += 3)
            d[0] = d[1] = d[2] = High(s + 2 * i);
        break;
    case 32:
        for (int32_t i = 0; i < n; ++i, d += 3, s += 3) {
            d[0] = s[2];
            d[1] = s[1];
            d[2] = s[0];
        }
        break;
    case 33:
        for (int32_t i = 0; i < n; ++i, d += 3, s += 6) {
            d[0] = High(s + 4);
            d[1] = High(s + 2);
            d[2] = High(s);
        }
        break;
    default: break;
    }
}

void FillHeader(VeltraBitmapHeader* h, int32_t t, int32_t rowBytes)
{
    // The header describes a square t by t tile of uncompressed 24-bit pixels. biSizeImage counts
    // the full row length, padding included, so t 256 with rowBytes 768 gives 196608.
    h->biSize = 40;
    h->biWidth = t;
    h->biHeight = -t;  // rows run top-down
    h->biPlanes = 1;
    h->biBitCount = 24;
    h->biCompression = 0;
    h->biSizeImage = static_cast<uint32_t>(rowBytes) * static_cast<uint32_t>(t);
    h->biXPelsPerMeter = 3880;
    h->biYPelsPerMeter = 3880;
    h->biClrUsed = 0;
    h->biClrImportant = 0;
}

}  // namespace

CBGRizeFilter::CBGRizeFilter(IVeltraManager* manager) : CVeltraFilterBase(manager, 1) {}

CBGRizeFilter::~CBGRizeFilter() = default;

IVeltraError* CBGRizeFilter::GetFilteredColorSpace(IVeltraDataSource** sources, int32_t count, int32_t* colorSpace)
{
    IVeltraDataSource* first = FirstOf(sources, count);
    if (!first)
        return NoSourceError(kCode, __LINE__);
    int32_t code = 0;
    if (IVeltraError* e = first->GetColorSpace(&code))
        return VeltraWrap(kCode, e);
    // Only the first source is read, and the reported code is the same for all four accepted
    // layouts.
    if (!Accepted(code))
        return IVeltraError::Add(nullptr, kCode, __LINE__, "Bad source data color space");
    *colorSpace = kOutputCode;
    return nullptr;
}

IVeltraError* CBGRizeFilter::FilterColorSpace(IVeltraDataSource*, IVeltraDataDestination::ChangeColorSpace*)
{
    // the output code stays 38, but every pixel may have changed: say so downstream
    m_changed = true;
    // With no source there is no area to announce. m_changed is already set, so the next
    // CheckCache still re-describes and invalidates the cache.
    if (!HasSource())
        return nullptr;
    int32_t w = 0, h = 0;
    if (IVeltraError* e = m_sources[0]->GetSize(&w, &h))
        return VeltraWrap(kCode, e);
    VeltraRect all{0, 0, w, h};
    return VeltraWrap(kCode, VeltraSendDataNotification(this, kVeltraNotifyData, &all));
}

IVeltraError* CBGRizeFilter::ProcessTile(IVeltraTile* tile, CProcessInfo* info)
{
    IVeltraDataSource** sources = nullptr;
    int32_t count = 0;
    SourcesFor(info, &sources, &count);
    TileTarget out(tile);
    // No part of the tile needs data, so there is nothing to generate and no error.
    if (!out.FindRegion())
        return nullptr;
    if (!sources || count < 1 || !sources[0])
        return NoSourceError(kCode, __LINE__);
    IVeltraDataSource* source = sources[0];

    // build: the source layout and the tile side for the header
    int32_t code = 0;
    if (IVeltraError* e = source->GetColorSpace(&code))
        return VeltraWrap(kCode, e);
    if (!Accepted(code))
        return IVeltraError::Add(nullptr, kCode, __LINE__, "Bad source data color space");
    // Bytes per source pixel, passed to WalkSourceTiles along with the output region.
    const int32_t sourceBytes = IVeltraDataSource::GetBitsPerPixel(code) / 8;
    IVeltraImage* holder = tile->GetImage();
    int32_t t = 0;
    // The tile size comes from the image that owns the tile; a tile with no image is a state
    // error.
    if (!holder)
        return IVeltraError::Add(nullptr, kCode, __LINE__, 0, kVeltraBadState);
    if (IVeltraError* e = holder->GetTileSize(&t))
        return VeltraWrap(kCode, e);

    // lock with the header and describe the tile as a top-down 24-bit bitmap
    void* p = nullptr;
    VeltraBitmapHeader* header = nullptr;
    // This lock only reaches the header. When LockBits returns no header, the tile is left
    // undescribed and generation still goes ahead.
    if (IVeltraError* e = tile->LockBits(&p, &header))
        return VeltraWrap(kCode, e);
    if (header)
        FillHeader(header, t, tile->GetRowBytes());
    if (IVeltraError* e = tile->UnlockBits())  // the target below holds its own lock
        return VeltraWrap(kCode, e);
    if (IVeltraError* e = out.Lock())
        return VeltraWrap(kCode, e);

    // generate
    IVeltraError* err = WalkSourceTiles(source, out.region, kCode, sourceBytes, [&](const SourceBlock& b) {
        const unsigned char* s = b.bits;
        // Each block lands at its covered position in the output at 3 bytes per pixel. s and d
        // step by their own row lengths, so source and output rows may differ in padding.
        unsigned char* d = out.At(b.covered.left, b.covered.top, 3);
        const int32_t n = b.covered.right - b.covered.left;
        for (int32_t y = b.covered.top; y < b.covered.bottom; ++y, s += b.rowBytes, d += out.rowBytes)
            ConvertRow(code, s, d, n);
        return static_cast<IVeltraError*>(nullptr);
    });
    // Finish is told whether generation succeeded. An error from Finish is chained onto any
    // generation error instead of replacing it.
    if (IVeltraError* e = out.Finish(err == nullptr))
        err = IVeltraError::AddWorker(&err, kCode, __LINE__, e);
    return VeltraWrap(kCode, err);
}
