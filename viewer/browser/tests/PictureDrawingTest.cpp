/*
 * Tests for drawing picture records tile by tile. Pattern makes each pixel encode its own
 * position, so Expected can predict any drawn pixel. The tests draw with DrawPictureTiles onto an
 * ImageSurface with different clips, zooms, scroll offsets and stop flags, and after quarter
 * turns. They also compare the tiled drawing with DrawPictureWhole. A GUI application is created
 * once for the suite, before any drawing.
 */
#include "viewer/browser/ImageBuffer.h"
#include "viewer/browser/PictureDrawing.h"

#include <QGuiApplication>
#include <QImage>
#include <gtest/gtest.h>

namespace {

class PictureDrawing : public ::testing::Test {
protected:
    // Runs once before the suite's first test.
    static void SetUpTestSuite() {
        static int argc = 1;
        static char name[] = "tests";
        static char* argv[] = {name, nullptr};
        if (!QCoreApplication::instance()) new QGuiApplication(argc, argv);
    }
};

// Pixel (x, y) of the pattern: red x mod 256, green y mod 256, blue 7 (grey: x mod 256).
std::unique_ptr<PictureRecord> Pattern(int32_t w, int32_t h, bool single, bool grey = false) {
    const int32_t channels = grey ? 1 : 3;
    std::vector<uint8_t> pixels(size_t(w) * size_t(h) * size_t(channels));
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            // Row-major offset: for w 4, colour, the pixel at x 2, y 1 starts at (1*4+2)*3 = 18.
            uint8_t* p = &pixels[(size_t(y) * size_t(w) + size_t(x)) * size_t(channels)];
            // The cast wraps: x 300 stores 44, which is why Expected masks with 255.
            p[0] = uint8_t(x);
            if (!grey) { p[1] = uint8_t(y); p[2] = 7; }
        }
    CImageBuffer buffer;
    std::unique_ptr<PictureRecord> record;
    ImageDescription d{w, h, 1, grey ? 2 : 3};
    // EXPECT rather than ASSERT, because gtest's ASSERT macros cannot be used in a function that
    // returns a value.
    EXPECT_EQ(MakePictureRecord(buffer, single, "P.JPG", d, pixels.size(), pixels.data(), record), 1);
    return record;
}

QRgb Expected(int x, int y) { return qRgb(x & 255, y & 255, 7); }

}  // namespace

TEST_F(PictureDrawing, WholePictureAtFullSizeWithoutThePaddingColumns) {
    auto r = Pattern(1001, 700, false);
    // The sizes below imply tiles of 216 pixels: 1001 = 4*216 + 137 across and 700 = 3*216 + 52
    // down.
    ASSERT_EQ(r->tilesAcross, 5u);
    // The surface is 9 columns wider than the picture, so any drawn padding would show there.
    plat::gdi::ImageSurface s(1010, 700);
    std::atomic<bool> go{true};
    EXPECT_EQ(DrawPictureTiles(s, *r, go, {0, 0, 1010, 700}, 1.0, 0, 0), 1);
    const QImage& img = s.image();
    // The points sit on both sides of the first tile edge (215 | 216), in the middle, and in the
    // last column and row.
    for (auto [x, y] : {std::pair{0, 0}, {215, 216}, {500, 600}, {1000, 699}, {1000, 0}})
        EXPECT_EQ(img.pixel(x, y), Expected(x, y)) << x << "," << y;
    EXPECT_EQ(img.pixel(1001, 5), qRgb(255, 255, 255));   // no black stripe
}

TEST_F(PictureDrawing, ZoomClipScrollAndStop) {
    auto r = Pattern(1001, 700, false);
    const ScaledTiles half = ScaleTiles(*r, 0.5);
    // 216 * 0.5; the 52-pixel last row gives the 26 in totalHeight.
    EXPECT_EQ(half.tileWidth, 108);
    EXPECT_EQ(half.lastColumnWidth, 68);   // trunc(137 x 0.5)
    EXPECT_EQ(half.totalHeight, 26 + 3 * 108);

    std::atomic<bool> go{true};
    plat::gdi::ImageSurface clipped(1001, 700);
    // Only the 10x10 clip is drawn; everything outside it keeps the surface's white.
    DrawPictureTiles(clipped, *r, go, {0, 0, 10, 10}, 1.0, 0, 0);
    EXPECT_EQ(clipped.image().pixel(5, 5), Expected(5, 5));
    EXPECT_EQ(clipped.image().pixel(500, 600), qRgb(255, 255, 255));

    plat::gdi::ImageSurface scrolled(100, 100);
    // At zoom 2 with scroll (100, 50), surface pixel (0, 0) shows picture pixel (100/2, 50/2) =
    // (50, 25).
    DrawPictureTiles(scrolled, *r, go, {0, 0, 2002, 1400}, 2.0, 100, 50);
    EXPECT_EQ(scrolled.image().pixel(0, 0), Expected(50, 25));

    // A false flag stops the drawing before anything reaches the surface.
    std::atomic<bool> stop{false};
    plat::gdi::ImageSurface none(100, 100);
    DrawPictureTiles(none, *r, stop, {0, 0, 1001, 700}, 1.0, 0, 0);
    EXPECT_EQ(none.image().pixel(0, 0), qRgb(255, 255, 255));
}

TEST_F(PictureDrawing, QuarterTurnsKeepEveryPixelAtBothDepths) {
    for (bool grey : {false, true}) {
        auto r = Pattern(64, 43, true, grey);
        const std::vector<uint8_t> before = r->blocks[0].block;
        BrowserItemList items;
        items.emplace_back("P.JPG", true);
        items[0].record = std::move(r);
        // One clockwise quarter turn swaps the 64x43 picture to 43x64.
        ASSERT_EQ(RotateSelectedThumbnails(items, 1), 1);
        PictureRecord& turned = *items[0].record;
        EXPECT_EQ(turned.width, 43u);
        EXPECT_EQ(turned.height, 64u);
        EXPECT_EQ(turned.rotation, 1);
        plat::gdi::ImageSurface s(43, 64);
        std::atomic<bool> go{true};
        DrawPictureTiles(s, turned, go, {0, 0, 43, 64}, 1.0, 0, 0);
        // Clockwise: the new top left is the old bottom left, the new top right the old top left.
        const QRgb bottomLeft = grey ? qRgb(0, 0, 0) : Expected(0, 42);
        // In grey the stored value is x, so old pixel (0, 42) draws black and old (63, 0) draws
        // (63, 63, 63).
        EXPECT_EQ(s.image().pixel(0, 0), bottomLeft);
        EXPECT_EQ(s.image().pixel(42, 0), grey ? qRgb(0, 0, 0) : Expected(0, 0));
        EXPECT_EQ(s.image().pixel(42, 63), grey ? qRgb(63, 63, 63) : Expected(63, 0));
        // Three more turns make four, so rotation returns to 0 and the bytes must match the
        // originals exactly, with no pixel lost.
        for (int i = 0; i < 3; ++i) RotateSelectedThumbnails(items, 1);
        EXPECT_EQ(items[0].record->rotation, 0);
        EXPECT_EQ(items[0].record->blocks[0].block, before);
        // A single call with 3 leaves rotation 3.
        RotateSelectedThumbnails(items, 3);
        EXPECT_EQ(items[0].record->rotation, 3);
    }
}

// The picture joined from its tiles is the picture the tiles draw, pixel for
// pixel, at both depths, with a partial last column and row, also at a zoom and
// away from the surface's corner.
TEST_F(PictureDrawing, WholePictureJoinedFromItsTilesMatchesTheTiles) {
    struct Case { bool grey; double zoom; int32_t x, y; };
    for (const Case& c : {Case{false, 1.0, 0, 0}, Case{true, 1.0, 0, 0}, Case{false, 0.5, 7, 11}}) {
        SCOPED_TRACE(std::string(c.grey ? "grey" : "colour") + " at " + std::to_string(c.zoom));
        auto r = Pattern(1001, 700, false, c.grey);
        // More than one tile is needed, or there would be nothing to join.
        ASSERT_GT(r->tilesAcross * r->tilesDown, 1u);
        const ScaledTiles s = ScaleTiles(*r, c.zoom);
        // A 20-pixel margin leaves room for the (7, 11) offset without clipping either drawing.
        plat::gdi::ImageSurface tiles(s.totalWidth + 20, s.totalHeight + 20), whole(s.totalWidth + 20, s.totalHeight + 20);
        std::atomic<bool> go{true};
        // A negative scroll of -x, -y places the picture at (x, y), where DrawPictureWhole draws
        // it.
        DrawPictureTiles(tiles, *r, go, {0, 0, s.totalWidth, s.totalHeight}, c.zoom, -c.x, -c.y);
        ASSERT_TRUE(DrawPictureWhole(whole, *r, c.zoom, c.x, c.y));
        // QImage equality compares every pixel, so a seam between tiles fails here.
        EXPECT_TRUE(tiles.image() == whole.image());
    }
}
