/*
 * Turns picture files into small RGB thumbnails and reads the capture date out of a JPEG's header
 * bytes. MakeThumbnail checks the first four bytes of the file. A TIFF goes through libtiff, which
 * reads it a band of rows at a time and subsamples it by a whole step. Anything else is tried as a
 * JPEG using libjpeg's reduced-size decode, and any failure yields a mid-grey 8 by 8 field
 * instead. Both decoders fill the same SimThumbnail layout of top-down RGB rows padded to a
 * multiple of four bytes. ExifDateOf walks the APPn segments of a header and reads
 * DateTimeOriginal through TiffBlock.
 */
#include "outside/dorn/SimCamPictures.h"

#include "outside/tiff/TiffBlock.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <iterator>
#include <mutex>
#include <vector>

#include <jpeglib.h>
#include <tiffio.h>

namespace {

// libjpeg's error record comes first, so the pointer libjpeg hands to OnJpegError can be cast back
// to the whole struct to reach the jump buffer.
struct ErrorManager {
    jpeg_error_mgr base;
    jmp_buf jump;
};

// Replaces libjpeg's default exit: control returns to the setjmp in Decode, which destroys the
// decompressor and reports failure.
void OnJpegError(j_common_ptr info)
{
    longjmp(reinterpret_cast<ErrorManager*>(info->err)->jump, 1);
}

// The fallback thumbnail: 8 pixels of 3 bytes make exactly 24 bytes a row, already a multiple of
// 4, and every byte is 0x80.
SimThumbnail GreyField()
{
    SimThumbnail t;
    t.width = 8;
    t.height = 8;
    t.rowBytes = 24;
    t.pixels.assign(static_cast<size_t>(t.rowBytes) * t.height, 0x80);
    return t;
}

// Decodes into t; false on any failure. Kept apart from the longjmp target's
// caller so that no object with a destructor lives across setjmp.
bool Decode(FILE* file, SimThumbnail* t)
{
    jpeg_decompress_struct info;
    ErrorManager error;
    info.err = jpeg_std_error(&error.base);
    error.base.error_exit = OnJpegError;
    if (setjmp(error.jump)) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_create_decompress(&info);
    jpeg_stdio_src(&info, file);
    jpeg_read_header(&info, TRUE);
    info.out_color_space = JCS_RGB;
    info.scale_num = 1;
    info.scale_denom = 1;
    while (info.scale_denom < 8 && info.image_width / info.scale_denom > 160) info.scale_denom *= 2;
    jpeg_start_decompress(&info);
    t->width = info.output_width;
    t->height = info.output_height;
    // Rows are padded up to a multiple of 4: a 125-pixel row of 375 bytes takes 376.
    t->rowBytes = (t->width * 3 + 3) & ~3u;
    t->pixels.assign(static_cast<size_t>(t->rowBytes) * t->height, 0);
    while (info.output_scanline < info.output_height) {
        // Each scanline is decoded straight into its padded row of the output, and the padding
        // bytes stay zero.
        JSAMPROW row = t->pixels.data() + static_cast<size_t>(info.output_scanline) * t->rowBytes;
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return true;
}

struct TiffCloser {
    TIFF* tiff;
    ~TiffCloser() { if (tiff) TIFFClose(tiff); }
};

struct RgbaImageEnd {
    TIFFRGBAImage* image;
    ~RgbaImageEnd() { TIFFRGBAImageEnd(image); }
};

// A TIFF reduced by whole steps to at most 160 pixels wide, each kept pixel
// as its file stores it (the picture's orientation turns it later, as it
// turns a JPEG's). It is read a strip (or a row of tiles) at a time, so a
// large picture is never held whole.
bool DecodeTiff(const std::string& path, SimThumbnail* t)
{
    // libtiff's handlers are process-wide, so they are set to null once, on first use, for every
    // later caller.
    static std::once_flag quiet;
    std::call_once(quiet, [] {
        TIFFSetErrorHandler(nullptr);
        TIFFSetWarningHandler(nullptr);
    });
    // TiffCloser and RgbaImageEnd release the handle and the RGBA reader on every early return.
    // end is declared after file, so the reader is ended before the file closes.
    const TiffCloser file{TIFFOpen(path.c_str(), "r")};
    char message[1024] = {};
    if (!file.tiff || !TIFFRGBAImageOK(file.tiff, message)) return false;
    TIFFRGBAImage image;
    if (!TIFFRGBAImageBegin(&image, file.tiff, 0, message)) return false;
    const RgbaImageEnd end{&image};
    // The stored orientation is requested as the output orientation when it is one of the eight
    // defined values; any other value falls back to top-left.
    uint16_t stored = ORIENTATION_TOPLEFT;
    TIFFGetFieldDefaulted(file.tiff, TIFFTAG_ORIENTATION, &stored);
    image.req_orientation = stored >= ORIENTATION_TOPLEFT && stored <= ORIENTATION_LEFTBOT ? stored
                                                                                         : ORIENTATION_TOPLEFT;
    const uint32_t w = image.width, h = image.height;
    // Refuses empty pictures and any side over 65535.
    if (w == 0 || h == 0 || w > 65535 || h > 65535) return false;
    uint32_t band = 0;
    if (TIFFIsTiled(file.tiff) ? !TIFFGetField(file.tiff, TIFFTAG_TILELENGTH, &band)
                               : !TIFFGetFieldDefaulted(file.tiff, TIFFTAG_ROWSPERSTRIP, &band))
        return false;
    // A band is one strip or one row of tiles, clamped to 1..h. A band over 64 Mi pixels, which is
    // 256 MiB of RGBA, is refused.
    band = std::clamp<uint32_t>(band, 1, h);
    if (uint64_t{band} * w > (64u << 20)) return false;
    // The whole-number step keeps the width within 160: w 4000 gives step 25 and width 160, while
    // w 161 gives step 2 and width 81. The height is reduced by the same step.
    const uint32_t step = (w + 159) / 160;
    t->width = (w + step - 1) / step;
    t->height = (h + step - 1) / step;
    t->rowBytes = (t->width * 3 + 3) & ~3u;
    t->pixels.assign(static_cast<size_t>(t->rowBytes) * t->height, 0);
    std::vector<uint32_t> rgba(static_cast<size_t>(band) * w);
    for (uint32_t top = 0; top < h; top += band) {
        const uint32_t rows = std::min(band, h - top);
        image.row_offset = static_cast<int>(top);
        image.col_offset = 0;
        if (!TIFFRGBAImageGet(&image, rgba.data(), w, rows)) return false;
        // y starts at the first multiple of step inside this band. With step 5 and a band starting
        // at row 16, rows 20, 25 and so on are taken, each landing in output row y / step.
        for (uint32_t y = (top + step - 1) / step * step; y < top + rows; y += step) {
            uint8_t* out = t->pixels.data() + static_cast<size_t>(y / step) * t->rowBytes;
            const uint32_t* in = rgba.data() + static_cast<size_t>(y - top) * w;
            for (uint32_t x = 0; x < w; x += step, out += 3) {
                out[0] = static_cast<uint8_t>(TIFFGetR(in[x]));
                out[1] = static_cast<uint8_t>(TIFFGetG(in[x]));
                out[2] = static_cast<uint8_t>(TIFFGetB(in[x]));
            }
        }
    }
    return true;
}

// Checks for the little- or big-endian TIFF signature, then rewinds so the JPEG decoder reads from
// the start.
bool IsTiffFile(FILE* file)
{
    uint8_t start[4] = {};
    const bool tiff = std::fread(start, 1, 4, file) == 4 &&
                      (std::memcmp(start, "II*\0", 4) == 0 || std::memcmp(start, "MM\0*", 4) == 0);
    std::rewind(file);
    return tiff;
}

}  // namespace

// A JPEG is decoded from the open handle. A TIFF is reopened by path inside libtiff after the
// handle is closed. A result with zero width or height is also replaced by the grey field.
SimThumbnail MakeThumbnail(const std::string& path)
{
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return GreyField();
    SimThumbnail t;
    const bool tiff = IsTiffFile(file);
    bool ok = !tiff && Decode(file, &t);
    std::fclose(file);
    if (tiff) ok = DecodeTiff(path, &t);
    return ok && t.width > 0 && t.height > 0 ? t : GreyField();
}

// Starts after the two SOI bytes and walks consecutive APPn segments (markers E0 to EF) only; the
// first segment of any other kind ends the search. Each length counts its own two bytes, so the
// next marker sits at at + 2 + length. A segment running past the header's end gives false.
bool ExifDateOf(const std::vector<uint8_t>& header, uint16_t date[6])
{
    // Find the APP1 segment that holds "Exif\0\0".
    size_t at = 2;
    while (at + 4 <= header.size() && header[at] == 0xFF && header[at + 1] >= 0xE0 && header[at + 1] <= 0xEF) {
        const size_t length = (size_t(header[at + 2]) << 8) | header[at + 3];
        if (length < 2 || at + 2 + length > header.size()) return false;
        if (header[at + 1] == 0xE1 && length >= 8 && std::memcmp(&header[at + 4], "Exif\0\0", 6) == 0) {
            // The TIFF structure begins after the 4 bytes of marker and length and the 6 of the
            // Exif signature, so length - 8 is what remains of the segment.
            const tiffblock::TiffBlock r(&header[at + 10], length - 8);
            const auto ifd0 = r.firstIfd();
            const auto exifEntry = ifd0 ? r.find(*ifd0, 0x8769) : std::nullopt;
            // Tag 0x8769 of IFD0 points to the EXIF directory, whose tag 0x9003 is
            // DateTimeOriginal. It must be ASCII (type 2) with at least 19 characters, the length
            // of YYYY:MM:DD HH:MM:SS.
            const auto taken = exifEntry ? r.find(r.word(*exifEntry), 0x9003) : std::nullopt;
            if (!taken || taken->type != 2 || taken->count < 19) return false;
            const auto where = r.valueOf(*taken, 1);
            if (!where) return false;
            const std::string_view text = r.text(where->first, 19);
            unsigned v[6] = {};
            if (std::sscanf(std::string(text).c_str(), "%4u:%2u:%2u %2u:%2u:%2u", &v[0], &v[1], &v[2], &v[3],
                            &v[4], &v[5]) != 6)
                return false;
            // A second of 60 is accepted, and the day is checked only against 31, not against the
            // month.
            if (v[0] < 1900 || v[1] < 1 || v[1] > 12 || v[2] < 1 || v[2] > 31 || v[3] > 23 || v[4] > 59 || v[5] > 60)
                return false;
            for (int i = 0; i < 6; ++i) date[i] = static_cast<uint16_t>(v[i]);
            return true;
        }
        at += 2 + length;
    }
    return false;
}
