// The upload program's picture readers on every picture layout of
// make-layout-pictures: each file is read band by band into buffers of
// exactly the size its colour space asks, and shows as ImageMagick (or, where
// it is the reference, libtiff) reads it; a layout no reader takes is refused
// with a reason, never read past a buffer (the sanitizer build fails on that).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "outside/grindel/PictureReaders.h"
#include "outside/imagefile/tests/LayoutPictures.h"

using layouttest::Pixels;

namespace {

// Floating-point samples: libtiff renders none, and the readers say so.
const std::set<std::string> kRefused = {"grey-float32.tif", "rgb-float32.tif"};
// Layouts whose colours are libtiff's to decide (its Lab conversion, associated
// alpha as stored); every other one is held against ImageMagick's reading.
const std::set<std::string> kLibtiffReference = {"lab.tif", "rgb-alpha-assoc.tif"};
const std::set<std::string> kLossy = {"ycbcr-jpeg.tif", "rgb-jpeg.tif"};

// Channels and bytes a sample of the reader's colour space: 2 and 3 grey, 32 and 33 RGB.
bool shapeOf(int32_t colorSpace, int& channels, int& bytes) {
    channels = colorSpace == 2 || colorSpace == 3 ? 1 : 3;
    bytes = colorSpace == 3 || colorSpace == 33 ? 2 : 1;
    return colorSpace == 2 || colorSpace == 3 || colorSpace == 32 || colorSpace == 33;
}

// The whole picture, read in bands of 16 rows, each into a buffer of exactly its size.
bool readBanded(PictureReader& r, int channels, int bytes, std::vector<uint8_t>& all, std::string* error) {
    const int32_t rowBytes = r.Width() * channels * bytes;
    all.clear();
    for (int32_t y = 0; y < r.Height(); y += 16) {
        const int32_t rows = std::min(16, r.Height() - y);
        std::vector<unsigned char> band(static_cast<size_t>(rowBytes) * rows);
        if (!r.ReadRows(band.data(), rowBytes, rows, error)) return false;
        all.insert(all.end(), band.begin(), band.end());
    }
    return true;
}

TEST(PictureReadersLayouts, EveryLayoutShownAsReadElsewhereOrRefused) {
    const layouttest::LayoutFolder folder;
    ASSERT_TRUE(folder.made()) << folder.error();
    size_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder.dir())) {
        if (entry.path().extension() != ".tif") continue;
        ++files;
        const std::string name = entry.path().filename().string();
        SCOPED_TRACE(name);
        std::string error;
        std::unique_ptr<PictureReader> r = OpenPictureReader(entry.path().string(), &error);
        if (kRefused.count(name)) {
            EXPECT_FALSE(r);
            EXPECT_NE(error.find("not supported"), std::string::npos) << error;
            continue;
        }
        ASSERT_TRUE(r) << error;
        int channels = 0, bytes = 0;
        ASSERT_TRUE(shapeOf(r->ColorSpace(), channels, bytes)) << r->ColorSpace();
        std::vector<uint8_t> px;
        ASSERT_TRUE(readBanded(*r, channels, bytes, px, &error)) << error;
        const Pixels got = layouttest::narrowed(px.data(), r->Width(), r->Height(), channels, bytes);
        const Pixels want = kLibtiffReference.count(name) ? layouttest::libtiffRead(entry.path().string(), channels)
                                                          : layouttest::magickRead(entry.path().string(), channels);
        EXPECT_TRUE(layouttest::agreeWithin(got, want, kLossy.count(name) ? 2 : 1));
    }
    EXPECT_GT(files, 60u);
}

}  // namespace
