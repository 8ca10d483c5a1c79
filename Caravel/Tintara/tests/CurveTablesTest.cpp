/*
 * Unit tests for BuildCurveTables and CurveToTable on a one-channel transform whose profile curves
 * are two-point identity tables. They check the size and values of the 8-bit and 16-bit tables,
 * how a user curve replaces or composes with the profile's curve, and how a profile curve becomes
 * a forward table or an inverted one. Each expected value is worked out with the formula next to
 * it: for example, 8-bit input entry s is s×257, and output entry v is round(v×255/65535).
 */
#include "Caravel/Tintara/ColorTransform.h"
#include "Caravel/Tintara/CurveTables.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace tintara;

namespace {

// If the resize fails, ASSERT_EQ returns from this helper only. The failure is still recorded, and
// the caller goes on running.
void SetCurve(AlignedBuffer<std::uint16_t>& b, const std::vector<std::uint16_t>& v)
{
    ASSERT_EQ(b.Resize(v.size()), 0);
    for (std::size_t i = 0; i < v.size(); ++i)
        b[i] = v[i];
}

// A one-channel transform with identity profile curves.
struct OneChannel {
    ColorTransform t;
    UserLutRecord in[4], out[4];
    // The profile curves are set directly and no profiles are read, so each test changes only what
    // it needs before calling Build.
    OneChannel()
    {
        t.inputChannels = t.outputChannels = 1;
        SetCurve(t.profileInputCurves[0], {0, 65535});
        SetCurve(t.profileOutputCurves[0], {0, 65535});
    }
    // The user-curve records passed here are empty unless the test has filled one with SetUser.
    long Build(long inBits, long outBits) { return BuildCurveTables(t, inBits, outBits, in, out); }
};

// The record is filled as SetUserCurves would leave it, without the argument checks.
void SetUser(UserLutRecord& r, long inBits, long outBits, long merge, const std::vector<std::uint16_t>& values)
{
    SetCurve(r.curve, values);
    r.inBits = inBits;
    r.outBits = outBits;
    r.merge = merge;
}

} // namespace

TEST(CurveTables, IdentityTablesAtEightBits)
{
    OneChannel c;
    ASSERT_EQ(c.Build(8, 8), 0);
    // Entry s spreads the 8-bit range over 16 bits by a factor of 257: 255×257 is 65535.
    for (int s = 0; s < 256; ++s)
        ASSERT_EQ(c.t.inputTables[std::size_t(s)], s * 257) << s;
    // The output table has one entry per 16-bit value. For example, 32768×255/65535 is about
    // 127.502, which rounds to 128.
    for (int v = 0; v < 65536; ++v)
        ASSERT_EQ(c.t.outputTables[std::size_t(v)], std::lround(v * 255.0 / 65535)) << v;
}

TEST(CurveTables, SixteenBitInputHasAnEntryPerValue)
{
    OneChannel c;
    ASSERT_EQ(c.Build(16, 16), 0);
    // A 16-bit input needs one entry for each of the 65536 values, and here each entry is its own
    // value.
    EXPECT_EQ(c.t.inputTables.size(), 65536u);
    EXPECT_EQ(c.t.inputTables[40000], 40000);
    EXPECT_EQ(c.t.outputTables[40000], 40000);
}

TEST(CurveTables, UserCurves)
{
    std::vector<std::uint16_t> identity(256);
    for (int i = 0; i < 256; ++i)
        identity[std::size_t(i)] = std::uint16_t(i);
    {
        // Replacing the profile curve with an 8-bit identity curve gives the same s×257 entries as
        // the profile's identity curve.
        OneChannel c; // replacing with the identity gives s x 257
        SetUser(c.in[0], 8, 8, 0, identity);
        ASSERT_EQ(c.Build(8, 8), 0);
        for (int s = 0; s < 256; ++s)
            ASSERT_EQ(c.t.inputTables[std::size_t(s)], s * 257) << s;
    }
    {
        OneChannel c; // a merged falling output curve inverts the profile's output
        // The user curve has inBits 1, so it holds two entries and falls from 65535 to 0. After
        // it, 32768 lands just under the midpoint, so the test expects 127 where a rising curve
        // gives 128.
        SetUser(c.out[0], 1, 16, 1, {65535, 0});
        ASSERT_EQ(c.Build(8, 8), 0);
        EXPECT_EQ(c.t.outputTables[0], 255);
        EXPECT_EQ(c.t.outputTables[65535], 0);
        EXPECT_EQ(c.t.outputTables[32768], 127);
    }
    {
        OneChannel c; // merged input: profile(user(s)) with a falling profile curve
        // Merging applies the user curve first and the falling profile curve second. For s = 100
        // that gives 65535 − 100×257 = 39835, within 1.
        SetCurve(c.t.profileInputCurves[0], {65535, 0});
        SetUser(c.in[0], 8, 8, 1, identity);
        ASSERT_EQ(c.Build(8, 8), 0);
        EXPECT_EQ(c.t.inputTables[0], 65535);
        EXPECT_EQ(c.t.inputTables[255], 0);
        EXPECT_NEAR(c.t.inputTables[100], 65535 - 100 * 257, 1);
    }
}

TEST(CurveTables, CurveToTable)
{
    ProfileCurve identity;
    AlignedBuffer<std::uint16_t> table;
    // A default ProfileCurve becomes a two-entry output table that ends at 65535.
    ASSERT_EQ(CurveToTable(identity, table, CurveDirection::kOutput), 0);
    ASSERT_EQ(table.size(), 2u);
    EXPECT_EQ(table[1], 65535);

    ProfileCurve gamma;
    gamma.kind = ProfileCurve::kGamma;
    gamma.gamma = 1.0;
    // A forward gamma table has 4096 entries. With gamma 1, entry i is i×65535/4095, so entry 4095
    // is 65535.
    ASSERT_EQ(CurveToTable(gamma, table, CurveDirection::kInput), 0);
    ASSERT_EQ(table.size(), 4096u);
    for (int i = 0; i < 4096; ++i)
        ASSERT_EQ(table[std::size_t(i)], std::lround(i * 65535.0 / 4095)) << i;

    // an inverted gamma has an entry for every 16-bit value, so the steep start
    // of an output curve is not interpolated across many values
    gamma.gamma = 2.6;
    // At gamma 2.6, 16-bit value 1 already maps to about (1/65535)^(1/2.6)×65535 ≈ 920. This is
    // why the inverted table keeps every one of the 65536 values.
    ASSERT_EQ(CurveToTable(gamma, table, CurveDirection::kOutput), 0);
    ASSERT_EQ(table.size(), 65536u);
    for (int i : {0, 1, 2, 5, 16, 300, 65535})
        EXPECT_EQ(table[std::size_t(i)], std::lround(std::pow(i / 65535.0, 1 / 2.6) * 65535)) << i;

    // an inverted table walks back to the position of each value
    ProfileCurve rising;
    rising.kind = ProfileCurve::kTable;
    // The four entries sit at positions 0, 1/3, 2/3 and 1. Value 500 is halfway through the first
    // step, so it maps to 0.5×65535/3 ≈ 10922. Value 16000 maps to (1 + 15000/29000)×21845 ≈
    // 33144.
    SetCurve(rising.table, {0, 1000, 30000, 65535});
    ASSERT_EQ(CurveToTable(rising, table, CurveDirection::kOutput), 0);
    ASSERT_EQ(table.size(), 65536u);
    EXPECT_EQ(table[0], 0);
    EXPECT_EQ(table[65535], 65535);
    EXPECT_EQ(table[500], std::uint16_t(500.0 / 1000 * 65535 / 3));
    EXPECT_EQ(table[16000], std::uint16_t((1 + (16000 - 1000.0) / 29000.0) * 65535 / 3));

    ProfileCurve falling;
    falling.kind = ProfileCurve::kTable;
    SetCurve(falling.table, {65535, 40000, 0});
    // An inverted falling table must fall as well, and the loop checks this for every neighbouring
    // pair of entries.
    ASSERT_EQ(CurveToTable(falling, table, CurveDirection::kOutput), 0);
    EXPECT_EQ(table[0], 65535);
    EXPECT_EQ(table[65535], 0);
    for (int i = 1; i < 65536; ++i)
        ASSERT_LE(table[std::size_t(i)], table[std::size_t(i - 1)]);
}
