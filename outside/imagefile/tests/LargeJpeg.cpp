/*
 * Writes a left-red, right-blue test JPEG through libjpeg one scanline at a time, and lets a test
 * patch the written file's frame header so that it claims a different size than its scans hold.
 * One row buffer is filled once and handed to libjpeg for every line. claimSize rereads the whole
 * file, edits only the first frame marker it meets, and writes the file back in place.
 */
#include "outside/imagefile/tests/LargeJpeg.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

#include <jpeglib.h>

namespace jqfltest {

bool writeHalvesJpeg(const std::string& path, int width, int height, bool progressive) {
    FILE* out = std::fopen(path.c_str(), "wb");
    if (!out) return false;
    jpeg_compress_struct cinfo;
    jpeg_error_mgr err;
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_compress(&cinfo);
    jpeg_stdio_dest(&cinfo, out);
    cinfo.image_width = static_cast<JDIMENSION>(width);
    cinfo.image_height = static_cast<JDIMENSION>(height);
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, 75, TRUE);
    if (progressive) jpeg_simple_progression(&cinfo);
    jpeg_start_compress(&cinfo, TRUE);
    // Every row is identical, so it is built once: columns below width / 2 are red and the rest
    // are blue. For width 5 that gives two red columns and three blue ones.
    std::vector<JSAMPLE> row(static_cast<size_t>(width) * 3);
    for (int x = 0; x < width; ++x) {
        const bool left = x < width / 2;
        row[x * 3] = left ? 255 : 0;
        row[x * 3 + 1] = 0;
        row[x * 3 + 2] = left ? 0 : 255;
    }
    JSAMPROW rows[1] = {row.data()};
    while (cinfo.next_scanline < cinfo.image_height) jpeg_write_scanlines(&cinfo, rows, 1);
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    return std::fclose(out) == 0;
}

bool claimSize(const std::string& path, int width, int height) {
    std::vector<char> bytes;
    {
        std::ifstream in(path, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // The scan starts past the two-byte start marker. i + 9 < size keeps bytes i to i + 8 in
    // range.
    for (size_t i = 2; i + 9 < bytes.size(); ++i) {
        const auto m = static_cast<unsigned char>(bytes[i + 1]);
        // SOF0, SOF1 and SOF2 (baseline, extended and progressive) share one layout: marker, two
        // length bytes, one precision byte, then height and width as big-endian 16-bit values. For
        // height 300, bytes i + 5 and i + 6 become 0x01 and 0x2C.
        if (static_cast<unsigned char>(bytes[i]) == 0xFF && (m == 0xC0 || m == 0xC1 || m == 0xC2)) {
            bytes[i + 5] = static_cast<char>(height >> 8), bytes[i + 6] = static_cast<char>(height);
            bytes[i + 7] = static_cast<char>(width >> 8), bytes[i + 8] = static_cast<char>(width);
            std::ofstream(path, std::ios::binary | std::ios::trunc).write(bytes.data(), std::streamsize(bytes.size()));
            return true;
        }
    }
    // An unreadable or empty file gives an empty vector, so it lands here as well.
    return false;
}

}  // namespace jqfltest
