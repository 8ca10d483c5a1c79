// The first directory of a TIFF read and changed in the file's own bytes: a
// changed file stays a picture libtiff reads whole, in either byte order, and
// damaged bytes at every length are refused without reading outside them.
#include <gtest/gtest.h>
#include <tiffio.h>
#include <unistd.h>

#include <algorithm>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "outside/imagefile/tests/TestPictures.h"
#include "outside/imagefile/TiffDirectory.h"

namespace fs = std::filesystem;

namespace {

// A small LZW TIFF in the given byte order as libtiff writes it, with a
// caption written by exiftool when one is given.
std::vector<uint8_t> madeTiff(const fs::path& path, bool bigEndian, const std::string& caption = {}) {
    // Mode "wb" writes a big-endian (MM) file and "wl" a little-endian (II) one; if the open fails
    // the helper returns no bytes, which the damaged-bytes test catches with its empty check.
    TIFF* t = TIFFOpen(path.c_str(), bigEndian ? "wb" : "wl");
    EXPECT_NE(t, nullptr);
    if (!t) return {};
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, 20);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, 10);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(t, TIFFTAG_MAKE, "Testmaker");
    // One row holds 20 pixels of three 8-bit samples, so 60 bytes; values wrap modulo 256, e.g.
    // row 9, byte 59 is 59*4 + 9*9 = 317, stored as 61.
    std::vector<uint8_t> row(60);
    for (int y = 0; y < 10; ++y) {
        for (size_t i = 0; i < row.size(); ++i) row[i] = static_cast<uint8_t>(i * 4 + y * 9);
        TIFFWriteScanline(t, row.data(), static_cast<uint32_t>(y), 0);
    }
    TIFFClose(t);
    // The caption is added after TIFFClose, so exiftool rewrites the finished file and the bytes
    // returned below already carry the IPTC entry.
    if (!caption.empty()) {
        EXPECT_TRUE(jqfltest::exiftool("-IPTC:Caption-Abstract=" + caption, path.string()));
    }
    return jqfltest::readFile(path.string());
}

// Decodes every row through libtiff and concatenates them; an open or row failure yields an empty
// vector.
std::vector<uint8_t> pixels(const fs::path& path) {
    std::vector<uint8_t> out;
    TIFF* t = TIFFOpen(path.c_str(), "r");
    if (!t) return out;
    std::vector<uint8_t> row(static_cast<size_t>(TIFFScanlineSize(t)));
    uint32_t h = 0;
    TIFFGetField(t, TIFFTAG_IMAGELENGTH, &h);
    for (uint32_t y = 0; y < h; ++y) {
        if (TIFFReadScanline(t, row.data(), y, 0) < 0) return {};
        out.insert(out.end(), row.begin(), row.end());
    }
    TIFFClose(t);
    return out;
}

void writeFile(const fs::path& path, const std::vector<uint8_t>& bytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

TEST(TiffDirectory, AnIptcBlockIsSetAndReadInTheFilesOwnBytes) {
    // The process id in the folder name keeps concurrent runs from sharing files.
    const fs::path dir = fs::temp_directory_path() / ("tiffdir-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    // Each IIM dataset is the 0x1C marker, record, dataset number, a two-byte length and the text;
    // here the caption "old" of length 3, and "now" holds the caption "hello" plus a one-byte
    // dataset 25.
    const std::vector<uint8_t> old = {0x1C, 2, 120, 0, 3, 'o', 'l', 'd'};  // as IIM holds it
    const std::vector<uint8_t> now = {0x1C, 2, 120, 0, 5, 'h', 'e', 'l', 'l', 'o', 0x1C, 2, 25, 0, 1, 'k'};
    // Four runs: each byte order, with and without an existing IPTC block.
    for (const bool big : {false, true}) {
        for (const bool had : {false, true}) {
            SCOPED_TRACE(std::string(big ? "MM" : "II") + (had ? " with a block" : " without one"));
            const fs::path in = dir / "in.tif", out = dir / "out.tif";
            const std::vector<uint8_t> file = madeTiff(in, big, had ? "old" : "");
            ASSERT_EQ(std::string(big ? "MM" : "II"), std::string(file.begin(), file.begin() + 2));
            jqfl::TiffEntryValue read;
            // The entry is found only when the file already had a caption, since madeTiff writes
            // no IPTC tag otherwise.
            ASSERT_EQ(had, jqfl::tiffIfd0Entry(file.data(), file.size(), TIFFTAG_RICHTIFFIPTC, &read));
            if (had) {
                // A search rather than equality, since the entry's value need only contain the old
                // dataset.
                EXPECT_NE(std::search(read.bytes.begin(), read.bytes.end(), old.begin(), old.end()), read.bytes.end())
                    << "the block in the file's own byte order";
            }
            jqfl::TiffEntryValue value;
            // Type 7 is TIFF UNDEFINED, one byte per item, so the count equals the byte count.
            value.type = 7;
            value.count = static_cast<uint32_t>(now.size());
            value.bytes = now;
            std::vector<uint8_t> changed;
            ASSERT_TRUE(jqfl::tiffWithIfd0Entry(file.data(), file.size(), TIFFTAG_RICHTIFFIPTC, &value, &changed));
            // Only the 8-byte header may differ; every later byte of the original must reappear at
            // the same offset in the changed file.
            EXPECT_TRUE(std::equal(file.begin() + 8, file.end(), changed.begin() + 8)) << "every byte stays";
            writeFile(out, changed);
            EXPECT_EQ(pixels(in), pixels(out));
            EXPECT_EQ("hello", jqfltest::exiftoolRead("IPTC:Caption-Abstract", out.string()));
            EXPECT_EQ("Testmaker", jqfltest::exiftoolRead("Make", out.string()));
            EXPECT_EQ("LZW", jqfltest::exiftoolRead("Compression", out.string()));
            EXPECT_EQ("", jqfltest::exiftoolRead("Warning", out.string()));
            // and taken out again
            std::vector<uint8_t> without;
            // A null value removes the entry rather than setting it.
            ASSERT_TRUE(
                jqfl::tiffWithIfd0Entry(changed.data(), changed.size(), TIFFTAG_RICHTIFFIPTC, nullptr, &without));
            EXPECT_FALSE(jqfl::tiffIfd0Entry(without.data(), without.size(), TIFFTAG_RICHTIFFIPTC, &read));
        }
    }
    fs::remove_all(dir);
}

// Results are ignored throughout: the test passes unless a call reads or writes outside the bytes
// it was given, which the sanitizer build reports.
TEST(TiffDirectory, DamagedBytesAreRefusedAtEveryLength) {
    const fs::path dir = fs::temp_directory_path() / ("tiffdir-cut-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const std::vector<uint8_t> file = madeTiff(dir / "in.tif", true, "x");
    ASSERT_FALSE(file.empty());
    jqfl::TiffEntryValue value;
    value.type = 1;
    value.count = 6;
    value.bytes = {1, 2, 3, 4, 5, 6};
    // Every prefix, from no bytes at all up to the whole file.
    for (size_t n = 0; n <= file.size(); ++n) {
        const std::vector<uint8_t> cut(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(n));
        jqfl::TiffEntryValue read;
        std::vector<uint8_t> out;
        jqfl::tiffIfd0Entry(cut.data(), cut.size(), TIFFTAG_RICHTIFFIPTC, &read);
        jqfl::tiffWithIfd0Entry(cut.data(), cut.size(), TIFFTAG_RICHTIFFIPTC, &value, &out);
        jqfl::exifForNewPixels(cut.data(), cut.size(), 10, 5, true, &out);
        // an entry pointing far outside the bytes
        std::vector<uint8_t> wild = cut;
        // The file is big-endian, so a 0x7F written at the start of a 4-byte word makes it at
        // least 0x7F000000; the 12-byte stride matches a directory entry's size.
        for (size_t i = 8; i + 4 <= wild.size(); i += 12) wild[i] = 0x7F;
        jqfl::tiffIfd0Entry(wild.data(), wild.size(), TIFFTAG_RICHTIFFIPTC, &read);
        jqfl::exifForNewPixels(wild.data(), wild.size(), 10, 5, false, &out);
    }
    fs::remove_all(dir);
}

}  // namespace
