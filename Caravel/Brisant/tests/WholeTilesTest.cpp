// Filters that say they write every byte of the region they are asked for: their caches take
// the memory of a new tile inside the picture without clearing it. Each gives the same picture
// whatever that memory held, at settings that leave parts of the output outside the source.
#include "Caravel/Brisant/UnsharpMaskFilter.h"
#include "Caravel/Brisant/VeltraFilterScale.h"
#include "Caravel/Brisant/VeltraFilterTintara.h"
#include "Caravel/Brisant/VeltraFilterTintaraEngine.h"
#include "Caravel/Brisant/VeltraFilterTransform.h"
#include "Caravel/Brisant/tests/FilterTestSupport.h"
#include "outside/veltra/MemoryManager.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>

using namespace brisant_test;

namespace {

// Tiles of 16 RGB pixels have rows of 48 bytes, without padding, so that every tile wholly
// inside a picture takes its memory uncleared.
constexpr int32_t kTile = 16;

const char kSrgb[] = "/usr/share/color/icc/sRGB.icc";
const char kAdobe[] = "/usr/share/color/icc/compatibleWithAdobeRGB1998.icc";

VeltraFile File(const char* path)
{
    VeltraFile f;
    std::strncpy(f.path, path, sizeof(f.path) - 1);
    return f;
}

// The picture a filter of type F gives over `src`, set up by `setUp`, with the memory its
// cache takes uncleared filled with `fill`.
template <class F, class... Args>
Picture Through(int fill, const Picture& src, const std::function<void(F&)>& setUp, Args... args)
{
    FilterChain<F> chain(kTile, src, args...);
    dynamic_cast<MemoryManager&>(*chain.manager).FillUnclearedTileMemory(fill);
    setUp(*chain.filter);
    return ReadAll(chain.filter.get());
}

struct Case {
    std::string name;
    std::function<Picture(int fill)> run;
};

template <class F, class... Args>
Case Make(std::string name, const Picture& src, std::function<void(F&)> setUp, Args... args)
{
    return {std::move(name), [=](int fill) { return Through<F>(fill, src, setUp, args...); }};
}

void Turn(CVeltraFilterTransform& f, bool flip, double degrees)
{
    EXPECT_FALSE(VeltraErrorPtr(f.SetTransform(flip, degrees, true, true)));
}

}  // namespace

TEST(WholeTiles, FiltersThatWriteWholeTilesLeaveNothingOfTheMemoryTheyTake)
{
    // several tiles inside the picture each way, and the picture's edge inside a tile
    const Picture rgb = NoisePicture(100, 70, 32, 12);
    const Picture wide = NoisePicture(100, 70, 33, 13);
    std::shared_ptr<CVeltraFilterTintaraEngine> engine;
    if (::access(kSrgb, R_OK) == 0 && ::access(kAdobe, R_OK) == 0) {
        engine = std::make_shared<CVeltraFilterTintaraEngine>();
        EXPECT_FALSE(VeltraErrorPtr(engine->SetProfiles(File(kSrgb), File(kAdobe))));
        engine->SetBitsPerComponent(false, 8);
        engine->SetBitsPerComponent(true, 8);
    }
    using Scale = CVeltraFilterScale;
    using Unsharp = CUnsharpMaskFilter;
    using Transform = CVeltraFilterTransform;
    std::vector<Case> cases = {
        Make<Scale>("scale up", rgb, [](Scale& f) { EXPECT_FALSE(VeltraErrorPtr(f.SetSize(150, 105, true))); }, 1),
        Make<Scale>("scale down", rgb, [](Scale& f) { EXPECT_FALSE(VeltraErrorPtr(f.SetSize(61, 43, true))); }, 0),
        Make<Scale>("scale 16-bit", wide,
                    [](Scale& f) { EXPECT_FALSE(VeltraErrorPtr(f.SetSize(130, 90, true))); }, 1),
        Make<Unsharp>("unsharp mask", rgb, [](Unsharp& f) { EXPECT_FALSE(VeltraErrorPtr(f.SetRadius(2.5, true))); }),
        Make<Unsharp>("unsharp mask, one plane", rgb,
                      [](Unsharp& f) { EXPECT_FALSE(VeltraErrorPtr(f.SetPlaneMask(1, true))); }),
        Make<Unsharp>("unsharp mask 16-bit", wide,
                      [](Unsharp& f) { EXPECT_FALSE(VeltraErrorPtr(f.SetPower(2, true))); }),
        Make<Transform>("turn 90", rgb, [](Transform& f) { Turn(f, false, 90); }),
        Make<Transform>("flip and turn 180", rgb, [](Transform& f) { Turn(f, true, 180); }),
        Make<Transform>("turn 30", rgb, [](Transform& f) { Turn(f, false, 30); }),
        Make<Transform>("flip and turn 200, 16-bit", wide, [](Transform& f) { Turn(f, true, 200); }),
    };
    if (engine) {
        CVeltraFilterTintaraEngine* e = engine.get();
        cases.push_back(Make<CVeltraFilterTintara>("colour", rgb, [e](CVeltraFilterTintara& f) {
            EXPECT_FALSE(VeltraErrorPtr(f.SetTintaraEngine(e, true)));
        }));
    }
    for (const Case& c : cases) {
        // two fills apart in every bit: a byte the filter leaves shows in one or the other
        const Picture zeros = c.run(0x00);
        const Picture ones = c.run(0xFF);
        ASSERT_GT(zeros.width, 2 * kTile) << c.name;
        ASSERT_GT(zeros.height, 2 * kTile) << c.name;
        size_t differing = 0;
        for (size_t i = 0; i < zeros.bytes.size(); ++i)
            differing += zeros.bytes[i] != ones.bytes[i];
        EXPECT_EQ(differing, 0u) << c.name << ": bytes that come from the tile's memory, not the filter";
    }
    if (!engine)
        GTEST_SKIP() << "free ICC profiles are not installed; the colour filter was not checked";
}
