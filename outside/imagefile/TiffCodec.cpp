/*
 * Reads TIFF data held in memory through libtiff, and writes TIFF files. Every reader builds an
 * OpenedTiff, whose MemoryFile callbacks serve libtiff from the caller's buffer, and then uses the
 * first directory's Layout. decodeTiff yields the library's 1- or 3-channel 8- or 16-bit raster:
 * plain layouts are read scanline by scanline, and anything else goes through libtiff's RGBA
 * rendering. decodeTiffSamples keeps the file's own samples, widened to whole bytes, and records
 * their storage tags in TiffExtras. encodeTiff writes such a raster back with those tags, packing
 * sub-byte samples again. quietLibtiff runs before libtiff opens anything.
 */
#include "outside/imagefile/TiffCodec.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include <tiffio.h>

#include "outside/imagefile/JqFileLib.h"
#include "outside/imagefile/TiffDirectory.h"

namespace jqfl {

namespace {

// data is not owned and must outlive the TIFF handle; pos is the read cursor that memRead and
// memSeek share.
struct MemoryFile {
    const uint8_t* data;
    toff_t size;
    toff_t pos;
};

tsize_t memRead(thandle_t h, tdata_t buf, tsize_t n) {
    auto* f = static_cast<MemoryFile*>(h);
    // Reads are short at the end of the buffer, and a request at or past the end, or for no bytes,
    // returns 0.
    if (n <= 0 || f->pos >= f->size) return 0;
    const toff_t take = std::min<toff_t>(static_cast<toff_t>(n), f->size - f->pos);
    std::memcpy(buf, f->data + f->pos, static_cast<size_t>(take));
    f->pos += take;
    return static_cast<tsize_t>(take);
}
// The handle is opened for reading only, so any write reports that no bytes were written.
tsize_t memWrite(thandle_t, tdata_t, tsize_t) { return 0; }
toff_t memSeek(thandle_t h, toff_t off, int whence) {
    auto* f = static_cast<MemoryFile*>(h);
    // Any whence other than SEEK_CUR or SEEK_END counts from the start. A target past the end
    // fails with -1 and leaves pos unchanged; toff_t is unsigned, so a target before the start
    // wraps past size and is refused as well.
    toff_t base = whence == SEEK_CUR ? f->pos : whence == SEEK_END ? f->size : 0;
    const toff_t target = base + off;
    if (target > f->size) return static_cast<toff_t>(-1);
    f->pos = target;
    return f->pos;
}
int memClose(thandle_t) { return 0; }
toff_t memSize(thandle_t h) { return static_cast<MemoryFile*>(h)->size; }
// Returning 0 declines mapping, so libtiff reads through memRead.
int memMap(thandle_t, tdata_t*, toff_t*) { return 0; }
void memUnmap(thandle_t, tdata_t, toff_t) {}

void quietLibtiff() {
    // The handlers are cleared once per process, which silences libtiff's messages; failures still
    // surface through return values.
    static std::once_flag once;
    std::call_once(once, [] {
        TIFFSetErrorHandler(nullptr);
        TIFFSetWarningHandler(nullptr);
    });
}

struct TiffCloser {
    // Closes the handle when the scope ends, so every early return in the readers and in
    // encodeTiff releases it.
    TIFF* t;
    ~TiffCloser() { if (t) TIFFClose(t); }
};

TIFF* openMemory(MemoryFile& f) {
    quietLibtiff();
    // The "m" in the mode turns off libtiff's own memory mapping; memMap declines it as well.
    return TIFFClientOpen("memory", "rm", &f, memRead, memWrite, memSeek, memClose, memSize, memMap, memUnmap);
}

struct Layout {
    // The defaults stand wherever the directory lacks a tag; width and height stay 0 when absent,
    // and OpenedTiff refuses that.
    uint32_t width = 0, height = 0;
    uint16_t spp = 1, bps = 8, photometric = PHOTOMETRIC_MINISBLACK, planar = PLANARCONFIG_CONTIG;
    uint16_t sampleFormat = SAMPLEFORMAT_UINT;
};

Layout layoutOf(TIFF* t) {
    Layout l;
    TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &l.width);
    TIFFGetField(t, TIFFTAG_IMAGELENGTH, &l.height);
    TIFFGetFieldDefaulted(t, TIFFTAG_SAMPLESPERPIXEL, &l.spp);
    TIFFGetFieldDefaulted(t, TIFFTAG_BITSPERSAMPLE, &l.bps);
    TIFFGetFieldDefaulted(t, TIFFTAG_PLANARCONFIG, &l.planar);
    TIFFGetFieldDefaulted(t, TIFFTAG_SAMPLEFORMAT, &l.sampleFormat);
    // With no photometric tag, three or more samples are taken as RGB and fewer as grey.
    if (!TIFFGetField(t, TIFFTAG_PHOTOMETRIC, &l.photometric))
        l.photometric = l.spp >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK;
    return l;
}

// A TIFF held in memory, opened at its first directory; `ok` is false for bytes
// libtiff refuses and for sides the library does not take.
struct OpenedTiff {
    // file is declared before tiff, so it exists when openMemory receives its address in the
    // initialiser list, and it is destroyed after the handle is closed.
    MemoryFile file;
    TiffCloser tiff;
    Layout l;
    bool ok = false;

    OpenedTiff(const uint8_t* data, size_t size)
        : file{data, static_cast<toff_t>(size), 0}, tiff{openMemory(file)} {
        if (!tiff.t) return;
        l = layoutOf(tiff.t);
        // The 65535 bound keeps each side within int for the casts made by the readers.
        ok = l.width != 0 && l.height != 0 && l.width <= 65535 && l.height <= 65535;
    }
    // A copy would give two closers for the same handle, and libtiff would still point at the
    // original file.
    OpenedTiff(const OpenedTiff&) = delete;
    OpenedTiff& operator=(const OpenedTiff&) = delete;
};

bool isGrey(const Layout& l) {
    return l.photometric == PHOTOMETRIC_MINISBLACK || l.photometric == PHOTOMETRIC_MINISWHITE;
}

// Grey with alpha (or any other extra sample) is a grey picture: the extra
// samples are not shown.
int colorModelOf(const Layout& l) {
    // A SEPARATED picture counts as CMYK whatever its inks; anything that is neither grey nor
    // SEPARATED, palette included, counts as RGB.
    if (l.photometric == PHOTOMETRIC_SEPARATED) return JQFL_MODEL_CMYK;
    return isGrey(l) ? JQFL_MODEL_GREY : JQFL_MODEL_RGB;
}

bool directRows(const Layout& l, TIFF* t) {
    // These are layouts whose scanlines already hold the output samples. MINISWHITE, palette,
    // tiled, planar and other depths go through libtiff's RGBA rendering instead.
    return !TIFFIsTiled(t) && l.planar == PLANARCONFIG_CONTIG && l.sampleFormat == SAMPLEFORMAT_UINT &&
           (l.bps == 8 || l.bps == 16) &&
           (l.photometric == PHOTOMETRIC_MINISBLACK || (l.photometric == PHOTOMETRIC_RGB && l.spp >= 3));
}

int32_t readRows(TIFF* t, const Layout& l, Raster& out) {
    const int channels = isGrey(l) ? 1 : 3;
    // directRows allows only 8 or 16 bits, so depth is 1 or 2.
    const int depth = l.bps / 8;
    if (const int32_t rc = rasterCheck(static_cast<int>(l.width), static_cast<int>(l.height), channels, depth))
        return rc;
    if (!allocateRaster(out, static_cast<int>(l.width), static_cast<int>(l.height), channels, depth))
        return JQFL_NO_MEMORY;
    const tmsize_t lineSize = TIFFScanlineSize(t);
    // A scanline shorter than the pixels it must hold is treated as damage rather than read past
    // its end.
    const size_t need = static_cast<size_t>(l.width) * l.spp * depth;
    if (lineSize <= 0 || static_cast<size_t>(lineSize) < need)
        return JQFL_CORRUPT;
    std::vector<uint8_t> line(static_cast<size_t>(lineSize));
    for (uint32_t y = 0; y < l.height; ++y) {
        if (TIFFReadScanline(t, line.data(), y, 0) < 0)
            return JQFL_CORRUPT;
        uint8_t* dst = out.data.data() + y * out.rowBytes();
        // When the file has exactly the raster's channels, the row copies straight. Otherwise the
        // first channels samples of each pixel are taken and the rest dropped: for 8-bit RGBA,
        // srcPx is 4 and px is 3.
        if (l.spp == static_cast<uint16_t>(channels)) {
            std::memcpy(dst, line.data(), out.rowBytes());
        } else {
            const size_t px = static_cast<size_t>(depth) * channels;
            const size_t srcPx = static_cast<size_t>(depth) * l.spp;
            for (uint32_t x = 0; x < l.width; ++x)
                std::memcpy(dst + x * px, line.data() + x * srcPx, px);
        }
    }
    return JQFL_OK;
}

int32_t readRgba(TIFF* t, const Layout& l, Raster& out) {
    // A layout libtiff cannot render (floating-point samples, odd depths) is
    // a valid picture this library does not read, not a damaged one.
    char why[1024] = {};
    if (!TIFFRGBAImageOK(t, why))
        return JQFL_UNSUPPORTED;
    // Checking with 4 one-byte channels bounds the 32-bit RGBA buffer below, which is larger than
    // the RGB raster it fills.
    if (const int32_t rc = rasterCheck(static_cast<int>(l.width), static_cast<int>(l.height), 4, 1))
        return rc;
    std::vector<uint32_t> rgba;
    try {
        rgba.resize(static_cast<size_t>(l.width) * l.height);
    } catch (const std::bad_alloc&) {
        return JQFL_NO_MEMORY;
    }
    // The pixels as stored, as the direct path reads them: the file's
    // orientation tag turns them once, later, not here as well.
    uint16_t stored = ORIENTATION_TOPLEFT;
    TIFFGetFieldDefaulted(t, TIFFTAG_ORIENTATION, &stored);
    // An orientation value outside the defined range is read as top-left.
    if (stored < ORIENTATION_TOPLEFT || stored > ORIENTATION_LEFTBOT) stored = ORIENTATION_TOPLEFT;
    if (!TIFFReadRGBAImageOriented(t, l.width, l.height, rgba.data(), stored, 0))
        return JQFL_CORRUPT;
    if (!allocateRaster(out, static_cast<int>(l.width), static_cast<int>(l.height), 3, 1))
        return JQFL_NO_MEMORY;
    // Alpha is dropped, and the output is always 8-bit RGB.
    for (size_t i = 0; i < rgba.size(); ++i) {
        out.data[i * 3] = static_cast<uint8_t>(TIFFGetR(rgba[i]));
        out.data[i * 3 + 1] = static_cast<uint8_t>(TIFFGetG(rgba[i]));
        out.data[i * 3 + 2] = static_cast<uint8_t>(TIFFGetB(rgba[i]));
    }
    return JQFL_OK;
}

}  // namespace

int32_t readTiffHeader(const uint8_t* data, size_t size, TiffHeader& header) {
    OpenedTiff opened(data, size);
    if (!opened.ok)
        return JQFL_CORRUPT;
    TIFF* const tif = opened.tiff.t;
    const Layout& l = opened.l;
    header.width = static_cast<int>(l.width);
    header.height = static_cast<int>(l.height);
    // A depth of 2 is reported only when the direct path would give 16-bit samples, since the RGBA
    // path always gives 8 bits.
    header.depth = directRows(l, tif) && l.bps == 16 ? 2 : 1;
    header.colorModel = colorModelOf(l);
    // The IPTC block is a byte stream whatever type the entry claims: libtiff
    // hands a LONG-typed block of a big-endian file over with every four bytes
    // reversed, so it is taken from the file's own bytes.
    TiffEntryValue raw;
    // When the file's own entry is found, its result is final: an empty block, or one of 4 MiB (1
    // << 22 bytes) or more, leaves the header without IPTC and does not fall back to libtiff.
    if (tiffIfd0Entry(data, size, TIFFTAG_RICHTIFFIPTC, &raw)) {
        if (!raw.bytes.empty() && raw.bytes.size() < (1u << 22)) header.iptc = std::move(raw.bytes);
        return JQFL_OK;
    }
    uint32_t count = 0;
    void* iptc = nullptr;
    if (TIFFGetField(tif, TIFFTAG_RICHTIFFIPTC, &count, &iptc) && iptc && count > 0 && count < (1u << 22)) {
        const auto* b = static_cast<const uint8_t*>(iptc);
        header.iptc.assign(b, b + count);  // libtiff counts this tag in bytes
        // In the fallback, libtiff's swap is undone by reversing each group of four bytes; a
        // trailing group of fewer than four bytes is left as it is.
        if (TIFFIsByteSwapped(tif))
            for (size_t i = 0; i + 4 <= header.iptc.size(); i += 4)
                std::reverse(header.iptc.begin() + static_cast<std::ptrdiff_t>(i),
                             header.iptc.begin() + static_cast<std::ptrdiff_t>(i + 4));
    }
    return JQFL_OK;
}

int32_t decodeTiff(const uint8_t* data, size_t size, Raster& out) {
    OpenedTiff opened(data, size);
    if (!opened.ok)
        return JQFL_CORRUPT;
    TIFF* const tif = opened.tiff.t;
    const Layout& l = opened.l;
    // CMYK is refused before any pixels are read, even though readTiffHeader reports its model.
    if (colorModelOf(l) == JQFL_MODEL_CMYK)
        return JQFL_UNSUPPORTED;
    Raster pixels;
    const int32_t rc = directRows(l, tif) ? readRows(tif, l, pixels) : readRgba(tif, l, pixels);
    // out is assigned only on success; on failure it keeps what it held.
    if (rc == JQFL_OK)
        out = std::move(pixels);
    return rc;
}

namespace {

// How a file's samples lie, and how many bytes each takes once unpacked.
struct SampleLayout {
    uint32_t width = 0, height = 0;
    uint16_t spp = 1, bps = 8;
    bool separate = false;
    // unit is the number of bytes each sample takes once unpacked, as unitOf gives it.
    int unit = 1;

    // With separate planes each stored row holds one sample per pixel.
    uint16_t perPlane() const { return separate ? 1 : spp; }
    // Rounds bits up to whole bytes: 10 pixels of one 1-bit sample make (10 + 7) / 8 = 2 bytes.
    size_t packedRowBytes() const { return (static_cast<size_t>(width) * perPlane() * bps + 7) / 8; }
};

// Bytes per unpacked sample; 0 for sizes that are not kept.
int unitOf(uint16_t bps) {
    // Whole-byte sizes keep their own width (24 bits give 3 bytes, 64 give 8). Other sizes widen
    // to 1, 2 or 4 bytes (4 bits give 1, 12 give 2, 20 give 4). Zero, and anything above 64 or
    // from 33 to 63 that is not a multiple of 8, gives 0.
    if (bps == 0) return 0;
    if (bps % 8 == 0) return bps <= 64 ? bps / 8 : 0;
    return bps < 8 ? 1 : bps < 16 ? 2 : bps < 32 ? 4 : 0;
}

// An unpacked sample of 1, 2 or 4 bytes in the machine's order.
void storeUnit(uint8_t* d, uint32_t v, int unit) {
    // Reached only for sizes that are not whole bytes, where unit is 1, 2 or 4.
    if (unit == 1) {
        *d = static_cast<uint8_t>(v);
    } else if (unit == 2) {
        const uint16_t wide = static_cast<uint16_t>(v);
        std::memcpy(d, &wide, sizeof wide);
    } else {
        std::memcpy(d, &v, sizeof v);
    }
}

uint32_t loadUnit(const uint8_t* d, int unit) {
    if (unit == 1) return *d;
    if (unit == 2) {
        uint16_t wide = 0;
        std::memcpy(&wide, d, sizeof wide);
        return wide;
    }
    uint32_t v = 0;
    std::memcpy(&v, d, sizeof v);
    return v;
}

uint32_t readBits(const uint8_t* p, uint64_t bit, int n) {
    uint32_t v = 0;
    // Bits are taken most significant first: a byte 0xB4 read from bit 0 for 3 bits gives 101,
    // which is 5.
    for (int i = 0; i < n; ++i, ++bit) v = (v << 1) | ((p[bit >> 3] >> (7 - (bit & 7))) & 1u);
    return v;
}

void writeBits(uint8_t* p, uint64_t bit, int n, uint32_t v) {
    // Bits are written most significant first, and each bit is set or cleared, so the target need
    // not be zeroed first.
    for (int i = n - 1; i >= 0; --i, ++bit) {
        const uint8_t mask = static_cast<uint8_t>(0x80u >> (bit & 7));
        if ((v >> i) & 1u) p[bit >> 3] |= mask;
        else p[bit >> 3] &= static_cast<uint8_t>(~mask);
    }
}

// `count` pixels of one stored row (the samples of `plane`, or all of them
// when they are interleaved) into the raster's row from pixel x0.
void unpackRow(const uint8_t* packed, const SampleLayout& s, uint16_t plane, uint32_t x0, uint32_t count,
               uint8_t* row) {
    const size_t px = static_cast<size_t>(s.spp) * s.unit;
    const uint16_t n = s.perPlane();
    // to points at pixel x0 and, for separate planes, at this plane's sample within that pixel, so
    // each plane fills its own position in every pixel.
    uint8_t* to = row + x0 * px + static_cast<size_t>(plane) * s.unit;
    // Interleaved whole-byte samples already lie as the raster holds them.
    if (s.bps % 8 == 0 && !s.separate) {
        std::memcpy(to, packed, count * px);
        return;
    }
    // bit counts from the start of packed, which the callers set to the start of a scanline or of
    // one row within a tile.
    uint64_t bit = 0;
    for (uint32_t x = 0; x < count; ++x, to += px) {
        for (uint16_t k = 0; k < n; ++k) {
            uint8_t* d = to + static_cast<size_t>(k) * s.unit;
            if (s.bps % 8 == 0) {
                std::memcpy(d, packed + bit / 8, static_cast<size_t>(s.unit));
            } else {
                // Sub-byte samples are widened by value, not rescaled: a 4-bit sample of 0xA is
                // stored as 10.
                storeUnit(d, readBits(packed, bit, s.bps), s.unit);
            }
            bit += s.bps;
        }
    }
}

// One raster row of samples of fewer bits than their bytes packed as a contiguous stored row.
void packRow(const uint8_t* row, const SampleLayout& s, uint8_t* packed) {
    // The reverse of the interleaved unpacking; it writes width x spp samples, so packed must hold
    // packedRowBytes bytes.
    uint64_t bit = 0;
    const size_t samples = static_cast<size_t>(s.width) * s.spp;
    for (size_t i = 0; i < samples; ++i, bit += s.bps)
        writeBits(packed, bit, s.bps, loadUnit(row + i * static_cast<size_t>(s.unit), s.unit));
}

int32_t readStrips(TIFF* t, const SampleLayout& s, Raster& out) {
    const tmsize_t lineSize = TIFFScanlineSize(t);
    // A scanline shorter than the packed row would be read past its end, so it is refused.
    if (lineSize <= 0 || static_cast<size_t>(lineSize) < s.packedRowBytes())
        return JQFL_CORRUPT;
    std::vector<uint8_t> line(static_cast<size_t>(lineSize));
    // Plane by plane: each plane's strips follow one another.
    for (uint16_t p = 0; p < (s.separate ? s.spp : 1); ++p)
        for (uint32_t y = 0; y < s.height; ++y) {
            // The plane index is passed as libtiff's sample argument; with interleaved samples it
            // is always 0.
            if (TIFFReadScanline(t, line.data(), y, p) < 0)
                return JQFL_CORRUPT;
            unpackRow(line.data(), s, p, 0, s.width, out.data.data() + y * out.rowBytes());
        }
    return JQFL_OK;
}

int32_t readTiles(TIFF* t, const SampleLayout& s, Raster& out) {
    uint32_t tw = 0, th = 0;
    TIFFGetField(t, TIFFTAG_TILEWIDTH, &tw);
    TIFFGetField(t, TIFFTAG_TILELENGTH, &th);
    const tmsize_t tileSize = TIFFTileSize(t);
    const tmsize_t tileRow = TIFFTileRowSize(t);
    // Each tile row must start on a byte boundary and all th rows must fit in the tile, because
    // rows are taken at offsets of tileRow bytes.
    if (tw == 0 || th == 0 || tileSize <= 0 || tileRow <= 0 ||
        static_cast<uint64_t>(tileRow) * th > static_cast<uint64_t>(tileSize) ||
        (static_cast<uint64_t>(tw) * s.perPlane() * s.bps) % 8 != 0)
        return JQFL_CORRUPT;
    std::vector<uint8_t> tile(static_cast<size_t>(tileSize));
    for (uint16_t p = 0; p < (s.separate ? s.spp : 1); ++p)
        for (uint32_t ty = 0; ty < s.height; ty += th)
            for (uint32_t tx = 0; tx < s.width; tx += tw) {
                // TIFFComputeTile gives the index of the tile that holds (tx, ty) in plane p.
                if (TIFFReadEncodedTile(t, TIFFComputeTile(t, tx, ty, 0, p), tile.data(), tileSize) < 0)
                    return JQFL_CORRUPT;
                // Tiles on the right and bottom edges hang past the picture; only the columns and
                // rows inside it are unpacked.
                const uint32_t across = std::min(tw, s.width - tx);
                for (uint32_t r = 0; r < th && ty + r < s.height; ++r)
                    unpackRow(tile.data() + r * static_cast<size_t>(tileRow), s, p, tx, across,
                              out.data.data() + (ty + r) * out.rowBytes());
            }
    return JQFL_OK;
}

// Samples whose stored form is not what they mean are refused: they would
// need a colour conversion, which the picture's ordinary decoding does.
bool keepsSamples(TIFF* t, const Layout& l, uint16_t compression) {
    // Old-style JPEG and the LogL and LogLuv encodings are refused outright.
    if (compression == COMPRESSION_OJPEG || l.photometric == PHOTOMETRIC_LOGL || l.photometric == PHOTOMETRIC_LOGLUV)
        return false;
    if (l.photometric == PHOTOMETRIC_YCBCR) {
        // JPEG-compressed YCbCr is handed over as RGB by libtiff's decoder.
        if (compression != COMPRESSION_JPEG || !TIFFSetField(t, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB))
            return false;
    }
    return unitOf(l.bps) != 0 && l.spp > 0;
}

// How many samples are colour by the photometric interpretation; the rest are extra.
uint16_t colourSamples(TIFF* t, const Layout& l) {
    // Consulted only when the EXTRASAMPLES tag is missing or does not fit, to count how many
    // samples are extra.
    switch (l.photometric) {
    case PHOTOMETRIC_RGB: case PHOTOMETRIC_YCBCR: case PHOTOMETRIC_CIELAB: case PHOTOMETRIC_ICCLAB:
    case PHOTOMETRIC_ITULAB:
        return 3;
    case PHOTOMETRIC_SEPARATED: {
        uint16_t inks = 4;
        TIFFGetFieldDefaulted(t, TIFFTAG_NUMBEROFINKS, &inks);
        return inks;
    }
    default:
        return 1;
    }
}

void storageOf(TIFF* t, const Layout& l, TiffExtras& storage) {
    TIFFGetFieldDefaulted(t, TIFFTAG_COMPRESSION, &storage.compression);
    TIFFGetFieldDefaulted(t, TIFFTAG_PREDICTOR, &storage.predictor);
    // Plain TIFFGetField, so a file without a fill order leaves the value storage already holds.
    TIFFGetField(t, TIFFTAG_FILLORDER, &storage.fillOrder);
    storage.photometric = l.photometric == PHOTOMETRIC_YCBCR ? PHOTOMETRIC_RGB : l.photometric;
    storage.bitsPerSample = l.bps;
    storage.sampleFormat = l.sampleFormat;
    uint16_t count = 0;
    uint16_t* types = nullptr;
    // The tag is accepted only while it leaves at least one colour sample, the same rule
    // encodeTiff enforces on writing.
    if (TIFFGetField(t, TIFFTAG_EXTRASAMPLES, &count, &types) && types && count < l.spp) {
        storage.extraSamples.assign(types, types + count);
    } else {
        const uint16_t colour = colourSamples(t, l);
        storage.extraSamples.assign(l.spp > colour ? l.spp - colour : 0, EXTRASAMPLE_UNSPECIFIED);
    }
    if (l.photometric == PHOTOMETRIC_SEPARATED)
        TIFFGetField(t, TIFFTAG_INKSET, &storage.inkSet);
    uint16_t *red = nullptr, *green = nullptr, *blue = nullptr;
    // The map holds 2^bps entries per channel, red then green then blue: 768 values for 8 bits.
    if (l.photometric == PHOTOMETRIC_PALETTE && l.bps <= 16 && TIFFGetField(t, TIFFTAG_COLORMAP, &red, &green, &blue)) {
        const size_t n = size_t{1} << l.bps;
        storage.colourMap.assign(red, red + n);
        storage.colourMap.insert(storage.colourMap.end(), green, green + n);
        storage.colourMap.insert(storage.colourMap.end(), blue, blue + n);
    }
}

// More samples a pixel than a picture carries (colour, alpha and the spot
// colours of a print job): a header that claims thousands would have a picture
// of a few pixels held, turned and packed again as hundreds of megabytes.
constexpr uint16_t kMostSamplesPerPixel = 64;

}  // namespace

int32_t decodeTiffSamples(const uint8_t* data, size_t size, Raster& out, TiffExtras& storage) {
    OpenedTiff opened(data, size);
    if (!opened.ok)
        return JQFL_CORRUPT;
    TIFF* const tif = opened.tiff.t;
    const Layout& l = opened.l;
    uint16_t compression = COMPRESSION_NONE;
    TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
    // Samples per pixel are capped before any allocation, for the reason given at
    // kMostSamplesPerPixel.
    if (!keepsSamples(tif, l, compression) || l.spp > kMostSamplesPerPixel)
        return JQFL_UNSUPPORTED;
    SampleLayout s;
    s.width = l.width;
    s.height = l.height;
    s.spp = l.spp;
    s.bps = l.bps;
    // A single sample per pixel reads the same either way, so it takes the interleaved path.
    s.separate = l.planar == PLANARCONFIG_SEPARATE && l.spp > 1;
    s.unit = unitOf(l.bps);
    const int w = static_cast<int>(l.width), h = static_cast<int>(l.height);
    // The check and the allocation use the file's own sample count and unpacked unit, not the
    // library's 1 or 3 channels.
    if (const int32_t rc = rasterCheck(w, h, l.spp, s.unit))
        return rc;
    Raster pixels;
    if (!allocateRaster(pixels, w, h, l.spp, s.unit))
        return JQFL_NO_MEMORY;
    if (const int32_t rc = TIFFIsTiled(tif) ? readTiles(tif, s, pixels) : readStrips(tif, s, pixels); rc != JQFL_OK)
        return rc;
    // Storage is read only after every failure point, so a failed decode leaves both out and
    // storage untouched.
    storageOf(tif, l, storage);
    out = std::move(pixels);
    return JQFL_OK;
}

namespace {

// The compressions written again as they were: lossless ones this libtiff
// has an encoder for (the fax ones only for one bit a pixel). Any other is
// written uncompressed, which loses nothing.
uint16_t writableCompression(uint16_t compression, uint16_t bps, uint16_t spp) {
    // A fax compression asked for with anything other than one 1-bit sample falls back to none.
    // The rest of the listed compressions are kept only if libtiff was built with their codec.
    switch (compression) {
    case COMPRESSION_CCITTFAX3:
    case COMPRESSION_CCITTFAX4:
        if (bps != 1 || spp != 1) return COMPRESSION_NONE;
        [[fallthrough]];
    case COMPRESSION_LZW:
    case COMPRESSION_ADOBE_DEFLATE:
    case COMPRESSION_DEFLATE:
    case COMPRESSION_PACKBITS:
    case COMPRESSION_LZMA:
    case COMPRESSION_ZSTD:
        return TIFFIsCODECConfigured(compression) ? compression : COMPRESSION_NONE;
    default:
        return COMPRESSION_NONE;
    }
}

// Only the dictionary and entropy coders listed outside this test are given a predictor.
bool takesPredictor(uint16_t compression) {
    return compression != COMPRESSION_NONE && compression != COMPRESSION_PACKBITS &&
           compression != COMPRESSION_CCITTFAX3 && compression != COMPRESSION_CCITTFAX4;
}

// Dimensions, sample meaning, depth and storage of the samples.
void setSampleTags(TIFF* t, const Raster& in, const TiffExtras& extras, uint16_t bps) {
    // encodeTiff ensures that colour is at least one before this runs.
    const int colour = in.channels - static_cast<int>(extras.extraSamples.size());
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(in.width));
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(in.height));
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, static_cast<uint16_t>(in.channels));
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, bps);
    if (extras.sampleFormat != SAMPLEFORMAT_UINT)
        TIFFSetField(t, TIFFTAG_SAMPLEFORMAT, extras.sampleFormat);
    // A negative photometric means none was recorded: one colour sample is then written as grey
    // and any more as RGB.
    const uint16_t photometric = extras.photometric >= 0 ? static_cast<uint16_t>(extras.photometric)
                                 : colour == 1 ? uint16_t{PHOTOMETRIC_MINISBLACK}
                                               : uint16_t{PHOTOMETRIC_RGB};
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, photometric);
    // The map is written only when it has exactly three times 2^bps entries, with bps capped at 16
    // for the shift.
    const size_t entries = size_t{1} << std::min<uint16_t>(bps, 16);
    if (photometric == PHOTOMETRIC_PALETTE && extras.colourMap.size() == 3 * entries)
        TIFFSetField(t, TIFFTAG_COLORMAP, extras.colourMap.data(), extras.colourMap.data() + entries,
                     extras.colourMap.data() + 2 * entries);
    if (extras.inkSet)
        TIFFSetField(t, TIFFTAG_INKSET, extras.inkSet);
    // Always interleaved, since the raster holds each pixel's samples together even when the
    // source used separate planes.
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    if (extras.fillOrder == FILLORDER_MSB2LSB || extras.fillOrder == FILLORDER_LSB2MSB)
        TIFFSetField(t, TIFFTAG_FILLORDER, extras.fillOrder);
    if (!extras.extraSamples.empty())
        TIFFSetField(t, TIFFTAG_EXTRASAMPLES, static_cast<uint16_t>(extras.extraSamples.size()),
                     extras.extraSamples.data());
    const uint16_t compression = writableCompression(extras.compression, bps, static_cast<uint16_t>(in.channels));
    TIFFSetField(t, TIFFTAG_COMPRESSION, compression);
    // Differences of whole samples: of integers, or of floating-point bytes.
    const bool predictor = (extras.predictor == PREDICTOR_HORIZONTAL && bps % 8 == 0) ||
                           (extras.predictor == PREDICTOR_FLOATINGPOINT && extras.sampleFormat == SAMPLEFORMAT_IEEEFP);
    if (takesPredictor(compression) && predictor)
        TIFFSetField(t, TIFFTAG_PREDICTOR, extras.predictor);
}

// The raster's rows, packed to `bps` bits a sample when that is not whole bytes.
int32_t writeRows(TIFF* t, const Raster& in, uint16_t bps) {
    SampleLayout s;
    s.width = static_cast<uint32_t>(in.width);
    s.spp = static_cast<uint16_t>(in.channels);
    s.bps = bps;
    s.unit = in.depth;
    // Sub-byte samples are packed back into bits; whole-byte rows copy as they are.
    const bool packed = bps % 8 != 0;
    // Each row through a copy: a predictor's encoder may change the row it is given.
    std::vector<uint8_t> row(packed ? s.packedRowBytes() : in.rowBytes());
    for (int y = 0; y < in.height; ++y) {
        const uint8_t* from = in.data.data() + static_cast<size_t>(y) * in.rowBytes();
        if (packed) packRow(from, s, row.data());
        else std::copy(from, from + in.rowBytes(), row.begin());
        // Rows are written in order, from 0 up, as TIFFWriteScanline requires for a compressed
        // strip.
        if (TIFFWriteScanline(t, row.data(), static_cast<uint32_t>(y), 0) < 0)
            return JQFL_WRITE_ERROR;
    }
    return JQFL_OK;
}

}  // namespace

int32_t encodeTiff(const Raster& in, const std::string& path, const std::vector<TiffTextTag>& texts,
                   const std::vector<uint8_t>& iptc, const TiffExtras& extras) {
    // At least one sample must remain for colour once the extra samples are counted out.
    if (extras.extraSamples.size() >= static_cast<size_t>(in.channels))
        return JQFL_BAD_PARAMETER;
    // With no recorded size the depth decides: 2 bytes give 16 bits. A recorded 12 bits fits a
    // depth of 2 but is refused for a depth of 1.
    const uint16_t bps = extras.bitsPerSample ? extras.bitsPerSample : static_cast<uint16_t>(in.depth * 8);
    if (unitOf(bps) != in.depth)
        return JQFL_BAD_PARAMETER;
    quietLibtiff();
    // From here on, every return closes the file through the closer.
    TiffCloser t{TIFFOpen(path.c_str(), "w")};
    if (!t.t)
        return JQFL_WRITE_ERROR;
    setSampleTags(t.t, in, extras, bps);
    // The raster is written top-left, whatever orientation its source had.
    TIFFSetField(t.t, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
    TIFFSetField(t.t, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(t.t, 0));
    for (const TiffTextTag& tt : texts)
        TIFFSetField(t.t, tt.tag, tt.text.c_str());
    if (!extras.icc.empty())
        TIFFSetField(t.t, TIFFTAG_ICCPROFILE, static_cast<uint32_t>(extras.icc.size()), extras.icc.data());
    if (!extras.xmp.empty())
        TIFFSetField(t.t, TIFFTAG_XMLPACKET, static_cast<uint32_t>(extras.xmp.size()), extras.xmp.data());
    if (extras.xResolution > 0 && extras.yResolution > 0) {
        TIFFSetField(t.t, TIFFTAG_XRESOLUTION, static_cast<float>(extras.xResolution));
        TIFFSetField(t.t, TIFFTAG_YRESOLUTION, static_cast<float>(extras.yResolution));
        if (extras.resolutionUnit >= 1 && extras.resolutionUnit <= 3)
            TIFFSetField(t.t, TIFFTAG_RESOLUTIONUNIT, extras.resolutionUnit);
    }
    // The block is padded with zeros to a multiple of four bytes (10 bytes become 12), matching
    // the four-byte groups the reader above reverses.
    if (!iptc.empty()) {
        std::vector<uint8_t> padded(iptc);
        padded.resize((padded.size() + 3) / 4 * 4, 0);
        TIFFSetField(t.t, TIFFTAG_RICHTIFFIPTC, static_cast<uint32_t>(padded.size()), padded.data());
    }
    if (const int32_t rc = writeRows(t.t, in, bps); rc != JQFL_OK)
        return rc;
    // The flush writes out the pending data and directory, so failing here means the file is
    // incomplete.
    if (!TIFFFlush(t.t))
        return JQFL_WRITE_ERROR;
    return JQFL_OK;
}

}  // namespace jqfl
