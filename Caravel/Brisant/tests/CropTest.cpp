// Crop filter: tiled output against a whole-picture cut at several tile sizes, sub-byte pixels,
// mappings, the shrinking source, and ImageMagick's crop.
#include "Caravel/Brisant/CropFilter.h"
#include "Caravel/Brisant/tests/FilterTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <tuple>

using namespace brisant_test;

namespace {

using Chain = FilterChain<CCropFilter>;

// The cut written out on a whole picture: pixels with no source behind them are 0.
Picture Reference(const Picture& src, const VeltraRect& c)
{
    const int32_t w = std::max(0, std::min(src.width, c.right - c.left));
    const int32_t h = std::max(0, std::min(src.height, c.bottom - c.top));
    Picture out = MakePicture(w, h, src.colorSpace);
    // Width and height are the crop's extent, cut down to the source size and never negative; crop
    // {20,10,50,40} on the 37x23 source gives min(37,30)=30 by min(23,30)=23, and {0,0,0,0} gives
    // a 0x0 picture.
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
            if (x + c.left < src.width && y + c.top < src.height)
                for (int32_t k = 0; k < src.Components(); ++k)
                    out.Set(x, y, k, src.At(x + c.left, y + c.top, k));
    return out;
}

using Spy = NotificationSpy;

}  // namespace

// Each instance gets a colour-space code for NoisePicture and a tile edge length.
class CropTiles : public testing::TestWithParam<std::tuple<int32_t, int32_t>> {};

TEST_P(CropTiles, TiledOutputEqualsTheWholePictureCut)
{
    const auto [code, tile] = GetParam();
    const Picture src = NoisePicture(37, 23, code, 5);
    // The cuts are an inner window, the whole source, a single pixel, one reaching past the right
    // and bottom edges, and an empty rectangle.
    const VeltraRect crops[] = {{3, 2, 30, 21}, {0, 0, 37, 23}, {10, 5, 11, 6}, {20, 10, 50, 40}, {0, 0, 0, 0}};
    for (const VeltraRect& c : crops) {
        // A fresh chain for each cut, so tiles produced for one cut cannot show up in the next.
        Chain chain(tile, src);
        ASSERT_FALSE(VeltraErrorPtr(chain.filter->SetCrop(c, true)));
        const Picture out = ReadAll(chain.filter.get());
        const Picture expect = Reference(src, c);
        ASSERT_EQ(out.width, expect.width);
        ASSERT_EQ(out.height, expect.height);
        EXPECT_EQ(out.bytes, expect.bytes) << "crop " << c.left << "," << c.top << " tile " << tile;
    }
}

// Three codes by three tile sizes make nine instances; tile 1 puts every pixel in its own tile, 7
// divides neither 37 nor 23, and 64 holds the whole source in one tile.
INSTANTIATE_TEST_SUITE_P(CodesAndTiles, CropTiles,
                         testing::Combine(testing::Values(2, 33, 34), testing::Values(1, 7, 64)));

TEST(Crop, PassThroughAndMappings)
{
    Chain c(16, NoisePicture(200, 100, 2, 1));
    // The filter reports pass-through with no crop set and with a crop equal to the whole 200x100
    // source; any smaller crop ends that.
    EXPECT_TRUE(c.filter->IsPassThrough());
    ASSERT_FALSE(VeltraErrorPtr(c.filter->SetCrop({0, 0, 200, 100}, true)));
    EXPECT_TRUE(c.filter->IsPassThrough());
    ASSERT_FALSE(VeltraErrorPtr(c.filter->SetCrop({10, 20, 110, 70}, true)));
    EXPECT_FALSE(c.filter->IsPassThrough());
    int32_t w = 0, h = 0;
    // The output is the crop's extent: 110-10=100 by 70-20=50.
    ASSERT_FALSE(VeltraErrorPtr(c.filter->GetSize(&w, &h)));
    EXPECT_EQ(w, 100);
    EXPECT_EQ(h, 50);
    int32_t x = 15, y = 25;
    // FilterPoint subtracts the crop origin, so source point (15,25) becomes (15-10, 25-20) =
    // (5,5).
    ASSERT_FALSE(VeltraErrorPtr(c.filter->FilterPoint(&x, &y, nullptr, 0)));
    EXPECT_EQ(x, 5);
    EXPECT_EQ(y, 5);
    VeltraRect r{0, 0, 100, 50};
    // DefilterRect adds the origin back, so the whole 100x50 output maps onto the crop rectangle.
    ASSERT_FALSE(VeltraErrorPtr(c.filter->DefilterRect(&r, nullptr, 0)));
    EXPECT_EQ(r.left, 10);
    EXPECT_EQ(r.top, 20);
    EXPECT_EQ(r.right, 110);
    EXPECT_EQ(r.bottom, 70);
    double dx = 0.5, dy = 0.5;
    // The double overload shifts the same way and keeps the fraction: 0.5+10 and 0.5+20.
    ASSERT_FALSE(VeltraErrorPtr(c.filter->DefilterPoint(&dx, &dy, nullptr, 0)));
    EXPECT_DOUBLE_EQ(dx, 10.5);
    EXPECT_DOUBLE_EQ(dy, 20.5);
}

// Rectangles turned inside out or wider than any picture are refused and leave the crop as
// it was; an origin outside the source is kept, and what has no source behind it is 0.
TEST(Crop, RectanglesBeyondAnyPictureAreRefused)
{
    const Picture src = NoisePicture(40, 30, 32, 3);
    struct Case {
        const char* name;
        VeltraRect crop;
        bool accepted;
        int32_t width, height;
    } cases[] = {
        {"wider than 32 bits", {INT32_MIN, 0, INT32_MAX, 10}, false, 0, 0},
        {"taller than 32 bits", {0, -2, 10, INT32_MAX}, false, 0, 0},
        {"right below left", {20, 0, 10, 10}, false, 0, 0},
        {"bottom above top", {0, 20, 10, 10}, false, 0, 0},
        {"negative origin", {-10, -5, 20, 15}, true, 30, 20},
        {"far right of the source", {INT32_MAX - 10, 0, INT32_MAX, 10}, true, 10, 10},
        {"far above the source", {0, INT32_MIN, 10, INT32_MIN + 10}, true, 10, 10},
        {"left at the 32-bit edge", {INT32_MIN, 0, -1, 10}, true, 40, 10},
    };
    // Each case starts from the accepted crop {2,3,12,13}, so a refused one can be recognised by
    // the 10-pixel width and the pixel from source (2,3).
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Chain c(16, src);
        ASSERT_FALSE(VeltraErrorPtr(c.filter->SetCrop({2, 3, 12, 13}, true)));
        VeltraErrorPtr e(c.filter->SetCrop(k.crop, true));
        ASSERT_EQ(!e, k.accepted);
        const Picture out = ReadAll(c.filter.get());
        if (!k.accepted) {
            EXPECT_EQ(e->Root()->GetCode(), kVeltraBadArgument);
            EXPECT_EQ(out.width, 10);  // still the earlier crop
            EXPECT_EQ(out.At(0, 0, 1), src.At(2, 3, 1));
            continue;
        }
        // Accepted sizes are the crop extent cut down to the 40x30 source: the negative origin
        // gives 30x20, while {INT32_MIN,0,-1,10} spans INT32_MAX columns yet comes out 40 wide.
        ASSERT_EQ(out.width, k.width);
        ASSERT_EQ(out.height, k.height);
        // any point maps within 32 bits, held at the edge where the shift leaves them
        auto held = [](int64_t v) { return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); };
        for (int32_t p : {INT32_MIN, -5, 5, INT32_MAX}) {
            int32_t x = p, y = p;
            EXPECT_FALSE(VeltraErrorPtr(c.filter->FilterPoint(&x, &y, nullptr, 0)));
            EXPECT_EQ(x, held(int64_t{p} - k.crop.left));
            EXPECT_EQ(y, held(int64_t{p} - k.crop.top));
            x = y = p;
            EXPECT_FALSE(VeltraErrorPtr(c.filter->DefilterPoint(&x, &y, nullptr, 0)));
            EXPECT_EQ(x, held(int64_t{p} + k.crop.left));
            // A one-point rectangle; only its right edge is checked against the shifted value.
            VeltraRect r{p, p, p, p};
            EXPECT_FALSE(VeltraErrorPtr(c.filter->FilterRect(&r, nullptr, 0)));
            EXPECT_EQ(r.right, held(int64_t{p} - k.crop.left));
        }
        for (int32_t y = 0; y < out.height; ++y)
            for (int32_t x = 0; x < out.width; ++x) {
                // Source coordinates are formed in 64 bits since origins near the 32-bit limits
                // would overflow int32; with origin (-10,-5), output (0,0) has no source and must
                // be 0, while output (10,5) shows source (0,0).
                const int64_t sx = int64_t{x} + k.crop.left, sy = int64_t{y} + k.crop.top;
                const bool inside = sx >= 0 && sy >= 0 && sx < src.width && sy < src.height;
                for (int32_t ch = 0; ch < 3; ++ch)
                    ASSERT_EQ(out.At(x, y, ch), inside ? src.At(int32_t(sx), int32_t(sy), ch) : 0u) << x << "," << y;
            }
    }
}

TEST(Crop, ShrinkingSourceMovesTheCropInside)
{
    // The crop {100,50,200,100} is the bottom-right quarter of 200x100; shrinking to 120x60 moves
    // it to {20,10,120,60} at the same 100x50 size, while 80x40 leaves no room, so it becomes the
    // whole source and the output goes from 100x50 to 80x40.
    struct Case {
        int32_t nw, nh;
        VeltraRect crop;
        IVeltraDataDestination::ChangeSize sent;
    } cases[] = {
        {120, 60, {20, 10, 120, 60}, {100, 50, 100, 50}},
        {80, 40, {0, 0, 80, 40}, {100, 50, 80, 40}},
    };
    for (const Case& k : cases) {
        Chain c(16, NoisePicture(200, 100, 2, 1));
        Spy spy;
        ASSERT_FALSE(VeltraErrorPtr(VeltraConnect(c.filter.get(), &spy)));
        // Setting the crop with false sends nothing downstream, so the spy holds only what the
        // size change causes.
        ASSERT_FALSE(VeltraErrorPtr(c.filter->SetCrop({100, 50, 200, 100}, false)));
        EXPECT_TRUE(spy.codes.empty());
        IVeltraDataDestination::ChangeSize change{200, 100, k.nw, k.nh};
        // The change is delivered as if from the source image, with an old size of 200x100.
        ASSERT_FALSE(VeltraErrorPtr(c.filter->VeltraNotify(c.image.get(), kVeltraNotifySize, &change)));
        const VeltraRect& r = c.filter->GetCrop();
        EXPECT_EQ(r.left, k.crop.left);
        EXPECT_EQ(r.top, k.crop.top);
        EXPECT_EQ(r.right, k.crop.right);
        EXPECT_EQ(r.bottom, k.crop.bottom);
        // Exactly one size notification goes on, carrying the filter's own output sizes instead of
        // the source's.
        ASSERT_EQ(spy.codes, std::vector<int32_t>{kVeltraNotifySize});
        EXPECT_EQ(spy.size.oldWidth, k.sent.oldWidth);
        EXPECT_EQ(spy.size.oldHeight, k.sent.oldHeight);
        EXPECT_EQ(spy.size.newWidth, k.sent.newWidth);
        EXPECT_EQ(spy.size.newHeight, k.sent.newHeight);
    }
}

TEST(Crop, OneBitPixelsAreCopiedBitExact)
{
    // 45 is no multiple of any tile size used, so edge tiles are partial and rows end inside a
    // byte.
    const int32_t W = 45, H = 13;
    for (int32_t tile : {8, 13, 64}) {
        ManagerPtr m = MakeManager(tile);
        IVeltraImage* raw = nullptr;
        ASSERT_FALSE(VeltraErrorPtr(m->CreateImage(&raw, 0)));
        ImagePtr img(raw);
        ASSERT_FALSE(VeltraErrorPtr(img->SetSize(W, H)));
        // The bit arithmetic below treats code 1 as one bit per pixel, most significant bit first
        // in each byte.
        ASSERT_FALSE(VeltraErrorPtr(img->SetColorSpace(1)));
        auto bitAt = [](int32_t x, int32_t y) { return ((x * 7 + y * 3 + (x * y) % 5) % 3) == 0; };
        int32_t rowBytes = 0;
        ASSERT_FALSE(VeltraErrorPtr(img->GetRowBytes(&rowBytes)));
        // Tiles are visited while their start lies inside the image; for tile 8 that is rows 0-1
        // and columns 0-5.
        for (int32_t row = 0; row * tile < H; ++row)
            for (int32_t col = 0; col * tile < W; ++col) {
                void* bits = nullptr;
                ASSERT_FALSE(VeltraErrorPtr(img->LockTile(&bits, col, row, nullptr)));
                auto* b = static_cast<unsigned char*>(bits);
                // Every pixel of the tile is written, including those past the image edge; bit x
                // goes to byte x/8 under mask 0x80>>(x%8), so x=10 sets 0x20 in byte 1.
                for (int32_t y = 0; y < tile; ++y)
                    for (int32_t x = 0; x < tile; ++x)
                        if (bitAt(col * tile + x, row * tile + y))
                            b[y * rowBytes + x / 8] |= static_cast<unsigned char>(0x80 >> (x % 8));
                ASSERT_FALSE(VeltraErrorPtr(img->UnlockTile(col, row)));
            }
        CCropFilter crop(m.get());
        ASSERT_FALSE(VeltraErrorPtr(VeltraConnect(img.get(), &crop)));
        // The 35x9 cut starts at x=5, so each output byte takes bits from two source bytes.
        const VeltraRect c{5, 3, 40, 12};
        ASSERT_FALSE(VeltraErrorPtr(crop.SetCrop(c, true)));
        int32_t outRow = 0;
        ASSERT_FALSE(VeltraErrorPtr(crop.GetRowBytes(&outRow)));
        // Each output pixel is read by locking the tile holding it; for tile 8 and output (20,4)
        // that is tile (2,0), row 4, byte 0, shift 7-4=3.
        for (int32_t y = 0; y < c.bottom - c.top; ++y)
            for (int32_t x = 0; x < c.right - c.left; ++x) {
                void* bits = nullptr;
                ASSERT_FALSE(VeltraErrorPtr(crop.LockTile(&bits, x / tile, y / tile, nullptr)));
                const auto* b = static_cast<const unsigned char*>(bits);
                const int32_t tx = x % tile, ty = y % tile;
                const bool got = (b[ty * outRow + tx / 8] >> (7 - tx % 8)) & 1;
                ASSERT_FALSE(VeltraErrorPtr(crop.UnlockTile(x / tile, y / tile)));
                ASSERT_EQ(got, bitAt(x + c.left, y + c.top)) << x << "," << y << " tile " << tile;
            }
    }
}

TEST(Crop, MatchesImageMagick)
{
    // Skipped rather than failed when the convert tool is absent.
    if (!ToolAvailable("convert"))
        GTEST_SKIP() << "ImageMagick is not installed";
    for (int32_t code : {2, 32, 33}) {
        const Picture src = NoisePicture(41, 29, code, 9);
        const std::string in = TempPath("crop_in.pnm"), out = TempPath("crop_out.pnm");
        WritePnm(in, src);
        // -crop 25x17+7+9 takes 25x17 pixels from (7,9), the same window as {7,9,32,26} below;
        // +repage drops the page offset ImageMagick would otherwise keep.
        ASSERT_TRUE(RunTool("convert " + in + " -crop 25x17+7+9 +repage " + out));
        Picture expect;
        ASSERT_TRUE(ReadPnm(out, &expect));
        std::remove(in.c_str());
        std::remove(out.c_str());
        // One tile size that divides neither side and one larger than the whole source.
        for (int32_t tile : {7, 64}) {
            Chain c(tile, src);
            ASSERT_FALSE(VeltraErrorPtr(c.filter->SetCrop({7, 9, 32, 26}, true)));
            const Picture got = ReadAll(c.filter.get());
            EXPECT_EQ(got.bytes, expect.bytes) << "code " << code << " tile " << tile;
        }
    }
}

TEST(Crop, APartialSourceChangeIsProducedAgain)
{
    Picture src = NoisePicture(37, 23, 33, 6);
    Chain c(7, src);
    const VeltraRect crop{3, 2, 30, 21};
    ASSERT_FALSE(VeltraErrorPtr(c.filter->SetCrop(crop, true)));
    // The first full read makes the filter produce every output tile before the source changes.
    ASSERT_EQ(ReadAll(c.filter.get()).bytes, Reference(src, crop).bytes);
    ChangeBlock(&src, c.image.get(), {10, 5, 16, 12});
    // This read must show the changed block, so tiles produced before the change may not be handed
    // out as they were.
    EXPECT_EQ(ReadAll(c.filter.get()).bytes, Reference(src, crop).bytes);
}
