// The imaging framework stand-in: error chain, graph links and notifications, images, tiles,
// grids and the chain object.
#include "outside/veltra/VeltraChain.h"
#include "outside/veltra/VeltraFilter.h"
#include "outside/veltra/VeltraGraph.h"
#include "outside/veltra/VeltraImage.h"
#include "outside/veltra/VeltraManager.h"
#include "outside/veltra/VeltraTile.h"
#include "outside/veltra/VeltraTileGrid.h"
#include "outside/veltra/MemoryManager.h"
#include "outside/veltra/MemoryTile.h"
#include "outside/veltra/TilePool.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

struct ManagerDeleter {
    void operator()(IVeltraManager* m) const { m->Release(); }
};
using ManagerPtr = std::unique_ptr<IVeltraManager, ManagerDeleter>;
struct ImageDeleter {
    void operator()(IVeltraImage* i) const
    {
        if (i)
            i->Destroy();
    }
};
using ImagePtr = std::unique_ptr<IVeltraImage, ImageDeleter>;

ManagerPtr MakeManager(int32_t tileSize)
{
    IVeltraManager* m = nullptr;
    VeltraErrorPtr e(IVeltraManager::CreateManager(&m, VeltraFile{}, 1u << 30, 4u << 16, 0));
    EXPECT_FALSE(e);
    m->SetTileSize(tileSize);
    return ManagerPtr(m);
}

ImagePtr MakeImage(IVeltraManager* m, int32_t w, int32_t h, int32_t cs)
{
    IVeltraImage* img = nullptr;
    EXPECT_FALSE(VeltraErrorPtr(m->CreateImage(&img, 0)));
    EXPECT_FALSE(VeltraErrorPtr(img->SetSize(w, h)));
    EXPECT_FALSE(VeltraErrorPtr(img->SetColorSpace(cs)));
    return ImagePtr(img);
}

// A destination that records what it hears, and can refuse.
class Recorder : public IVeltraDataDestination {
public:
    IVeltraError* VeltraNotify(IVeltraDataSource* source, int32_t code, void*) override
    {
        log.push_back("notify " + std::to_string(code));
        lastSource = source;
        if (fail)
            return IVeltraError::Add(nullptr, 0, __LINE__, 0, 4242);
        return nullptr;
    }
    IVeltraError* VeltraAddedDataSource(const IVeltraDataSource*) override
    {
        log.push_back("added " + std::to_string(VeltraGetDataSourceCount(this)));
        return nullptr;
    }
    IVeltraError* VeltraRemovedDataSource(const IVeltraDataSource*) override
    {
        log.push_back("removed " + std::to_string(VeltraGetDataSourceCount(this)));
        return nullptr;
    }
    std::vector<std::string> log;
    IVeltraDataSource* lastSource = nullptr;
    bool fail = false;
};

}  // namespace

TEST(VeltraError, ChainsWrapAndRelease)
{
    IVeltraError* chain = nullptr;
    IVeltraError::Add(&chain, 32, 10, 0, 1005);
    ASSERT_TRUE(chain);
    IVeltraError* wrapped = IVeltraError::AddWorker(nullptr, VeltraFourCC("scal"), 20, chain);
    EXPECT_TRUE(wrapped->IsWorker());
    EXPECT_EQ(wrapped->GetModule(), 0x7363616C);
    ASSERT_TRUE(wrapped->Root());
    EXPECT_EQ(wrapped->Root()->GetCode(), 1005);
    EXPECT_EQ(wrapped->GetNext(), chain);
    // wrapping nothing leaves nothing
    EXPECT_EQ(IVeltraError::AddWorker(nullptr, 1, 2, nullptr), nullptr);
    IVeltraError* text = IVeltraError::Add(nullptr, 5, 6, "Bad source data color space");
    EXPECT_EQ(text->GetCode(), -1);
    EXPECT_STREQ(text->GetText(), "Bad source data color space");
    char where[64];
    text->GetLocation(where, sizeof where);
    EXPECT_NE(std::string(where).find("line 6"), std::string::npos);
    text->Release();
    wrapped->Release();
}

TEST(VeltraGraph, LinksAreListedBeforeTheSidesAreToldAndGoneBeforeRemoval)
{
    auto m = MakeManager(8);
    ImagePtr a = MakeImage(m.get(), 5, 5, 2);
    ImagePtr b = MakeImage(m.get(), 5, 5, 2);
    Recorder r;
    ASSERT_FALSE(VeltraErrorPtr(VeltraConnect(a.get(), &r)));
    ASSERT_FALSE(VeltraErrorPtr(VeltraConnect(b.get(), &r)));
    EXPECT_EQ(VeltraGetDataSourceCount(&r), 2);
    EXPECT_EQ(VeltraGetDataSource(&r, 0), a.get());
    EXPECT_EQ(VeltraGetDataSource(&r, 1), b.get());
    EXPECT_EQ(VeltraGetDataDestinationCount(a.get()), 1);
    ASSERT_FALSE(VeltraErrorPtr(VeltraDisconnect(a.get(), &r)));
    EXPECT_EQ(r.log, (std::vector<std::string>{"added 1", "added 2", "removed 1"}));
    // a link that is not there cannot be removed
    EXPECT_TRUE(VeltraErrorPtr(VeltraDisconnect(a.get(), &r)));
    // destroying a source tells its destinations, after the link is gone
    b.reset();
    EXPECT_EQ(r.log.back(), "removed 0");
}

TEST(VeltraGraph, NotificationsReachEveryDestinationAndStopAtAnError)
{
    auto m = MakeManager(8);
    ImagePtr a = MakeImage(m.get(), 5, 5, 2);
    Recorder first, second;
    ASSERT_FALSE(VeltraErrorPtr(VeltraConnect(a.get(), &first)));
    ASSERT_FALSE(VeltraErrorPtr(VeltraConnect(a.get(), &second)));
    EXPECT_FALSE(VeltraErrorPtr(VeltraSendDataNotification(a.get(), 7, nullptr)));
    EXPECT_EQ(first.log.back(), "notify 7");
    EXPECT_EQ(second.log.back(), "notify 7");
    first.fail = true;
    VeltraErrorPtr e(VeltraSendDataNotification(a.get(), 0, nullptr));
    ASSERT_TRUE(e);
    EXPECT_EQ(e->Root()->GetCode(), 4242);
    EXPECT_EQ(second.log.back(), "notify 7");
}

TEST(VeltraImage, TilesAreMadeOnFirstUseAndReportTheirStaleRegionClipped)
{
    auto m = MakeManager(8);
    ImagePtr img = MakeImage(m.get(), 37, 23, 32);
    bool exists = true;
    EXPECT_FALSE(VeltraErrorPtr(img->TileExists(&exists, 4, 2)));
    EXPECT_FALSE(exists);
    IVeltraTile* tile = nullptr;
    ASSERT_FALSE(VeltraErrorPtr(img->GetTile(&tile, 4, 2)));
    EXPECT_TRUE(tile->NeedsData());
    VeltraRect r;
    tile->GetRect(&r);
    EXPECT_EQ(r.left, 32);
    EXPECT_EQ(r.right, 40);
    VeltraRect stale;
    ASSERT_TRUE(tile->GetInvalidRect(&stale));
    EXPECT_EQ(stale.right, 37);
    EXPECT_EQ(stale.bottom, 23);
    EXPECT_EQ(tile->GetRowBytes(), 24);
    tile->SetValid(true);
    EXPECT_FALSE(tile->GetInvalidRect(&stale));
    tile->InvalidateRect(VeltraRect{33, 17, 34, 18});
    tile->InvalidateRect(VeltraRect{35, 20, 36, 21});
    ASSERT_TRUE(tile->GetInvalidRect(&stale));
    EXPECT_EQ(stale.left, 33);
    EXPECT_EQ(stale.top, 17);
    EXPECT_EQ(stale.right, 36);
    EXPECT_EQ(stale.bottom, 21);
    // tiles beyond the picture do not exist
    EXPECT_TRUE(VeltraErrorPtr(img->GetTile(&tile, 5, 0)));
}

// An image whose user writes every tile in full takes the memory of a tile inside the
// picture uncleared (the test seam fills it with a pattern); a tile reaching past the
// picture, a tile with padded rows and the tiles of any other image are cleared.
TEST(VeltraImage, OnlyInnerTilesOfAnImageFilledWholeTakeTheirMemoryUncleared)
{
    constexpr uint8_t kPattern = 0xA5;
    struct Case {
        int32_t tile, column, row;
        bool filledWhole;
        uint8_t expected;
    };
    const Case cases[] = {
        {16, 0, 0, true, kPattern}, // inside the 40 x 20 picture
        {16, 2, 0, true, 0},        // reaches past its right edge
        {16, 0, 1, true, 0},        // reaches past its bottom
        {15, 0, 0, true, 0},        // rows of 45 bytes, padded to 48
        {16, 0, 0, false, 0},       // an image nobody said it fills whole
    };
    for (const Case& c : cases) {
        auto m = MakeManager(c.tile);
        dynamic_cast<MemoryManager&>(*m).FillUnclearedTileMemory(kPattern);
        ImagePtr img = MakeImage(m.get(), 40, 20, 32);
        img->SetTilesFilledWhole(c.filledWhole);
        void* bits = nullptr;
        ASSERT_FALSE(VeltraErrorPtr(img->LockTile(&bits, c.column, c.row, nullptr)));
        const auto* bytes = static_cast<const uint8_t*>(bits);
        const size_t size = size_t(IVeltraDataSource::RowBytesFor(c.tile, 32)) * size_t(c.tile);
        EXPECT_EQ(std::count(bytes, bytes + size, c.expected), static_cast<std::ptrdiff_t>(size))
            << "tile " << c.tile << " at " << c.column << "," << c.row << (c.filledWhole ? ", filled whole" : "");
        EXPECT_FALSE(VeltraErrorPtr(img->UnlockTile(c.column, c.row)));
    }
}

TEST(VeltraImage, LocksNestAndMustBeBalanced)
{
    auto m = MakeManager(8);
    ImagePtr img = MakeImage(m.get(), 10, 10, 2);
    void* a = nullptr;
    void* b = nullptr;
    VeltraBitmapHeader* header = nullptr;
    ASSERT_FALSE(VeltraErrorPtr(img->LockTile(&a, 1, 1, &header)));
    ASSERT_FALSE(VeltraErrorPtr(img->LockTile(&b, 1, 1, nullptr)));
    EXPECT_EQ(a, b);
    EXPECT_EQ(header->biSize, 40u);
    EXPECT_EQ(header->biWidth, 8);
    EXPECT_EQ(header->biBitCount, 8);
    EXPECT_FALSE(VeltraErrorPtr(img->UnlockTile(1, 1)));
    EXPECT_FALSE(VeltraErrorPtr(img->UnlockTile(1, 1)));
    EXPECT_TRUE(VeltraErrorPtr(img->UnlockTile(1, 1)));
}

TEST(VeltraImage, GridsListOnlyTilesInsideThePicture)
{
    auto m = MakeManager(8);
    ImagePtr img = MakeImage(m.get(), 37, 23, 2);
    struct Case {
        VeltraRect rect;
        int32_t columns, rows, firstColumn;
        VeltraRect lastCovered;
    } cases[] = {
        {{0, 0, 37, 23}, 5, 3, 0, {32, 16, 37, 23}},
        {{10, 5, 20, 9}, 2, 2, 1, {16, 8, 20, 9}},
        {{-5, -5, 3, 3}, 1, 1, 0, {0, 0, 3, 3}},
        {{30, 20, 100, 100}, 2, 1, 3, {32, 20, 37, 23}},
        {{40, 0, 50, 5}, 0, 0, 0, {}},
    };
    for (const Case& c : cases) {
        IVeltraTileGrid* grid = nullptr;
        ASSERT_FALSE(VeltraErrorPtr(img->MapRect(&grid, c.rect)));
        EXPECT_EQ(grid->GetColumnCount(), c.columns);
        EXPECT_EQ(grid->GetRowCount(), c.rows);
        if (c.columns > 0) {
            EXPECT_EQ(grid->GetFirstColumn(), c.firstColumn);
            VeltraRect covered;
            grid->GetCoveredRect(c.columns - 1, c.rows - 1, &covered);
            EXPECT_EQ(covered.left, c.lastCovered.left);
            EXPECT_EQ(covered.top, c.lastCovered.top);
            EXPECT_EQ(covered.right, c.lastCovered.right);
            EXPECT_EQ(covered.bottom, c.lastCovered.bottom);
        }
        grid->Destroy();
    }
}

TEST(VeltraImage, DataRoundTripsAcrossTilesAndPixelsReadBack)
{
    for (int32_t t : {1, 7, 64}) {
        auto m = MakeManager(t);
        ImagePtr img = MakeImage(m.get(), 37, 23, 33);
        std::vector<uint16_t> in(37 * 23 * 3);
        for (size_t i = 0; i < in.size(); ++i)
            in[i] = static_cast<uint16_t>(i * 2654435761u >> 7);
        ASSERT_FALSE(VeltraErrorPtr(img->SetData(in.data(), 37 * 6, VeltraRect{0, 0, 37, 23})));
        std::vector<uint16_t> out(in.size());
        ASSERT_FALSE(VeltraErrorPtr(img->GetData(out.data(), 37 * 6, VeltraRect{0, 0, 37, 23})));
        EXPECT_EQ(in, out) << "tile " << t;
        VeltraPixel p;
        ASSERT_FALSE(VeltraErrorPtr(img->GetPixel(&p, 36, 22)));
        EXPECT_EQ(p.components, 3);
        EXPECT_EQ(p.value[2], in[(22 * 37 + 36) * 3 + 2]);
    }
}

// A pixel is written in the image's own sample layout; one with more components than a
// pixel holds is refused rather than written over its neighbour or past the tile.
TEST(VeltraImage, SetPixelWritesTheImagesOwnSamplesOnly)
{
    struct Case {
        const char* name;
        int32_t colorSpace;
        int32_t components;
        bool accepted;
    } cases[] = {
        {"grey 8, one sample", 2, 1, true},
        {"grey 8, four samples", 2, 4, false},
        {"grey 16, two samples", 3, 2, false},
        {"RGB 8, two of three", 32, 2, true},
        {"RGB 16, three", 33, 3, true},
        {"RGB 16, four", 33, 4, false},
        {"RGBA 8, four", 34, 4, true},
        {"no components", 32, 0, false},
        {"one bit per pixel", 1, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto m = MakeManager(4);
        ImagePtr img = MakeImage(m.get(), 4, 4, c.colorSpace);
        VeltraPixel px;
        px.components = c.components;
        for (int32_t k = 0; k < 4; ++k)
            px.value[k] = static_cast<uint16_t>(0xA0B1 + k * 0x1111);
        // the bottom-right pixel ends the tile's buffer: a wrong width shows there
        VeltraErrorPtr e(img->SetPixel(px, 3, 3));
        ASSERT_EQ(!e, c.accepted);
        if (!c.accepted)
            continue;
        VeltraPixel back;
        ASSERT_FALSE(VeltraErrorPtr(img->GetPixel(&back, 3, 3)));
        int32_t planes = 0, bits = 0;
        ASSERT_TRUE(IVeltraDataSource::GetSampleLayout(c.colorSpace, &planes, &bits));
        EXPECT_EQ(back.components, planes);
        for (int32_t k = 0; k < c.components; ++k)
            EXPECT_EQ(back.value[k], bits == 16 ? px.value[k] : (px.value[k] & 0xFF)) << k;
        for (int32_t k = c.components; k < planes; ++k)
            EXPECT_EQ(back.value[k], 0) << "untouched sample " << k;
    }
}

// A colour-space change that a locked tile cannot follow at once is not lost: the tile is
// out of date until it is free, and its next lock gives a buffer of the new layout.
TEST(VeltraImage, ATileLockedThroughAColourSpaceChangeTakesTheNewLayoutWhenFree)
{
    auto m = MakeManager(8);
    ImagePtr img = MakeImage(m.get(), 8, 8, 2);
    void* bits = nullptr;
    ASSERT_FALSE(VeltraErrorPtr(img->LockTile(&bits, 0, 0, nullptr)));
    EXPECT_TRUE(VeltraErrorPtr(img->SetColorSpace(33))) << "a held buffer cannot grow";
    void* second = nullptr;
    EXPECT_TRUE(VeltraErrorPtr(img->LockTile(&second, 0, 0, nullptr))) << "no new lock on the old layout";
    ASSERT_FALSE(VeltraErrorPtr(img->UnlockTile(0, 0)));
    EXPECT_FALSE(VeltraErrorPtr(img->SetColorSpace(33))) << "asking again";

    IVeltraTile* tile = nullptr;
    ASSERT_FALSE(VeltraErrorPtr(img->GetTile(&tile, 0, 0)));
    EXPECT_TRUE(tile->NeedsData());
    // the grid form hands out the row length of the layout it locked
    IVeltraTileGrid* grid = nullptr;
    ASSERT_FALSE(VeltraErrorPtr(img->MapRect(&grid, VeltraRect{0, 0, 8, 8})));
    int32_t rowBytes = 0;
    ASSERT_FALSE(VeltraErrorPtr(img->LockTile(&bits, nullptr, nullptr, &rowBytes, *grid, 0, 0, nullptr)));
    EXPECT_EQ(rowBytes, IVeltraDataSource::RowBytesFor(8, 33));
    EXPECT_EQ(tile->GetRowBytes(), IVeltraDataSource::RowBytesFor(8, 33));
    ASSERT_FALSE(VeltraErrorPtr(img->UnlockTile(0, 0)));
    grid->Destroy();

    // a whole tile of 48-bit pixels goes in and comes back
    std::vector<uint16_t> in(8 * 8 * 3), out(in.size());
    for (size_t i = 0; i < in.size(); ++i)
        in[i] = static_cast<uint16_t>(i * 977);
    ASSERT_FALSE(VeltraErrorPtr(img->SetData(in.data(), 8 * 6, VeltraRect{0, 0, 8, 8})));
    ASSERT_FALSE(VeltraErrorPtr(img->GetData(out.data(), 8 * 6, VeltraRect{0, 0, 8, 8})));
    EXPECT_EQ(in, out);
}

// A block too large for a 32-bit size reports 0, never a wrapped size.
TEST(VeltraImage, DataSizeThatNoThirtyTwoBitsHoldIsZero)
{
    auto m = MakeManager(8);
    ImagePtr img = MakeImage(m.get(), 8, 8, 33);
    int32_t size = -1;
    EXPECT_EQ(img->GetDataSize(10, 3, &size), 3 * IVeltraDataSource::RowBytesFor(10, 33));
    EXPECT_EQ(size, 3 * IVeltraDataSource::RowBytesFor(10, 33));
    EXPECT_EQ(img->GetDataSize(20000, 20000, &size), 0);
    EXPECT_EQ(size, 0);
    EXPECT_EQ(img->GetDataSize(INT32_MAX, 1, nullptr), 0);
    EXPECT_EQ(img->GetDataSize(-4, 4, nullptr), 0);
}

// Filters make their cache images on whichever thread first wants their tiles: images made
// on several threads at once of one manager each get an id of their own.
TEST(VeltraImage, ImagesMadeOnSeveralThreadsAtOnceTakeDistinctIds)
{
    auto m = MakeManager(8);
    constexpr int kThreads = 4, kEach = 200;
    std::vector<std::vector<int32_t>> ids(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i) {
                IVeltraImage* img = nullptr;
                if (VeltraErrorPtr(m->CreateImage(&img, 0)) || !img)
                    return;
                ids[t].push_back(img->GetID());
                img->Destroy();
            }
        });
    for (std::thread& t : threads)
        t.join();
    std::set<int32_t> distinct;
    for (const auto& list : ids)
        distinct.insert(list.begin(), list.end());
    EXPECT_EQ(distinct.size(), size_t{kThreads * kEach});
}

TEST(VeltraImage, RelativeTransformMirrorsFirstThenTurns)
{
    auto m = MakeManager(8);
    ImagePtr img = MakeImage(m.get(), 4, 4, 2);
    EXPECT_FALSE(VeltraErrorPtr(img->SetTransform(false, 90, false)));
    EXPECT_FALSE(VeltraErrorPtr(img->SetTransform(true, 30, true)));
    bool flip = false;
    double rot = 0;
    EXPECT_FALSE(VeltraErrorPtr(img->GetTransform(&flip, &rot)));
    EXPECT_TRUE(flip);
    EXPECT_DOUBLE_EQ(rot, 300.0);  // -90 + 30
    EXPECT_EQ(IVeltraDataSource::GetBitsPerPixel(33), 48);
    EXPECT_EQ(IVeltraDataSource::GetBitsPerPixel(64), 16);
    EXPECT_EQ(IVeltraDataSource::GetBitsPerPixel(17), 1);
    EXPECT_EQ(IVeltraDataSource::GetBitsPerPixel(0x10003), 24);
    EXPECT_EQ(IVeltraDataSource::GetBitsPerPixel(0), 0);
}

namespace {

// The smallest filter: passes its first source through.
class PassFilter : public IVeltraFilter {
public:
    IVeltraDataSource* Src() const { return VeltraGetDataSource(this, 0); }
#define PF(call) return Src() ? Src()->call : IVeltraError::Add(nullptr, 0, __LINE__, 0, kVeltraNoSource)
    IVeltraError* GetWidth(int32_t* v) override { PF(GetWidth(v)); }
    IVeltraError* GetHeight(int32_t* v) override { PF(GetHeight(v)); }
    IVeltraError* GetColorSpace(int32_t* v) override { PF(GetColorSpace(v)); }
    IVeltraError* GetResolution(double* v) override { PF(GetResolution(v)); }
    IVeltraError* GetFlip(bool* v) override { PF(GetFlip(v)); }
    IVeltraError* GetRotation(double* v) override { PF(GetRotation(v)); }
    IVeltraError* GetTileSize(int32_t* v) override { PF(GetTileSize(v)); }
    IVeltraError* GetPalette(VeltraPalette* v) override { PF(GetPalette(v)); }
    IVeltraError* TileExists(bool* e, const IVeltraTileID& id) override { PF(TileExists(e, id)); }
    IVeltraError* TileExists(bool* e, int32_t c, int32_t r) override { PF(TileExists(e, c, r)); }
    IVeltraError* GetTile(IVeltraTile** t, const IVeltraTileID& id) override { PF(GetTile(t, id)); }
    IVeltraError* GetTile(IVeltraTile** t, int32_t c, int32_t r) override { PF(GetTile(t, c, r)); }
    IVeltraError* LockTile(void** b, VeltraRect* tr, VeltraRect* cr, int32_t* rb, const IVeltraTileGrid& g, int32_t c,
                           int32_t r, VeltraBitmapHeader** h) override
    {
        PF(LockTile(b, tr, cr, rb, g, c, r, h));
    }
    IVeltraError* LockTile(void** b, const IVeltraTileID& id, VeltraBitmapHeader** h) override { PF(LockTile(b, id, h)); }
    IVeltraError* LockTile(void** b, int32_t c, int32_t r, VeltraBitmapHeader** h) override { PF(LockTile(b, c, r, h)); }
    IVeltraError* UnlockTile(const IVeltraTileGrid& g, int32_t c, int32_t r) override { PF(UnlockTile(g, c, r)); }
    IVeltraError* UnlockTile(const IVeltraTileID& id) override { PF(UnlockTile(id)); }
    IVeltraError* UnlockTile(int32_t c, int32_t r) override { PF(UnlockTile(c, r)); }
    IVeltraError* MapRect(IVeltraTileGrid** g, const VeltraRect& r) override { PF(MapRect(g, r)); }
    IVeltraError* VeltraNotify(IVeltraDataSource*, int32_t code, void* data) override
    {
        return VeltraSendDataNotification(this, code, data);
    }
    IVeltraError* Enable(bool, bool) override { return nullptr; }
    bool IsEnabled() const override { return true; }
    IVeltraManager* GetManager() const override { return nullptr; }
    int32_t GetFilterID() const override { return 0; }
    int32_t GetFilterCode() const override { return VeltraFourCC("pass"); }
    const char* GetFilterDescription() const override { return "pass"; }
    IVeltraError* FilterPoint(double*, double*, IVeltraDataSource**, int32_t) override { return nullptr; }
    IVeltraError* FilterPoint(int32_t*, int32_t*, IVeltraDataSource**, int32_t) override { return nullptr; }
    IVeltraError* FilterRect(VeltraDblRect*, IVeltraDataSource**, int32_t) override { return nullptr; }
    IVeltraError* FilterRect(VeltraRect*, IVeltraDataSource**, int32_t) override { return nullptr; }
    IVeltraError* DefilterPoint(double*, double*, IVeltraDataSource**, int32_t) override { return nullptr; }
    IVeltraError* DefilterPoint(int32_t*, int32_t*, IVeltraDataSource**, int32_t) override { return nullptr; }
    IVeltraError* DefilterRect(VeltraDblRect*, IVeltraDataSource**, int32_t) override { return nullptr; }
    IVeltraError* DefilterRect(VeltraRect*, IVeltraDataSource**, int32_t) override { return nullptr; }
    IVeltraError* GenerateTile(IVeltraTile*, IVeltraDataSource**, int32_t) override { return nullptr; }
    IVeltraError* Process(IVeltraDataSource**, int32_t, IVeltraImage*) override { return nullptr; }
    IVeltraError* BeginProcess(int32_t*, IVeltraDataSource**, int32_t, IVeltraImage*) override { return nullptr; }
    IVeltraError* ExecuteProcess(int32_t, int32_t*, int32_t*) override { return nullptr; }
    IVeltraError* GetProcessInfo(int32_t, IVeltraDataSource***, int32_t*, IVeltraImage**) override { return nullptr; }
    IVeltraError* EndProcess(int32_t) override { return nullptr; }
#undef PF
};

}  // namespace

TEST(VeltraChain, ConnectsImageThroughFiltersAndAnswersAsItsLastMember)
{
    auto m = MakeManager(8);
    ImagePtr img = MakeImage(m.get(), 9, 4, 2);
    IVeltraChain* chain = nullptr;
    ASSERT_FALSE(VeltraErrorPtr(m->CreateChain(&chain)));
    int32_t w = 0;
    EXPECT_TRUE(VeltraErrorPtr(chain->GetWidth(&w)));  // nothing to answer with
    auto f1 = std::make_unique<PassFilter>();
    auto f2 = std::make_unique<PassFilter>();
    auto f3 = std::make_unique<PassFilter>();
    ASSERT_FALSE(VeltraErrorPtr(chain->AppendFilter(f1.get(), -1)));
    ASSERT_FALSE(VeltraErrorPtr(chain->AppendFilter(f2.get(), -1)));
    ASSERT_FALSE(VeltraErrorPtr(chain->AppendFilter(f3.get(), -1)));
    ASSERT_FALSE(VeltraErrorPtr(chain->SetSource(img.get(), 0)));
    EXPECT_FALSE(VeltraErrorPtr(chain->GetWidth(&w)));
    EXPECT_EQ(w, 9);
    EXPECT_EQ(VeltraGetDataSource(f2.get(), 0), static_cast<IVeltraDataSource*>(f1.get()));
    // a member deleted while connected leaves the chain whole, without dangling links
    f2.reset();
    EXPECT_EQ(chain->GetFilterCount(), 2);
    EXPECT_EQ(VeltraGetDataSource(f3.get(), 0), static_cast<IVeltraDataSource*>(f1.get()));
    EXPECT_FALSE(VeltraErrorPtr(chain->GetWidth(&w)));
    // the image destroyed while it is the chain's source
    img.reset();
    EXPECT_EQ(VeltraGetDataSourceCount(f1.get()), 0);
    // release drops the chain's links and never deletes its members
    chain->Release();
    EXPECT_EQ(VeltraGetDataSourceCount(f3.get()), 0);
    EXPECT_EQ(f1->GetFilterCode(), VeltraFourCC("pass"));
}

// ---- tile memory against the manager's budget

namespace {

// A manager whose tiles may take `tiles` tiles of 16 x 16 RGB (768 bytes each), with
// a page file in a folder of the test's own when asked.
struct BudgetCase {
    std::string folder;
    ManagerPtr manager;
    const TilePool& Pool() const { return dynamic_cast<MemoryManager&>(*manager).Pool(); }
    static constexpr uint32_t kTileBytes = 16 * 16 * 3;

    BudgetCase(uint32_t tiles, bool pageFile)
    {
        char dir[] = "/tmp/veltra-pages-XXXXXX";
        folder = ::mkdtemp(dir) ? dir : "";
        VeltraFile file;
        if (pageFile)
            std::snprintf(file.path, sizeof file.path, "%s/veltra.pgf", folder.c_str());
        IVeltraManager* m = nullptr;
        EXPECT_FALSE(VeltraErrorPtr(IVeltraManager::CreateManager(&m, file, tiles * kTileBytes, 4u << 16, 0)));
        m->SetTileSize(16);
        manager.reset(m);
    }
    ~BudgetCase()
    {
        manager.reset();
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }
    ImagePtr Image(int32_t usage, int32_t w, int32_t h)
    {
        IVeltraImage* img = nullptr;
        EXPECT_FALSE(VeltraErrorPtr(manager->CreateImage(&img, usage)));
        EXPECT_FALSE(VeltraErrorPtr(img->SetSize(w, h)));
        EXPECT_FALSE(VeltraErrorPtr(img->SetColorSpace(32)));
        return ImagePtr(img);
    }
};

std::vector<uint8_t> Pattern(size_t n, uint32_t seed)
{
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i)
        v[i] = static_cast<uint8_t>((i + seed) * 2654435761u >> 13);
    return v;
}

// Fills tile (c, r) of a cache image as a filter would, and leaves it unlocked.
void MakeTile(IVeltraImage* img, int32_t c, int32_t r, uint8_t value)
{
    void* bits = nullptr;
    ASSERT_FALSE(VeltraErrorPtr(img->LockTile(&bits, c, r, nullptr)));
    std::memset(bits, value, BudgetCase::kTileBytes);
    IVeltraTile* tile = nullptr;
    ASSERT_FALSE(VeltraErrorPtr(img->GetTile(&tile, c, r)));
    tile->Complete();
    ASSERT_FALSE(VeltraErrorPtr(img->UnlockTile(c, r)));
}

MemoryTile* TileOf(IVeltraImage* img, int32_t c, int32_t r)
{
    IVeltraTile* tile = nullptr;
    EXPECT_FALSE(VeltraErrorPtr(img->GetTile(&tile, c, r)));
    return dynamic_cast<MemoryTile*>(tile);
}

}  // namespace

// A picture far larger than the budget: with a page file its pixels go there and come back
// whole, and memory stays within the budget; the file is gone from the folder from the start.
// With no page file nothing can leave, and every pixel stays in memory.
TEST(VeltraBudget, APictureBeyondTheBudgetIsPagedAndReadsBackWhole)
{
    for (bool pageFile : {true, false}) {
        BudgetCase c(4, pageFile);
        ImagePtr img = c.Image(0, 160, 150);  // 10 x 10 tiles
        const std::vector<uint8_t> in = Pattern(160 * 150 * 3, 7);
        // in bands of rows that cut tiles in half, as a loader writes
        for (int32_t y = 0; y < 150; y += 24) {
            const int32_t y1 = std::min(150, y + 24);
            ASSERT_FALSE(VeltraErrorPtr(
                img->SetData(const_cast<uint8_t*>(in.data()) + size_t(y) * 480, 480, VeltraRect{0, y, 160, y1})));
            EXPECT_LE(c.Pool().Resident(), pageFile ? 4u * BudgetCase::kTileBytes : 100u * BudgetCase::kTileBytes);
        }
        std::vector<uint8_t> out(in.size());
        ASSERT_FALSE(VeltraErrorPtr(img->GetData(out.data(), 480, VeltraRect{0, 0, 160, 150})));
        EXPECT_EQ(in, out) << "page file " << pageFile;
        if (pageFile) {
            EXPECT_LE(c.Pool().Resident(), 4u * BudgetCase::kTileBytes);
            EXPECT_GE(c.Pool().PagedOut(), 90u * BudgetCase::kTileBytes);
            EXPECT_FALSE(std::filesystem::exists(c.folder + "/veltra.pgf"));
        } else {
            EXPECT_EQ(c.Pool().Resident(), 100u * BudgetCase::kTileBytes);
            EXPECT_EQ(c.Pool().PagedOut(), 0u);
        }
        // a new layout makes the pages worthless: they are given back
        ASSERT_FALSE(VeltraErrorPtr(img->SetColorSpace(33)));
        EXPECT_EQ(c.Pool().PagedOut(), 0u);
        img.reset();
        EXPECT_EQ(c.Pool().Resident(), 0u);
    }
}

// A filter's cache tile beyond the budget is dropped and asks for its pixels again; one that
// holds a made part beside a stale part keeps the made part (paged, or in memory); the
// pixels of a picture that cannot leave memory never push a cache tile out.
TEST(VeltraBudget, CacheTilesAreDroppedUnlessHalfMadeAndPinnedPixelsDoNotCount)
{
    for (bool pageFile : {true, false}) {
        BudgetCase c(3, pageFile);
        ImagePtr cache = c.Image(1, 64, 64);  // 4 x 4 tiles
        MakeTile(cache.get(), 0, 0, 11);
        MakeTile(cache.get(), 1, 0, 22);
        TileOf(cache.get(), 1, 0)->InvalidateRect(VeltraRect{16, 0, 20, 16});  // half made
        for (int32_t k = 0; k < 4; ++k)
            MakeTile(cache.get(), k, 1, uint8_t(30 + k));
        MemoryTile* dropped = TileOf(cache.get(), 0, 0);
        EXPECT_FALSE(dropped->InMemory());
        EXPECT_TRUE(dropped->NeedsData());
        VeltraRect stale;
        ASSERT_TRUE(dropped->GetInvalidRect(&stale));
        EXPECT_EQ(stale.right - stale.left, 16);
        MemoryTile* half = TileOf(cache.get(), 1, 0);
        EXPECT_EQ(half->PagedOut(), pageFile);
        EXPECT_EQ(half->InMemory(), !pageFile);
        void* bits = nullptr;
        ASSERT_FALSE(VeltraErrorPtr(cache->LockTile(&bits, 1, 0, nullptr)));
        EXPECT_EQ(static_cast<uint8_t*>(bits)[BudgetCase::kTileBytes - 1], 22);
        ASSERT_TRUE(half->GetInvalidRect(&stale));
        EXPECT_EQ(stale.right - stale.left, 4);
        ASSERT_FALSE(VeltraErrorPtr(cache->UnlockTile(1, 0)));
    }
    BudgetCase c(3, false);
    ImagePtr picture = c.Image(0, 160, 16);  // 10 tiles that have nowhere to go
    const std::vector<uint8_t> in = Pattern(160 * 16 * 3, 3);
    ASSERT_FALSE(VeltraErrorPtr(picture->SetData(const_cast<uint8_t*>(in.data()), 480, VeltraRect{0, 0, 160, 16})));
    ImagePtr cache = c.Image(1, 32, 16);
    MakeTile(cache.get(), 0, 0, 5);
    MakeTile(cache.get(), 1, 0, 6);
    std::vector<uint8_t> out(in.size());
    ASSERT_FALSE(VeltraErrorPtr(picture->GetData(out.data(), 480, VeltraRect{0, 0, 160, 16})));
    EXPECT_EQ(in, out);
    EXPECT_TRUE(TileOf(cache.get(), 0, 0)->InMemory());
    EXPECT_TRUE(TileOf(cache.get(), 1, 0)->InMemory());
}

// Fills each tile from a picture held here, as a loader reading its file would, and counts
// the tiles it made.
class PatternMaker final : public IVeltraTileMaker {
public:
    PatternMaker(IVeltraImage* image, std::vector<uint8_t> picture, int32_t width)
        : m_image(image), m_picture(std::move(picture)), m_width(width)
    {
    }
    IVeltraError* MakeTile(int32_t column, int32_t row) override
    {
        ++made;
        if (column == failColumn && row == failRow)
            return IVeltraError::Add(nullptr, 0, __LINE__, "cannot read");
        const int32_t height = int32_t(m_picture.size() / (size_t(m_width) * 3));
        const VeltraRect r{column * 16, row * 16, std::min(m_width, column * 16 + 16), std::min(height, row * 16 + 16)};
        return m_image->SetData(m_picture.data() + (size_t(r.top) * m_width + r.left) * 3, m_width * 3, r);
    }
    int made = 0;
    int32_t failColumn = -1, failRow = -1;

private:
    IVeltraImage* m_image;
    std::vector<uint8_t> m_picture;
    int32_t m_width;
};

// Pixels a maker can make again are never paged: over the budget they are dropped and made
// again at their next lock, so reading a picture twice makes its tiles twice, each read whole.
// A maker's failure is the lock's.
TEST(VeltraBudget, TilesOfAMakerAreDroppedNotPagedAndMadeAgain)
{
    BudgetCase c(4, true);
    ImagePtr img = c.Image(0, 160, 150);  // 10 x 10 tiles
    const std::vector<uint8_t> picture = Pattern(160 * 150 * 3, 5);
    PatternMaker maker(img.get(), picture, 160);
    ASSERT_FALSE(VeltraErrorPtr(img->SetTileMaker(&maker)));
    for (int pass = 1; pass <= 2; ++pass) {
        std::vector<uint8_t> out(picture.size());
        ASSERT_FALSE(VeltraErrorPtr(img->GetData(out.data(), 480, VeltraRect{0, 0, 160, 150})));
        EXPECT_EQ(out, picture) << "pass " << pass;
        EXPECT_EQ(maker.made, 100 * pass);
        EXPECT_LE(c.Pool().Resident(), 4u * BudgetCase::kTileBytes);
        EXPECT_EQ(c.Pool().PagedOut(), 0u);
    }
    // a tile still in memory is not made again
    void* bits = nullptr;
    ASSERT_FALSE(VeltraErrorPtr(img->LockTile(&bits, 9, 9, nullptr)));
    ASSERT_FALSE(VeltraErrorPtr(img->UnlockTile(9, 9)));
    EXPECT_EQ(maker.made, 200);
    maker.failColumn = 0;
    maker.failRow = 0;
    EXPECT_TRUE(VeltraErrorPtr(img->LockTile(&bits, 0, 0, nullptr)));
    EXPECT_EQ(TileOf(img.get(), 0, 0)->LockCount(), 0);
    ASSERT_FALSE(VeltraErrorPtr(img->SetTileMaker(nullptr)));
}
