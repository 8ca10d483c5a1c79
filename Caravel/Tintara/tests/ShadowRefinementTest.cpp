#include "Caravel/Tintara/ColorTransform.h"
#include "Caravel/Tintara/ShadowRefinement.h"
#include "Caravel/Tintara/tests/ProfileBuilder.h"

#include <gtest/gtest.h>

#include <cstdio>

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

// The cells whose corners settle a code, and the dark pixels' table, answer
// what working the channel out gives, for every colour of the 8-bit cube.
TEST(ShadowRefinement, ShortcutsGiveTheWorkedOutCodeOnTheWholeCube)
{
    ColorTransform t;
    if (!BuildCinemaLink(t))
        GTEST_SKIP() << "cinema or ProPhoto profile not installed";
    ASSERT_TRUE(t.shadows && t.shadows->active);
    ShadowRefinement& s = *t.shadows;
    ASSERT_FALSE(s.cellCodes.empty());
    ASSERT_FALSE(s.dark.empty());

    // the cells' table taken away: Refine then works every channel out
    const AlignedBuffer<std::uint8_t> cells = std::move(s.cellCodes);
    ASSERT_TRUE(s.cellCodes.empty());

    long settled = 0, worked = 0, mismatches = 0;
    for (int r = 0; r < 256; ++r)
        for (int g = 0; g < 256; ++g)
            for (int b = 0; b < 256; ++b) {
                const std::uint8_t samples[3] = {std::uint8_t(r), std::uint8_t(g), std::uint8_t(b)};
                const std::uint32_t cell = s.cellOf[0][r] + s.cellOf[1][g] + s.cellOf[2][b];
                const std::uint8_t* known = s.Dark(samples);
                for (long c = 0; c < s.outputs; ++c) {
                    if (!s.limit[c])
                        continue;
                    const std::uint8_t shortcut = cells[std::size_t(cell) * ShadowRefinement::kDarkStride + c];
                    // every colour whose channel a table answers; of the rest (which
                    // Refine works out in any case), one in 27 to count the dark ones
                    const bool sampled = r % 3 == 0 && g % 3 == 0 && b % 3 == 0;
                    if (shortcut == ShadowRefinement::kMixedCell && !known && !sampled)
                        continue;
                    const std::uint8_t full = s.Refine(samples, c);
                    if (sampled && full < s.limit[c])
                        ++(shortcut == ShadowRefinement::kMixedCell ? worked : settled);
                    mismatches += shortcut != ShadowRefinement::kMixedCell && shortcut != full;
                    if (known)
                        mismatches += known[c] != full;
                    if (mismatches && mismatches < 4)
                        ADD_FAILURE() << "colour " << r << "," << g << "," << b << " channel " << c;
                }
            }
    std::printf("dark channels (one colour in 27) settled by their cell: %ld, worked out: %ld\n", settled, worked);
    EXPECT_EQ(mismatches, 0);
    EXPECT_GT(settled, worked); // the table is worth keeping
}
