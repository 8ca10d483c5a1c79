#include "Caravel/Tintara/ColorTransform.h"
#include "Caravel/Tintara/ShadowRefinement.h"
#include "Caravel/Tintara/tests/ProfileBuilder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

using namespace tintara;
using namespace tintara::testing;

namespace {

// A wide-gamut input to the gamma 2.6 cinema output: steep deep shadows, and
// many colours the output clips, so most channels under their limits are
// read from the cells' table.
bool BuildCinemaLink(ColorTransform& t)
{
    const auto in = SystemProfile("../argyll/ref/ProPhoto.icm");
    const auto out = SystemProfile("../argyll/ref/SMPTE431_P3.icm");
    if (in.empty() || out.empty())
        return false;
    const Bytes a = ReadBytes(in), b = ReadBytes(out);
    const UserLutRecord none[4];
    return BuildTransform(t, a.data(), a.size(), b.data(), b.size(), 0, 1, 8, 8, none, none) == 0;
}

} // namespace

// The node codes that settle a channel below 0, and the dark pixels' table,
// answer what working the channel out gives, for every colour of the 8-bit cube.
// The codes are the link's own (input tables, then the table's interpolation).
TEST(ShadowRefinement, SettledCodesAndDarkTableGiveTheWorkedOutCodeOnTheWholeCube)
{
    ColorTransform t;
    if (!BuildCinemaLink(t))
        GTEST_SKIP() << "cinema or ProPhoto profile not installed";
    ASSERT_TRUE(t.shadows && t.shadows->active);
    const ShadowRefinement& s = *t.shadows;
    ASSERT_FALSE(s.dark.empty());
    ASSERT_EQ(s.outputs, 3);
    for (long c = 0; c < s.outputs; ++c)
        EXPECT_GT(s.settledBelow[c], 0) << "channel " << c << ": its node codes settle nothing";

    const auto nodeSize = std::size_t(t.lut->NodeSize());
    constexpr std::size_t kRow = 256 * 256; // one red value's colours at a time
    std::vector<std::uint16_t> in(kRow * 3), codes(kRow * nodeSize + 16);
    long settled = 0, worked = 0, mismatches = 0;
    for (int r = 0; r < 256; ++r) {
        for (std::size_t i = 0; i < kRow; ++i) {
            const int sample[3] = {r, int(i >> 8), int(i & 255)};
            for (int k = 0; k < 3; ++k)
                in[3 * i + std::size_t(k)] = t.inputTables[std::size_t(k) * 256 + std::size_t(sample[k])];
        }
        t.lut->Process(in.data(), codes.data(), kRow);
        for (std::size_t i = 0; i < kRow; ++i) {
            const std::uint8_t samples[3] = {std::uint8_t(r), std::uint8_t(i >> 8), std::uint8_t(i & 255)};
            const std::uint8_t* known = s.Dark(samples);
            for (long c = 0; c < s.outputs; ++c) {
                if (!s.limit[c])
                    continue;
                const std::uint16_t code = codes[i * nodeSize + std::size_t(c)];
                const bool settles = code < s.settledBelow[c];
                // every colour a shortcut answers; of the rest under the limit (which
                // are worked out in any case), one in 27 to count them
                const bool sampled = r % 3 == 0 && samples[1] % 3 == 0 && samples[2] % 3 == 0;
                if (!settles && !known && !sampled)
                    continue;
                const std::uint8_t full = s.Refine(samples, c);
                const std::uint16_t byte = t.outputTables[std::size_t(c) * 65536 + code];
                settled += settles;
                worked += !settles && sampled && byte < s.limit[c];
                // a settled channel keeps the output table's byte, which must be the worked-out one
                const bool wrong = (settles && (full != 0 || byte != 0)) || (known && known[c] != full);
                if (wrong && ++mismatches <= 3)
                    ADD_FAILURE() << "colour " << r << "," << int(samples[1]) << "," << int(samples[2]) << " channel "
                                  << c << ": worked out " << int(full) << ", table " << int(byte);
            }
        }
    }
    std::printf("channels under their limits settled by their node codes: %ld, worked out (one colour in 27): %ld\n",
                settled, worked);
    EXPECT_EQ(mismatches, 0);
    EXPECT_GT(settled, 27 * worked); // most channels under the limits are colours the output clips
}
