// The upload chain (scale, colour space, flip and rotate) over one image: its output, and how a
// change of source pixels travels down and invalidates exactly the tiles it reaches.
#include "Caravel/Brisant/UnsharpMaskFilter.h"
#include "Caravel/Brisant/VeltraFilterColorSpace.h"
#include "Caravel/Brisant/VeltraFilterHistogram.h"
#include "Caravel/Brisant/VeltraFilterScale.h"
#include "Caravel/Brisant/VeltraFilterTintara.h"
#include "Caravel/Brisant/VeltraFilterTransform.h"
#include "Caravel/Brisant/tests/FilterTestSupport.h"
#include "outside/veltra/VeltraChain.h"
#include "outside/veltra/VeltraPrepare.h"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <thread>
#include <vector>

using namespace brisant_test;

namespace {

struct UploadChain {
    UploadChain(int32_t tile, const Picture& p, int32_t dw, int32_t dh)
        : manager(MakeManager(tile)), image(MakeImage(manager.get(), p)),
          scale(std::make_unique<CVeltraFilterScale>(manager.get(), 0)),
          colorSpace(std::make_unique<CVeltraFilterColorSpace>(manager.get())),
          transform(std::make_unique<CVeltraFilterTransform>(manager.get()))
    {
        EXPECT_FALSE(VeltraErrorPtr(manager->CreateChain(&chain)));
        EXPECT_FALSE(VeltraErrorPtr(chain->AppendFilter(scale.get(), -1)));
        EXPECT_FALSE(VeltraErrorPtr(chain->AppendFilter(colorSpace.get(), -1)));
        EXPECT_FALSE(VeltraErrorPtr(chain->AppendFilter(transform.get(), -1)));
        EXPECT_FALSE(VeltraErrorPtr(chain->SetSource(image.get(), 0)));
        EXPECT_FALSE(VeltraErrorPtr(VeltraSendDataNotification(image.get(), 7, nullptr)));
        EXPECT_FALSE(VeltraErrorPtr(
            colorSpace->SetOutputColorSpace(CVeltraFilterColorSpace::eOutputColorSpaceSource,
                                            CVeltraFilterColorSpace::eOutputBitDepth8, true)));
        EXPECT_FALSE(VeltraErrorPtr(scale->SetSize(dw, dh, true)));
        EXPECT_FALSE(VeltraErrorPtr(transform->RotateCW(90, true)));
    }
    ~UploadChain() { chain->Release(); }
    ManagerPtr manager;
    ImagePtr image;
    std::unique_ptr<CVeltraFilterScale> scale;
    std::unique_ptr<CVeltraFilterColorSpace> colorSpace;
    std::unique_ptr<CVeltraFilterTransform> transform;
    IVeltraChain* chain = nullptr;
};

// Nearest pixel, high byte, quarter turn clockwise: the three steps on a whole picture.
Picture Expected(const Picture& src, int32_t dw, int32_t dh)
{
    Picture out = MakePicture(dh, dw, 32);
    for (int32_t y = 0; y < dh; ++y)
        for (int32_t x = 0; x < dw; ++x) {
            const int32_t sx = static_cast<int32_t>((2 * int64_t{x} + 1) * src.width / (2 * int64_t{dw}) -
                                                    ((2 * int64_t{x} + 1) * src.width % (2 * int64_t{dw}) == 0));
            const int32_t sy = static_cast<int32_t>((2 * int64_t{y} + 1) * src.height / (2 * int64_t{dh}) -
                                                    ((2 * int64_t{y} + 1) * src.height % (2 * int64_t{dh}) == 0));
            for (int32_t c = 0; c < 3; ++c)
                out.Set(dh - 1 - y, x, c, src.At(sx, sy, c) >> 8);
        }
    return out;
}

bool Intersects(const VeltraRect& a, const VeltraRect& b)
{
    return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

using Spy = NotificationSpy;

}  // namespace

TEST(UploadChain, ScaleNarrowAndTurnEqualTheWholePictureSteps)
{
    const Picture src = NoisePicture(61, 47, 33, 8);
    for (int32_t tile : {7, 16, 128}) {
        UploadChain c(tile, src, 30, 22);
        const Picture out = ReadAll(c.chain);
        EXPECT_EQ(out.colorSpace, 32);
        EXPECT_EQ(out.width, 22);
        EXPECT_EQ(out.bytes, Expected(src, 30, 22).bytes) << "tile " << tile;
    }
}

// Separate graphs on separate threads stay apart, down to the library-wide filter
// numbering every construction takes (this runs under ThreadSanitizer too).
TEST(UploadChain, GraphsBuiltOnSeveralThreadsAtOnceGiveTheOneThreadResult)
{
    const Picture src = NoisePicture(61, 47, 33, 8);
    const Picture expected = Expected(src, 30, 22);
    constexpr int kThreads = 4;
    std::vector<std::vector<uint8_t>> got(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int round = 0; round < 5; ++round) {
                UploadChain c(16, src, 30, 22);
                got[size_t(t)] = ReadAll(c.chain).bytes;
            }
        });
    for (std::thread& t : threads)
        t.join();
    for (int t = 0; t < kThreads; ++t)
        EXPECT_EQ(got[size_t(t)], expected.bytes) << "thread " << t;
}

TEST(UploadChain, APixelChangeInvalidatesOnlyTheTilesItReachesDownstream)
{
    Picture src = NoisePicture(64, 48, 33, 2);
    UploadChain c(8, src, 32, 24);  // halves, then turns: output 24 x 32
    Spy spy;
    ASSERT_FALSE(VeltraErrorPtr(VeltraConnect(c.transform.get(), &spy)));
    ASSERT_EQ(ReadAll(c.chain).bytes, Expected(src, 32, 24).bytes);

    // change a small block of source pixels and tell the graph
    for (int32_t y = 10; y < 14; ++y)
        for (int32_t x = 40; x < 44; ++x)
            for (int32_t k = 0; k < 3; ++k)
                src.Set(x, y, k, 0x1234);
    ASSERT_FALSE(VeltraErrorPtr(c.image->SetData(src.bytes.data(), src.RowBytes(), VeltraRect{0, 0, 64, 48})));
    VeltraRect changed{40, 10, 44, 14};
    ASSERT_FALSE(VeltraErrorPtr(VeltraSendDataNotification(c.image.get(), 0, &changed)));

    // downstream hears the change in its own coordinates: halved, then turned by 90
    ASSERT_EQ(spy.codes, (std::vector<int32_t>{0}));
    const VeltraRect expect{24 - 7, 20, 24 - 5, 22};
    EXPECT_EQ(spy.rect.left, expect.left);
    EXPECT_EQ(spy.rect.top, expect.top);
    EXPECT_EQ(spy.rect.right, expect.right);
    EXPECT_EQ(spy.rect.bottom, expect.bottom);

    // the last filter's cache: stale exactly where the change lands
    IVeltraImage* cache = c.transform->GetCacheImage();
    ASSERT_NE(cache, nullptr);
    for (int32_t row = 0; row < 4; ++row)
        for (int32_t col = 0; col < 3; ++col) {
            IVeltraTile* tile = nullptr;
            ASSERT_FALSE(VeltraErrorPtr(cache->GetTile(&tile, col, row)));
            VeltraRect r;
            tile->GetRect(&r);
            EXPECT_EQ(tile->GetInvalidRect(nullptr), Intersects(r, expect)) << col << "," << row;
        }
    EXPECT_EQ(ReadAll(c.chain).bytes, Expected(src, 32, 24).bytes);
}

TEST(UploadChain, TurnsNothingAtRestAndPassesTheOriginalSizeThrough)
{
    const Picture src = NoisePicture(40, 30, 32, 6);
    UploadChain c(16, src, 40, 30);
    ASSERT_FALSE(VeltraErrorPtr(c.transform->SetTransform(false, 0, true, true)));
    EXPECT_TRUE(c.scale->IsPassThrough());
    EXPECT_TRUE(c.colorSpace->IsPassThrough());
    EXPECT_TRUE(c.transform->IsPassThrough());
    EXPECT_EQ(ReadAll(c.chain).bytes, src.bytes);
}

// A member deleted while it is still in a chain leaves the chain whole: the neighbours
// are joined and the next filter, which asks its first source as soon as it gets one,
// must only ever see live sources. Each row deletes a different member.
TEST(UploadChain, AMemberDeletedWhileConnectedLeavesTheChainWhole)
{
    const Picture src = NoisePicture(23, 17, 33, 5);
    for (int deleted = 0; deleted < 3; ++deleted) {
        SCOPED_TRACE(deleted);
        ManagerPtr manager = MakeManager(8);
        ImagePtr image = MakeImage(manager.get(), src);
        std::unique_ptr<CVeltraFilterColorSpace> filters[3];
        IVeltraChain* chain = nullptr;
        ASSERT_FALSE(VeltraErrorPtr(manager->CreateChain(&chain)));
        for (auto& f : filters) {
            f = std::make_unique<CVeltraFilterColorSpace>(manager.get());
            ASSERT_FALSE(VeltraErrorPtr(chain->AppendFilter(f.get(), -1)));
        }
        ASSERT_FALSE(VeltraErrorPtr(chain->SetSource(image.get(), 0)));
        ASSERT_FALSE(VeltraErrorPtr(filters[2]->SetOutputColorSpace(CVeltraFilterColorSpace::eOutputColorSpaceSource,
                                                                    CVeltraFilterColorSpace::eOutputBitDepth8, true)));
        filters[deleted].reset();
        const Picture out = ReadAll(chain);
        ASSERT_EQ(out.width, src.width);
        ASSERT_EQ(out.height, src.height);
        // the last narrowing filter stays unless it is the one deleted
        ASSERT_EQ(out.colorSpace, deleted == 2 ? 33 : 32);
        for (int32_t y = 0; y < src.height; ++y)
            for (int32_t x = 0; x < src.width; ++x)
                for (int32_t c = 0; c < 3; ++c)
                    ASSERT_EQ(out.At(x, y, c), deleted == 2 ? src.At(x, y, c) : src.At(x, y, c) >> 8);
        chain->Release();
    }
}

// A manager whose memory holds only a few tiles drops its filters' tiles and makes them
// again when read once more, and pages the picture: the output is the one of a manager
// that keeps everything, whatever the order the tiles are read in.
TEST(UploadChain, AManagerOfAFewTilesGivesTheOutputOfOneThatKeepsEverything)
{
    const Picture src = NoisePicture(203, 151, 33, 21);
    auto run = [&](uint32_t memory, bool pageFile, bool backwards) {
        char dir[] = "/tmp/brisant-pages-XXXXXX";
        EXPECT_NE(::mkdtemp(dir), nullptr);
        VeltraFile pages;
        if (pageFile)
            std::snprintf(pages.path, sizeof pages.path, "%s/veltra.pgf", dir);
        IVeltraManager* raw = nullptr;
        EXPECT_FALSE(VeltraErrorPtr(IVeltraManager::CreateManager(&raw, pages, memory, 1u << 16, 0)));
        raw->SetTileSize(16);
        ManagerPtr manager(raw);
        Picture out;
        {
            ImagePtr image = MakeImage(manager.get(), src);
            CVeltraFilterScale scale(manager.get(), 1);
            CUnsharpMaskFilter usm(manager.get());
            CVeltraFilterColorSpace narrow(manager.get());
            CVeltraFilterTransform turn(manager.get());
            EXPECT_FALSE(VeltraErrorPtr(VeltraConnect(image.get(), &scale)));
            EXPECT_FALSE(VeltraErrorPtr(VeltraConnect(&scale, &usm)));
            EXPECT_FALSE(VeltraErrorPtr(VeltraConnect(&usm, &narrow)));
            EXPECT_FALSE(VeltraErrorPtr(VeltraConnect(&narrow, &turn)));
            EXPECT_FALSE(VeltraErrorPtr(scale.SetSize(131, 97, true)));
            EXPECT_FALSE(VeltraErrorPtr(usm.SetRadius(2.0, true)));
            EXPECT_FALSE(VeltraErrorPtr(
                narrow.SetOutputColorSpace(CVeltraFilterColorSpace::eOutputColorSpaceSource,
                                           CVeltraFilterColorSpace::eOutputBitDepth8, true)));
            EXPECT_FALSE(VeltraErrorPtr(turn.RotateCCW(90, true)));
            int32_t w = 0, h = 0;
            EXPECT_FALSE(VeltraErrorPtr(turn.GetSize(&w, &h)));
            out = MakePicture(w, h, 32);
            // tile by tile, from the last tile back when asked, so that the tiles read
            // first are the ones the budget dropped
            const int32_t columns = (w + 15) / 16, rows = (h + 15) / 16;
            for (int32_t k = 0; k < columns * rows; ++k) {
                const int32_t i = backwards ? columns * rows - 1 - k : k;
                const int32_t col = i % columns, row = i / columns;
                void* bits = nullptr;
                VeltraBitmapHeader* header = nullptr;
                if (VeltraErrorPtr(turn.LockTile(&bits, col, row, &header))) {
                    ADD_FAILURE() << "tile " << col << "," << row;
                    continue;
                }
                const int32_t rowBytes = (16 * 3 + 3) & ~3;
                for (int32_t y = row * 16; y < std::min(h, row * 16 + 16); ++y)
                    std::memcpy(out.bytes.data() + (size_t(y) * w + col * 16) * 3,
                                static_cast<uint8_t*>(bits) + size_t(y - row * 16) * rowBytes,
                                size_t(std::min(16, w - col * 16)) * 3);
                EXPECT_FALSE(VeltraErrorPtr(turn.UnlockTile(col, row)));
            }
        }
        manager.reset();
        std::filesystem::remove_all(dir);
        return out.bytes;
    };
    const std::vector<uint8_t> kept = run(1u << 30, false, false);
    ASSERT_FALSE(kept.empty());
    const uint32_t fewTiles = 6 * 16 * 16 * 6;
    for (bool pageFile : {true, false})
        for (bool backwards : {false, true})
            EXPECT_EQ(run(fewTiles, pageFile, backwards), kept) << "page file " << pageFile << " backwards " << backwards;
}

// Two colour-management filters on one engine, each with curves of its own: the first
// inverts its input, the second lifts its output by a gamma.
struct SharedEngine {
    static constexpr const char* kSrgb = "/usr/share/color/icc/sRGB.icc";
    static constexpr const char* kAdobe = "/usr/share/color/icc/compatibleWithAdobeRGB1998.icc";
    static bool Present() { return ::access(kSrgb, R_OK) == 0 && ::access(kAdobe, R_OK) == 0; }

    explicit SharedEngine(IVeltraManager* manager) : first(manager), second(manager)
    {
        VeltraFile in, out;
        std::strncpy(in.path, kSrgb, sizeof in.path - 1);
        std::strncpy(out.path, kAdobe, sizeof out.path - 1);
        EXPECT_FALSE(VeltraErrorPtr(engine.SetProfiles(in, out)));
        engine.SetBitsPerComponent(false, 8);
        engine.SetBitsPerComponent(true, 8);
        for (size_t i = 0; i < 256; ++i) {
            invert[i] = static_cast<uint16_t>(255 - i);
            lift[i] = static_cast<uint16_t>(std::lround(255 * std::pow(i / 255.0, 0.45)));
        }
        const uint16_t* inverted[] = {invert, invert, invert};
        const uint16_t* lifted[] = {lift, lift, lift};
        EXPECT_FALSE(VeltraErrorPtr(first.SetTintaraEngine(&engine, false)));
        EXPECT_FALSE(VeltraErrorPtr(second.SetTintaraEngine(&engine, false)));
        EXPECT_FALSE(VeltraErrorPtr(first.SetLUT(false, true, inverted, 8, 8, 3, false)));
        EXPECT_FALSE(VeltraErrorPtr(second.SetLUT(true, true, lifted, 8, 8, 3, false)));
    }
    CVeltraFilterTintaraEngine engine;  // outlives the filters that use it
    CVeltraFilterTintara first;
    CVeltraFilterTintara second;
    uint16_t invert[256];
    uint16_t lift[256];
};

// Tiles of one graph made on several threads at once (each filter's tiles, and the tiles they
// read, wanted by several threads together) are the tiles one thread makes, byte for byte,
// also when the manager's memory holds only a few tiles and the threads drop and page them
// under each other (this runs under ThreadSanitizer too). Two colour filters sharing one
// engine each keep their own curves, and a histogram of the source counts every pixel once.
TEST(UploadChain, TilesOfOneGraphMadeOnSeveralThreadsAreTheOneThreadTiles)
{
    const Picture src = NoisePicture(257, 181, 33, 5);
    // few sample values, so that counts made on several threads meet in the same bins
    Picture coarse = src;
    for (size_t i = 0; i < coarse.bytes.size(); ++i)
        coarse.bytes[i] = i % 2 == 0 ? 0 : coarse.bytes[i] & 0xC0;
    struct Graph {
        const char* what;
        int32_t method, dw, dh;
        double radius;
        bool turn;
        bool colour;     // two colour filters on one engine after the narrowing
        bool histogram;  // a histogram of the source before the scale
    };
    const Graph graphs[] = {
        {"area down, sharpen, narrow, turn", 1, 150, 111, 1.0, true, false, false},
        {"bicubic up, sharpen, narrow", 2, 400, 290, 2.0, false, false, false},
        {"nearest down, narrow, turn", 0, 97, 61, 0.0, true, false, false},
        {"histogram, nearest down, narrow, two colour filters on one engine, turn", 0, 230, 170, 0.0, true, true, true},
        {"bicubic up, narrow, two colour filters on one engine", 2, 300, 211, 0.0, false, true, false},
    };
    struct Output {
        std::vector<uint8_t> pixels;
        std::vector<uint32_t> counts;  // each plane of the histogram, one after another
        bool complete = false;
    };
    auto run = [&](const Graph& g, int32_t threads, uint32_t memory, bool pageFile) {
        char dir[] = "/tmp/brisant-threads-XXXXXX";
        EXPECT_NE(::mkdtemp(dir), nullptr);
        VeltraFile pages;
        if (pageFile)
            std::snprintf(pages.path, sizeof pages.path, "%s/veltra.pgf", dir);
        IVeltraManager* raw = nullptr;
        EXPECT_FALSE(VeltraErrorPtr(IVeltraManager::CreateManager(&raw, pages, memory, 1u << 16, 0)));
        raw->SetTileSize(32);
        ManagerPtr manager(raw);
        Output out;
        {
            ImagePtr image = MakeImage(manager.get(), g.histogram ? coarse : src);
            CVeltraFilterHistogram histogram(manager.get());
            CVeltraFilterScale scale(manager.get(), g.method);
            CUnsharpMaskFilter usm(manager.get());
            CVeltraFilterColorSpace narrow(manager.get());
            SharedEngine colour(manager.get());
            CVeltraFilterTransform turn(manager.get());
            IVeltraDataSource* last = image.get();
            auto append = [&](IVeltraFilter* filter) {
                EXPECT_FALSE(VeltraErrorPtr(VeltraConnect(last, filter)));
                last = filter;
            };
            if (g.histogram)
                append(&histogram);
            append(&scale);
            if (g.radius > 0) {
                append(&usm);
                EXPECT_FALSE(VeltraErrorPtr(usm.SetRadius(g.radius, true)));
            }
            append(&narrow);
            if (g.colour) {
                append(&colour.first);
                append(&colour.second);
            }
            if (g.turn) {
                append(&turn);
                EXPECT_FALSE(VeltraErrorPtr(turn.RotateCW(90, true)));
            }
            EXPECT_FALSE(VeltraErrorPtr(scale.SetSize(g.dw, g.dh, true)));
            EXPECT_FALSE(VeltraErrorPtr(
                narrow.SetOutputColorSpace(CVeltraFilterColorSpace::eOutputColorSpaceSource,
                                           CVeltraFilterColorSpace::eOutputBitDepth8, true)));
            int32_t w = 0, h = 0;
            EXPECT_FALSE(VeltraErrorPtr(last->GetSize(&w, &h)));
            if (threads > 1) {
                EXPECT_FALSE(VeltraErrorPtr(VeltraPrepareTiles(last, VeltraRect{0, 0, w, h}, threads, 1)));
            }
            out.pixels = ReadAll(last).bytes;
            if (g.histogram) {
                out.complete = histogram.IsComplete();
                std::vector<uint32_t> plane(CVeltraFilterHistogram::kBins);
                for (int32_t p = 0; p < CVeltraFilterHistogram::kPlanes; ++p) {
                    EXPECT_EQ(histogram.GetHistogram(p, plane.data(), 16), 16);
                    out.counts.insert(out.counts.end(), plane.begin(), plane.end());
                }
            }
        }
        manager.reset();
        std::filesystem::remove_all(dir);
        return out;
    };
    auto same = [](const Output& a, const Output& b) {
        return a.pixels == b.pixels && a.counts == b.counts && a.complete == b.complete;
    };
    const uint32_t fewTiles = 12 * 32 * 32 * 6;
    for (const Graph& g : graphs) {
        if (g.colour && !SharedEngine::Present()) {
            ADD_FAILURE() << "free ICC profiles are not installed";
            continue;
        }
        const Output one = run(g, 1, 1u << 30, false);
        ASSERT_FALSE(one.pixels.empty()) << g.what;
        EXPECT_EQ(one.complete, g.histogram) << g.what;
        EXPECT_TRUE(same(run(g, 4, 1u << 30, false), one)) << g.what;
        EXPECT_TRUE(same(run(g, 4, fewTiles, true), one)) << g.what << ", few tiles, page file";
        EXPECT_TRUE(same(run(g, 3, fewTiles, false), one)) << g.what << ", few tiles";
    }
}
