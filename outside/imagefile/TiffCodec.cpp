#include "outside/imagefile/TiffCodec.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include <tiffio.h>

#include "outside/imagefile/JqFileLib.h"
#include "outside/imagefile/TiffDirectory.h"

namespace jqfl {

namespace {

struct MemoryFile {
    const uint8_t* data;
    toff_t size;
    toff_t pos;
};

tsize_t memRead(thandle_t h, tdata_t buf, tsize_t n) {
    auto* f = static_cast<MemoryFile*>(h);
    if (n <= 0 || f->pos >= f->size) return 0;
    const toff_t take = std::min<toff_t>(static_cast<toff_t>(n), f->size - f->pos);
    std::memcpy(buf, f->data + f->pos, static_cast<size_t>(take));
    f->pos += take;
    return static_cast<tsize_t>(take);
}
tsize_t memWrite(thandle_t, tdata_t, tsize_t) { return 0; }
toff_t memSeek(thandle_t h, toff_t off, int whence) {
    auto* f = static_cast<MemoryFile*>(h);
    toff_t base = whence == SEEK_CUR ? f->pos : whence == SEEK_END ? f->size : 0;
    const toff_t target = base + off;
    if (target > f->size) return static_cast<toff_t>(-1);
    f->pos = target;
    return f->pos;
}
int memClose(thandle_t) { return 0; }
toff_t memSize(thandle_t h) { return static_cast<MemoryFile*>(h)->size; }
int memMap(thandle_t, tdata_t*, toff_t*) { return 0; }
void memUnmap(thandle_t, tdata_t, toff_t) {}

void quietLibtiff() {
    static std::once_flag once;
    std::call_once(once, [] {
        TIFFSetErrorHandler(nullptr);
        TIFFSetWarningHandler(nullptr);
    });
}

struct TiffCloser {
    TIFF* t;
    ~TiffCloser() { if (t) TIFFClose(t); }
};

TIFF* openMemory(MemoryFile& f) {
    quietLibtiff();
    return TIFFClientOpen("memory", "rm", &f, memRead, memWrite, memSeek, memClose, memSize, memMap, memUnmap);
}

struct Layout {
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
    if (!TIFFGetField(t, TIFFTAG_PHOTOMETRIC, &l.photometric))
        l.photometric = l.spp >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK;
    return l;
}

int colorModelOf(const Layout& l) {
    if (l.photometric == PHOTOMETRIC_SEPARATED) return JQFL_MODEL_CMYK;
    if ((l.photometric == PHOTOMETRIC_MINISBLACK || l.photometric == PHOTOMETRIC_MINISWHITE) && l.spp == 1)
        return JQFL_MODEL_GREY;
    return JQFL_MODEL_RGB;
}

bool directRows(const Layout& l, TIFF* t) {
    return !TIFFIsTiled(t) && l.planar == PLANARCONFIG_CONTIG && l.sampleFormat == SAMPLEFORMAT_UINT &&
           (l.bps == 8 || l.bps == 16) &&
           ((l.photometric == PHOTOMETRIC_MINISBLACK && l.spp == 1) || (l.photometric == PHOTOMETRIC_RGB && l.spp >= 3));
}

int32_t readRows(TIFF* t, const Layout& l, Raster& out) {
    const int channels = l.spp == 1 ? 1 : 3;
    const int depth = l.bps / 8;
    if (const int32_t rc = rasterCheck(static_cast<int>(l.width), static_cast<int>(l.height), channels, depth))
        return rc;
    if (!allocateRaster(out, static_cast<int>(l.width), static_cast<int>(l.height), channels, depth))
        return JQFL_NO_MEMORY;
    const tmsize_t lineSize = TIFFScanlineSize(t);
    const size_t need = static_cast<size_t>(l.width) * l.spp * depth;
    if (lineSize <= 0 || static_cast<size_t>(lineSize) < need)
        return JQFL_CORRUPT;
    std::vector<uint8_t> line(static_cast<size_t>(lineSize));
    for (uint32_t y = 0; y < l.height; ++y) {
        if (TIFFReadScanline(t, line.data(), y, 0) < 0)
            return JQFL_CORRUPT;
        uint8_t* dst = out.data.data() + y * out.rowBytes();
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
    if (stored < ORIENTATION_TOPLEFT || stored > ORIENTATION_LEFTBOT) stored = ORIENTATION_TOPLEFT;
    if (!TIFFReadRGBAImageOriented(t, l.width, l.height, rgba.data(), stored, 0))
        return JQFL_CORRUPT;
    if (!allocateRaster(out, static_cast<int>(l.width), static_cast<int>(l.height), 3, 1))
        return JQFL_NO_MEMORY;
    for (size_t i = 0; i < rgba.size(); ++i) {
        out.data[i * 3] = static_cast<uint8_t>(TIFFGetR(rgba[i]));
        out.data[i * 3 + 1] = static_cast<uint8_t>(TIFFGetG(rgba[i]));
        out.data[i * 3 + 2] = static_cast<uint8_t>(TIFFGetB(rgba[i]));
    }
    return JQFL_OK;
}

}  // namespace

int32_t readTiffHeader(const uint8_t* data, size_t size, TiffHeader& header) {
    MemoryFile f{data, static_cast<toff_t>(size), 0};
    TiffCloser t{openMemory(f)};
    if (!t.t)
        return JQFL_CORRUPT;
    const Layout l = layoutOf(t.t);
    if (l.width == 0 || l.height == 0 || l.width > 65535 || l.height > 65535)
        return JQFL_CORRUPT;
    header.width = static_cast<int>(l.width);
    header.height = static_cast<int>(l.height);
    header.depth = directRows(l, t.t) && l.bps == 16 ? 2 : 1;
    header.colorModel = colorModelOf(l);
    // The IPTC block is a byte stream whatever type the entry claims: libtiff
    // hands a LONG-typed block of a big-endian file over with every four bytes
    // reversed, so it is taken from the file's own bytes.
    TiffEntryValue raw;
    if (tiffIfd0Entry(data, size, TIFFTAG_RICHTIFFIPTC, &raw)) {
        if (!raw.bytes.empty() && raw.bytes.size() < (1u << 22)) header.iptc = std::move(raw.bytes);
        return JQFL_OK;
    }
    uint32_t count = 0;
    void* iptc = nullptr;
    if (TIFFGetField(t.t, TIFFTAG_RICHTIFFIPTC, &count, &iptc) && iptc && count > 0 && count < (1u << 22)) {
        const auto* b = static_cast<const uint8_t*>(iptc);
        header.iptc.assign(b, b + count);  // libtiff counts this tag in bytes
        if (TIFFIsByteSwapped(t.t))
            for (size_t i = 0; i + 4 <= header.iptc.size(); i += 4)
                std::reverse(header.iptc.begin() + static_cast<std::ptrdiff_t>(i),
                             header.iptc.begin() + static_cast<std::ptrdiff_t>(i + 4));
    }
    return JQFL_OK;
}

int32_t decodeTiff(const uint8_t* data, size_t size, Raster& out) {
    MemoryFile f{data, static_cast<toff_t>(size), 0};
    TiffCloser t{openMemory(f)};
    if (!t.t)
        return JQFL_CORRUPT;
    const Layout l = layoutOf(t.t);
    if (l.width == 0 || l.height == 0 || l.width > 65535 || l.height > 65535)
        return JQFL_CORRUPT;
    if (colorModelOf(l) == JQFL_MODEL_CMYK)
        return JQFL_UNSUPPORTED;
    Raster pixels;
    const int32_t rc = directRows(l, t.t) ? readRows(t.t, l, pixels) : readRgba(t.t, l, pixels);
    if (rc == JQFL_OK)
        out = std::move(pixels);
    return rc;
}

int32_t decodeTiffSamples(const uint8_t* data, size_t size, Raster& out, TiffExtras& storage) {
    MemoryFile f{data, static_cast<toff_t>(size), 0};
    TiffCloser t{openMemory(f)};
    if (!t.t)
        return JQFL_CORRUPT;
    const Layout l = layoutOf(t.t);
    if (l.width == 0 || l.height == 0 || l.width > 65535 || l.height > 65535)
        return JQFL_CORRUPT;
    if (!directRows(l, t.t))
        return JQFL_UNSUPPORTED;
    const uint16_t colour = l.photometric == PHOTOMETRIC_RGB ? 3 : 1;
    uint16_t count = 0;
    uint16_t* types = nullptr;
    storage.extraSamples.assign(l.spp - colour, EXTRASAMPLE_UNSPECIFIED);
    if (TIFFGetField(t.t, TIFFTAG_EXTRASAMPLES, &count, &types) && types)
        for (uint16_t i = 0; i < count && i < storage.extraSamples.size(); ++i) storage.extraSamples[i] = types[i];
    TIFFGetFieldDefaulted(t.t, TIFFTAG_COMPRESSION, &storage.compression);
    TIFFGetFieldDefaulted(t.t, TIFFTAG_PREDICTOR, &storage.predictor);
    const int depth = l.bps / 8;
    if (const int32_t rc = rasterCheck(static_cast<int>(l.width), static_cast<int>(l.height), l.spp, depth))
        return rc;
    Raster pixels;
    if (!allocateRaster(pixels, static_cast<int>(l.width), static_cast<int>(l.height), l.spp, depth))
        return JQFL_NO_MEMORY;
    const tmsize_t lineSize = TIFFScanlineSize(t.t);
    if (lineSize <= 0 || static_cast<size_t>(lineSize) < pixels.rowBytes())
        return JQFL_CORRUPT;
    std::vector<uint8_t> line(static_cast<size_t>(lineSize));
    for (uint32_t y = 0; y < l.height; ++y) {
        if (TIFFReadScanline(t.t, line.data(), y, 0) < 0)
            return JQFL_CORRUPT;
        std::memcpy(pixels.data.data() + y * pixels.rowBytes(), line.data(), pixels.rowBytes());
    }
    out = std::move(pixels);
    return JQFL_OK;
}

namespace {

// The compressions written again as they were: lossless ones this libtiff
// has an encoder for. Any other is written uncompressed.
uint16_t writableCompression(uint16_t compression) {
    switch (compression) {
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

}  // namespace

int32_t encodeTiff(const Raster& in, const std::string& path, const std::vector<TiffTextTag>& texts,
                   const std::vector<uint8_t>& iptc, const TiffExtras& extras) {
    if (extras.extraSamples.size() >= static_cast<size_t>(in.channels))
        return JQFL_BAD_PARAMETER;
    const int colour = in.channels - static_cast<int>(extras.extraSamples.size());
    quietLibtiff();
    TiffCloser t{TIFFOpen(path.c_str(), "w")};
    if (!t.t)
        return JQFL_WRITE_ERROR;
    TIFFSetField(t.t, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(in.width));
    TIFFSetField(t.t, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(in.height));
    TIFFSetField(t.t, TIFFTAG_SAMPLESPERPIXEL, static_cast<uint16_t>(in.channels));
    TIFFSetField(t.t, TIFFTAG_BITSPERSAMPLE, static_cast<uint16_t>(in.depth * 8));
    TIFFSetField(t.t, TIFFTAG_PHOTOMETRIC, colour == 1 ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_RGB);
    TIFFSetField(t.t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    if (!extras.extraSamples.empty())
        TIFFSetField(t.t, TIFFTAG_EXTRASAMPLES, static_cast<uint16_t>(extras.extraSamples.size()),
                     extras.extraSamples.data());
    const uint16_t compression = writableCompression(extras.compression);
    TIFFSetField(t.t, TIFFTAG_COMPRESSION, compression);
    if (compression != COMPRESSION_NONE && compression != COMPRESSION_PACKBITS &&
        extras.predictor == PREDICTOR_HORIZONTAL)
        TIFFSetField(t.t, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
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
    if (!iptc.empty()) {
        std::vector<uint8_t> padded(iptc);
        padded.resize((padded.size() + 3) / 4 * 4, 0);
        TIFFSetField(t.t, TIFFTAG_RICHTIFFIPTC, static_cast<uint32_t>(padded.size()), padded.data());
    }
    // Each row through a copy: a predictor's encoder may change the row it is given.
    std::vector<uint8_t> row(in.rowBytes());
    for (int y = 0; y < in.height; ++y) {
        const uint8_t* from = in.data.data() + static_cast<size_t>(y) * in.rowBytes();
        std::copy(from, from + in.rowBytes(), row.begin());
        if (TIFFWriteScanline(t.t, row.data(), static_cast<uint32_t>(y), 0) < 0)
            return JQFL_WRITE_ERROR;
    }
    if (!TIFFFlush(t.t))
        return JQFL_WRITE_ERROR;
    return JQFL_OK;
}

}  // namespace jqfl
