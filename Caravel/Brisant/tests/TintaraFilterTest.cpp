// Colour-management filter and engine: tiled output against whole-picture conversions through
// the library, LittleCMS on the same profiles, curves per filter on a shared engine, and the
// engine's bookkeeping.
#include "Caravel/Brisant/VeltraFilterTintara.h"
#include "Caravel/Brisant/tests/FilterTestSupport.h"
#include "Caravel/Tintara/Tintara.h"

#include <gtest/gtest.h>
#include <lcms2.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <tuple>
#include <vector>

using namespace brisant_test;
using Engine = CVeltraFilterTintaraEngine;

namespace {

// Fixed system paths of two free ICC profiles; each test that converts with them first checks
// ProfilesPresent and skips, rather than fails, when either file cannot be read.
const char kSrgb[] = "/usr/share/color/icc/sRGB.icc";
const char kAdobe[] = "/usr/share/color/icc/compatibleWithAdobeRGB1998.icc";

// Wraps a path in the engine's fixed-size file record; strncpy copies at most sizeof(path) - 1
// characters, so an over-long path is cut short instead of running past the buffer.
VeltraFile File(const std::string& path)
{
    VeltraFile f;
    std::strncpy(f.path, path.c_str(), sizeof(f.path) - 1);
    return f;
}

bool ProfilesPresent()
{
    // Both files must be readable by this process; a file that exists but cannot be read also
    // makes the tests skip.
    return ::access(kSrgb, R_OK) == 0 && ::access(kAdobe, R_OK) == 0;
}

// The whole picture through one handle of the library, no tiles.
Picture Convert(const Picture& src, const char* in, const char* out, int32_t bits, int32_t outCode,
                const uint16_t* outCurve = nullptr, int32_t curveBits = 0)
{
    // The destination takes the source's size and the output colour code; its buffer and row
    // stride come from MakePicture, so they must match the filter's output for the byte
    // comparisons to hold.
    Picture dst = MakePicture(src.width, src.height, outCode);
    long h = 0;
    // Each library call is checked with EXPECT rather than ASSERT, because an ASSERT cannot return
    // from a function that returns a value; a failed step is reported and the conversion still
    // runs to the end.
    EXPECT_EQ(JQCMCreate(&h), 0);
    EXPECT_EQ(JQCMSetInputProfile(h, in), 0);
    EXPECT_EQ(JQCMSetOutputProfile(h, out), 0);
    EXPECT_EQ(JQCMSetInputBitSize(h, bits), 0);
    // Input and output sample widths are both bits, so an 8-bit picture comes back as 8 bits and a
    // 16-bit one as 16.
    EXPECT_EQ(JQCMSetOutputBitSize(h, bits), 0);
    EXPECT_EQ(JQCMSetIntent(h, 0), 0);
    EXPECT_EQ(JQCMSetProofMode(h, 1), 0);
    // No input curve is merged: zero bit sizes and null tables. A given output curve is one table
    // used for all three channels, with both of its bit sizes set to curveBits.
    EXPECT_EQ(JQCMMergeInputLUT(h, 0, 0, 15, nullptr, nullptr, nullptr, nullptr), 0);
    if (outCurve)
        EXPECT_EQ(JQCMMergeOutputLUT(h, curveBits, curveBits, 15, outCurve, outCurve, outCurve, nullptr), 0);
    else
        EXPECT_EQ(JQCMMergeOutputLUT(h, 0, 0, 15, nullptr, nullptr, nullptr, nullptr), 0);
    // The whole picture goes through in one call, each side with its own row stride, so this
    // result is the untiled reference that the filter's tiles are compared with.
    EXPECT_EQ(JQCMProcessInterleavedData(h, src.width, src.height, src.bytes.data(), dst.bytes.data(), src.RowBytes(),
                                         dst.RowBytes()),
              0);
    // The handle is destroyed even after a failed step, since EXPECT does not leave the function.
    JQCMDestroy(h);
    return dst;
}

// A filter chain whose filter is attached to the given engine as soon as it is built; a null
// engine is accepted, and the layout test uses that to get a filter that converts nothing.
struct Chain : FilterChain<CVeltraFilterTintara> {
    Chain(int32_t tile, const Picture& p, Engine* engine) : FilterChain(tile, p)
    {
        EXPECT_FALSE(VeltraErrorPtr(filter->SetTintaraEngine(engine, true)));
    }
};

std::unique_ptr<Engine> MakeEngine(const char* in, const char* out, int32_t bits)
{
    auto e = std::make_unique<Engine>();
    // The same depth is set on both sides: false selects the input side and true the output side,
    // as the tests below show by setting one side only.
    EXPECT_FALSE(VeltraErrorPtr(e->SetProfiles(File(in), File(out))));
    e->SetBitsPerComponent(false, bits);
    e->SetBitsPerComponent(true, bits);
    return e;
}

using Spy = NotificationSpy;

}  // namespace

// Each case is a pair of the source colour code and the tile edge length.
class TintaraTiles : public testing::TestWithParam<std::tuple<int32_t, int32_t>> {};

TEST_P(TintaraTiles, TiledOutputEqualsTheWholePictureConversion)
{
    if (!ProfilesPresent())
        GTEST_SKIP() << "free ICC profiles are not installed";
    const auto [code, tile] = GetParam();
    // Code 33 is converted with 16-bit samples and code 32 with 8, and the engine and the
    // reference are given the same depth.
    const int32_t bits = code == 33 ? 16 : 8;
    // With one-pixel tiles a 9 x 6 picture keeps the tile count at 54; otherwise 37 x 23 leaves
    // partial tiles at the edges, for example 37 = 5 x 7 + 2 with seven-pixel tiles, and one
    // partial tile with 64.
    const Picture src = NoisePicture(tile == 1 ? 9 : 37, tile == 1 ? 6 : 23, code, 8);
    auto engine = MakeEngine(kSrgb, kAdobe, bits);
    Chain c(tile, src, engine.get());
    const Picture out = ReadAll(c.filter.get());
    ASSERT_EQ(out.colorSpace, code);
    // Exact byte equality: cutting the picture into tiles must not change a single converted
    // value.
    EXPECT_EQ(out.bytes, Convert(src, kSrgb, kAdobe, bits, code).bytes);
    c.filter.reset();
}

// Two colour codes times three tile sizes make six cases.
INSTANTIATE_TEST_SUITE_P(CodesAndTiles, TintaraTiles, testing::Combine(testing::Values(32, 33), testing::Values(1, 7, 64)));

TEST(Tintara, CloseToLittleCms)
{
    if (!ProfilesPresent())
        GTEST_SKIP() << "free ICC profiles are not installed";
    // 61 x 41 with 16-pixel tiles gives partial edge tiles of 13 and 9 pixels.
    const Picture src = NoisePicture(61, 41, 32, 3);
    auto engine = MakeEngine(kSrgb, kAdobe, 8);
    Chain c(16, src, engine.get());
    const Picture out = ReadAll(c.filter.get());
    cmsHPROFILE in = cmsOpenProfileFromFile(kSrgb, "r"), to = cmsOpenProfileFromFile(kAdobe, "r");
    ASSERT_TRUE(in && to);
    // Perceptual intent with default flags, so LittleCMS may optimise its pipeline; only closeness
    // within a few codes is checked, not equality.
    cmsHTRANSFORM x = cmsCreateTransform(in, TYPE_RGB_8, to, TYPE_RGB_8, INTENT_PERCEPTUAL, 0);
    ASSERT_TRUE(x);
    std::vector<uint8_t> expect(src.bytes.size());
    // Both buffers are packed RGB of three bytes a pixel, so expect has the source's size and is
    // indexed alongside out.bytes.
    cmsDoTransform(x, src.bytes.data(), expect.data(), static_cast<cmsUInt32Number>(src.width * src.height));
    cmsDeleteTransform(x);
    cmsCloseProfile(in);
    cmsCloseProfile(to);
    int worst = 0;
    for (size_t i = 0; i < expect.size(); ++i)
        worst = std::max(worst, std::abs(int(out.bytes[i]) - int(expect[i])));
    // Each channel of each pixel must be within 3 codes of LittleCMS's value.
    EXPECT_LE(worst, 3);
}

namespace {

// A four-channel CMYK printer profile; the test that uses it also skips when this file cannot be
// read.
const char kPrinter[] = "/usr/share/color/icc/ghostscript/default_cmyk.icc";

// LittleCMS's conversion of the picture, unoptimised (its reference), 8 bits each way.
std::vector<uint8_t> LittleCms(const Picture& src, const char* in, cmsUInt32Number inFormat, const char* out,
                               cmsUInt32Number outFormat, size_t outChannels)
{
    cmsHPROFILE from = cmsOpenProfileFromFile(in, "r"), to = cmsOpenProfileFromFile(out, "r");
    // cmsFLAGS_NOOPTIMIZE keeps LittleCMS from replacing the pipeline with a precalculated table,
    // so the reference comes from the profile's own stages.
    cmsHTRANSFORM x = cmsCreateTransform(from, inFormat, to, outFormat, INTENT_PERCEPTUAL, cmsFLAGS_NOOPTIMIZE);
    // The size is computed in size_t and the buffer starts zero-filled; if the transform cannot be
    // made, that zeroed result is returned and the comparisons fail rather than read garbage.
    std::vector<uint8_t> result(size_t(src.width) * src.height * outChannels);
    if (x)
        cmsDoTransform(x, src.bytes.data(), result.data(), cmsUInt32Number(src.width * src.height));
    cmsDeleteTransform(x);
    cmsCloseProfile(from);
    cmsCloseProfile(to);
    return result;
}

// The largest colour difference (CIE 1976) between two sets of CMYK pixels, both read
// through the printer profile by LittleCMS.
double WorstCmykDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b)
{
    cmsHPROFILE from = cmsOpenProfileFromFile(kPrinter, "r"), lab = cmsCreateLab4Profile(nullptr);
    // Both ink sets go to Lab in doubles through the same relative-colorimetric transform, so what
    // is compared is how the inks print rather than the ink amounts.
    cmsHTRANSFORM x = cmsCreateTransform(from, TYPE_CMYK_8, lab, TYPE_Lab_DBL, INTENT_RELATIVE_COLORIMETRIC, 0);
    // Four bytes a pixel; b must hold at least as many pixels as a.
    const size_t n = a.size() / 4;
    std::vector<cmsCIELab> la(n), lb(n);
    cmsDoTransform(x, a.data(), la.data(), cmsUInt32Number(n));
    cmsDoTransform(x, b.data(), lb.data(), cmsUInt32Number(n));
    cmsDeleteTransform(x);
    cmsCloseProfile(from);
    cmsCloseProfile(lab);
    double worst = 0;
    for (size_t i = 0; i < n; ++i)
        worst = std::max(worst, cmsDeltaE(&la[i], &lb[i]));
    return worst;
}

}  // namespace

// A printer profile (a lookup-table profile of four channels) both ways: tiles equal the
// whole-picture conversion, CMYK to RGB keeps within a few codes of LittleCMS, and RGB to
// CMYK gives inks that print close to LittleCMS's (the profile's coarse tables are read
// between their nodes, so the inks themselves may differ more).
TEST(Tintara, PrinterProfileBothWays)
{
    if (!ProfilesPresent() || ::access(kPrinter, R_OK) != 0)
        GTEST_SKIP() << "free ICC profiles or ghostscript's profiles are not installed";
    // Code 32 is three-channel RGB and 34 four-channel CMYK, both 41 x 29 and read in 16-pixel
    // tiles.
    const Picture rgb = NoisePicture(41, 29, 32, 12);
    const Picture cmyk = NoisePicture(41, 29, 34, 13);
    {
        // This engine and chain are scoped to the block, so they are gone before the reverse
        // direction builds its own.
        auto engine = MakeEngine(kSrgb, kPrinter, 8);
        Chain c(16, rgb, engine.get());
        const Picture out = ReadAll(c.filter.get());
        ASSERT_EQ(out.colorSpace, 34);
        // Tiles must still equal the library's whole-picture conversion exactly; only the
        // LittleCMS comparison is loose.
        EXPECT_EQ(out.bytes, Convert(rgb, kSrgb, kPrinter, 8, 34).bytes);
        const double worst = WorstCmykDifference(out.bytes, LittleCms(rgb, kSrgb, TYPE_RGB_8, kPrinter, TYPE_CMYK_8, 4));
        // RGB to CMYK is judged by the Lab difference of the printed inks, up to 8.
        EXPECT_LE(worst, 8.0);
        c.filter.reset();
    }
    auto engine = MakeEngine(kPrinter, kSrgb, 8);
    Chain c(16, cmyk, engine.get());
    const Picture out = ReadAll(c.filter.get());
    ASSERT_EQ(out.colorSpace, 32);
    EXPECT_EQ(out.bytes, Convert(cmyk, kPrinter, kSrgb, 8, 32).bytes);
    const std::vector<uint8_t> expect = LittleCms(cmyk, kPrinter, TYPE_CMYK_8, kSrgb, TYPE_RGB_8, 3);
    int worst = 0;
    for (size_t i = 0; i < expect.size(); ++i)
        worst = std::max(worst, std::abs(int(out.bytes[i]) - int(expect[i])));
    // CMYK to RGB is compared code by code, up to 4 per channel.
    EXPECT_LE(worst, 4);
    c.filter.reset();
}

TEST(Tintara, FiltersSharingAnEngineKeepTheirOwnCurves)
{
    if (!ProfilesPresent())
        GTEST_SKIP() << "free ICC profiles are not installed";
    const Picture src = NoisePicture(23, 17, 32, 5);
    auto engine = MakeEngine(kSrgb, kAdobe, 8);
    // A curve that maps code i to 255 - i, so the inverted filter's output differs from the plain
    // one almost everywhere.
    std::vector<uint16_t> invert(256);
    for (size_t i = 0; i < invert.size(); ++i)
        invert[i] = static_cast<uint16_t>(255 - i);
    // Two filters over the same picture and the same engine, 23 x 17 in seven-pixel tiles.
    Chain plain(7, src, engine.get()), inverted(7, src, engine.get());
    const uint16_t* curves[] = {invert.data(), invert.data(), invert.data()};
    // Only the second filter gets the curve; if curves were kept in the shared engine, the plain
    // filter's output would change too.
    ASSERT_FALSE(VeltraErrorPtr(inverted.filter->SetLUT(true, true, curves, 8, 8, 3, true)));
    const Picture expectPlain = Convert(src, kSrgb, kAdobe, 8, 32);
    const Picture expectInverted = Convert(src, kSrgb, kAdobe, 8, 32, invert.data(), 8);
    // Guards the test itself: if the curve made no difference, the comparisons below could pass
    // with curves ignored.
    EXPECT_NE(expectPlain.bytes, expectInverted.bytes);
    // alternate tiles between the two filters
    for (int round = 0; round < 2; ++round) {
        // Each round reads both filters in turn through the one engine, so a curve left behind by
        // the previous reader would show up here.
        EXPECT_EQ(ReadAll(plain.filter.get()).bytes, expectPlain.bytes);
        EXPECT_EQ(ReadAll(inverted.filter.get()).bytes, expectInverted.bytes);
        ASSERT_FALSE(VeltraErrorPtr(plain.filter->Enable(false, true)));
        ASSERT_FALSE(VeltraErrorPtr(plain.filter->Enable(true, true)));  // its cache is made again
    }
    // The engine counts each attached filter once, and the count falls to zero as the filters are
    // released.
    EXPECT_EQ(engine->GetUserCount(), 2);
    plain.filter.reset();
    inverted.filter.reset();
    EXPECT_EQ(engine->GetUserCount(), 0);
}

TEST(Tintara, LayoutsThatDoNotMatchTheTransformAreRefused)
{
    if (!ProfilesPresent())
        GTEST_SKIP() << "free ICC profiles are not installed";
    // 8-bit pixels through a 16-bit input would be read past the source tile
    auto wide = MakeEngine(kSrgb, kAdobe, 16);
    // The 9 x 9 8-bit picture fails at its first tile lock, with this exact text.
    Chain a(8, NoisePicture(9, 9, 32, 1), wide.get());
    void* bits = nullptr;
    VeltraErrorPtr e1(a.filter->LockTile(&bits, 0, 0, nullptr));
    ASSERT_TRUE(e1);
    EXPECT_STREQ(e1->Root()->GetText(), "Bad source data color space");
    // grey pixels through an RGB input profile
    auto rgb = MakeEngine(kSrgb, kAdobe, 8);
    Chain b(8, NoisePicture(9, 9, 2, 1), rgb.get());
    // Code 2 is a one-channel grey picture; the RGB input profile does not match it, so locking
    // the first tile fails too.
    EXPECT_TRUE(VeltraErrorPtr(b.filter->LockTile(&bits, 0, 0, nullptr)));
    // no engine: colour space 0 and nothing converted
    Chain none(8, NoisePicture(9, 9, 32, 1), nullptr);
    // -1 is a sentinel, so a call that wrote nothing would not pass as 0.
    int32_t code = -1;
    EXPECT_FALSE(VeltraErrorPtr(none.filter->GetColorSpace(&code)));
    EXPECT_EQ(code, 0);
    a.filter.reset();
    b.filter.reset();
}

TEST(Tintara, OutputColourSpaceFollowsTheOutputProfile)
{
    if (!ProfilesPresent())
        GTEST_SKIP() << "free ICC profiles are not installed";
    // ICC profiles keep the data colour space signature at bytes 16 to 19 of the 128-byte header,
    // so a zeroed header with "CMYK" there is read as a CMYK profile.
    const std::string cmyk = TempPath("cmyk.icc");
    {
        // only the header signature matters here
        std::vector<char> header(128, 0);
        std::memcpy(header.data() + 16, "CMYK", 4);
        std::ofstream(cmyk, std::ios::binary).write(header.data(), static_cast<std::streamsize>(header.size()));
    }
    // The output code follows the output profile's space and the output depth: RGB gives 32 at 8
    // bits and 33 at 16, CMYK 34 at 8 bits, grey 2, and a pairing with no code, such as CMYK at 16
    // bits or RGB at 12, gives 0.
    struct Case {
        std::string out;
        int32_t bits, code;
    } cases[] = {{kAdobe, 8, 32}, {kAdobe, 16, 33}, {cmyk, 8, 34}, {cmyk, 16, 0},
                 {"/usr/share/color/icc/Gray.icc", 8, 2}, {kAdobe, 12, 0}};
    for (const Case& k : cases) {
        Engine engine;
        ASSERT_FALSE(VeltraErrorPtr(engine.SetProfiles(File(kSrgb), File(k.out))));
        // Only the output depth is set, which is enough for the colour space to be reported.
        engine.SetBitsPerComponent(true, k.bits);
        Chain c(8, NoisePicture(4, 4, 32, 1), &engine);
        int32_t code = -1;
        EXPECT_FALSE(VeltraErrorPtr(c.filter->GetColorSpace(&code)));
        EXPECT_EQ(code, k.code) << k.out << " " << k.bits;
        c.filter.reset();
    }
    std::remove(cmyk.c_str());
}

TEST(Tintara, ProfileInfoAndSetters)
{
    const std::string xyz = TempPath("xyz.icc");
    {
        // Only 20 bytes, just reaching past the signature at offset 16, and an XYZ space: the info
        // call still succeeds and reports zero components.
        std::vector<char> header(20, 0);
        std::memcpy(header.data() + 16, "XYZ ", 4);
        std::ofstream(xyz, std::ios::binary).write(header.data(), static_cast<std::streamsize>(header.size()));
    }
    char s[4];
    int32_t n = -1;
    EXPECT_FALSE(VeltraErrorPtr(Engine::ReadProfileInfo(File(xyz), s, &n)));
    EXPECT_EQ(n, 0);
    // A missing file is reported in the errno domain with ENOENT, not as a library error.
    VeltraErrorPtr missing(Engine::ReadProfileInfo(File("/nonexistent/p.icc"), s, &n));
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->Root()->GetDomain(), Engine::kErrnoDomain);
    EXPECT_EQ(missing->Root()->GetCode(), ENOENT);
    std::remove(xyz.c_str());

    // The file-only checks above run without the installed profiles; the rest needs them and ends
    // the test early without a skip.
    if (!ProfilesPresent())
        return;
    Engine e;
    ASSERT_FALSE(VeltraErrorPtr(e.SetProfiles(File(kSrgb), File(kAdobe))));
    // The counter after a real change; the calls below are measured against it.
    const int32_t after = e.GetChangeCounter();
    // the same files written another way change nothing
    ASSERT_FALSE(VeltraErrorPtr(e.SetProfiles(File("/usr/share/color/./icc/../icc/sRGB.icc"), File(kAdobe))));
    EXPECT_EQ(e.GetChangeCounter(), after);
    // Setting the same intent twice moves the counter only once.
    e.SetRenderingIntent(1);
    e.SetRenderingIntent(1);
    EXPECT_EQ(e.GetChangeCounter(), after + 1);
    // 0x10002 reads back as 2, so only part of the given value is kept as the intent.
    e.SetRenderingIntent(0x10002);
    EXPECT_EQ(e.GetRenderingIntent(), 2);

    // names that differ only by case are two files here
    const std::filesystem::path folder = TempPath("cases");
    std::filesystem::create_directories(folder);
    std::filesystem::copy_file(kSrgb, folder / "p.icc", std::filesystem::copy_options::overwrite_existing);
    std::filesystem::copy_file("/usr/share/color/icc/Gray.icc", folder / "P.icc",
                               std::filesystem::copy_options::overwrite_existing);
    ASSERT_FALSE(VeltraErrorPtr(e.SetProfiles(File((folder / "p.icc").string()), File(kAdobe))));
    const int32_t lower = e.GetChangeCounter();
    // Switching from the lower-case name to the upper-case one counts as a change, and the grey
    // file is the one loaded.
    ASSERT_FALSE(VeltraErrorPtr(e.SetProfiles(File((folder / "P.icc").string()), File(kAdobe))));
    EXPECT_EQ(e.GetChangeCounter(), lower + 1);
    char signature[4];
    int32_t components = 0;
    // false asks about the input profile, now the grey copy: signature GRAY with one component.
    e.GetProfileInfo(false, signature, &components);
    EXPECT_EQ(std::string(signature, 4), "GRAY");
    EXPECT_EQ(components, 1);
    std::filesystem::remove_all(folder);
}

TEST(Tintara, BitsNeverSetFailTheFirstSetupAndTryAgain)
{
    if (!ProfilesPresent())
        GTEST_SKIP() << "free ICC profiles are not installed";
    Engine engine;
    ASSERT_FALSE(VeltraErrorPtr(engine.SetProfiles(File(kSrgb), File(kAdobe))));
    // The input depth is left unset, so the first tile's setup fails in the library's domain.
    engine.SetBitsPerComponent(true, 8);
    Chain c(8, NoisePicture(4, 4, 32, 1), &engine);
    void* bits = nullptr;
    VeltraErrorPtr e(c.filter->LockTile(&bits, 0, 0, nullptr));
    ASSERT_TRUE(e);
    EXPECT_EQ(e->Root()->GetModule(), Engine::kModule);
    EXPECT_EQ(e->Root()->GetDomain(), Engine::kLibraryDomain);
    // Once the input depth is set, the same filter locks the tile, so the failed setup was not
    // kept and is tried again.
    engine.SetBitsPerComponent(false, 8);
    ASSERT_FALSE(VeltraErrorPtr(c.filter->LockTile(&bits, 0, 0, nullptr)));
    // Each successful lock is paired with an unlock of the same tile.
    ASSERT_FALSE(VeltraErrorPtr(c.filter->UnlockTile(0, 0)));
    c.filter.reset();
}

TEST(Tintara, MarkedOutputProfileTakesAnyCurveWidth)
{
    if (!ProfilesPresent())
        GTEST_SKIP() << "free ICC profiles are not installed";
    // the file's own name marks it, so it lives in a folder of its own
    const std::filesystem::path folder = TempPath("marked");
    std::filesystem::create_directories(folder);
    // A copy of the Adobe-compatible profile under the marked name is all the marking needs.
    const std::string marked = (folder / "%_adobe.icc").string();
    std::filesystem::copy_file(kAdobe, marked, std::filesystem::copy_options::overwrite_existing);
    // A marked profile's output curve replaces the profile's own over the middle
    // third of the linear values: below it the output is 0, above it 255, and in
    // between the caller's curve, here a straight one. LittleCMS gives the linear
    // value: the Adobe-compatible colour undone by its gamma of 563/256.
    const Picture src = NoisePicture(13, 9, 32, 2);
    Picture expected = MakePicture(src.width, src.height, 32);
    {
        cmsHPROFILE in = cmsOpenProfileFromFile(kSrgb, "r"), out = cmsOpenProfileFromFile(kAdobe, "r");
        cmsHTRANSFORM x = cmsCreateTransform(in, TYPE_RGB_8, out, TYPE_RGB_DBL, INTENT_PERCEPTUAL, cmsFLAGS_NOOPTIMIZE);
        ASSERT_NE(x, nullptr);
        std::vector<double> adobe(size_t(src.width) * src.height * 3);
        cmsDoTransform(x, src.bytes.data(), adobe.data(), cmsUInt32Number(src.width * src.height));
        cmsDeleteTransform(x);
        cmsCloseProfile(in);
        cmsCloseProfile(out);
        for (size_t i = 0; i < adobe.size(); ++i) {
            // Values are clamped to [0, 1] before the gamma is undone.
            const double linear = std::pow(std::clamp(adobe[i], 0.0, 1.0), 563.0 / 256);
            // 3 x linear - 1 maps the middle third onto [0, 1]: linear 1/3 gives 0, 2/3 gives 255,
            // and 0.5 gives 0.5, which rounds to 128.
            expected.bytes[i] = uint8_t(std::lround(255 * std::clamp(3 * linear - 1, 0.0, 1.0)));
        }
    }
    // The same straight curve at 16 and at 8 bits must give the same result.
    for (int32_t curveBits : {16, 8}) {
        SCOPED_TRACE(curveBits);
        std::vector<uint16_t> curve(size_t{1} << curveBits);
        for (size_t i = 0; i < curve.size(); ++i)
            curve[i] = static_cast<uint16_t>(i >> (curveBits - 8));
        auto engine = MakeEngine(kSrgb, marked.c_str(), 8);
        Chain c(8, src, engine.get());
        const uint16_t* curves[] = {curve.data(), curve.data(), curve.data()};
        // true selects the output curve: three channels of 8-bit output values.
        ASSERT_FALSE(VeltraErrorPtr(c.filter->SetLUT(true, false, curves, curveBits, 8, 3, true)));
        const Picture out = ReadAll(c.filter.get());  // the 4096-entry tables are read as such
        ASSERT_EQ(out.width, 13);
        int worst = 0;
        for (size_t i = 0; i < out.bytes.size(); ++i)
            worst = std::max(worst, std::abs(int(out.bytes[i]) - int(expected.bytes[i])));
        // Within 3 codes of the LittleCMS-derived expectation per channel.
        EXPECT_LE(worst, 3);

        c.filter.reset();
    }
    std::filesystem::remove_all(folder);
}

TEST(Tintara, CurvesNotificationsAndEngineLife)
{
    if (!ProfilesPresent())
        GTEST_SKIP() << "free ICC profiles are not installed";
    // The engine is taken out of its unique_ptr: from here nothing in this test deletes it.
    auto* engine = MakeEngine(kSrgb, kAdobe, 8).release();
    // With a threshold of 0 the engine is expected to go when its last filter lets go of it, which
    // the closing comment counts on.
    engine->SetAutoDeleteThreshold(0);
    {
        Chain c(8, NoisePicture(6, 5, 32, 1), engine);
        Spy spy;
        ASSERT_FALSE(VeltraErrorPtr(VeltraConnect(c.filter.get(), &spy)));
        // 256 zero entries for a single channel, an 8-bit input curve.
        std::vector<uint16_t> id(256);
        const uint16_t* one[] = {id.data()};
        ASSERT_FALSE(VeltraErrorPtr(c.filter->SetLUT(false, true, one, 8, 8, 1, true)));
        int32_t count = -1, inBits = -1;
        // Only the count and input bits are asked for; the other outputs are passed as null.
        c.filter->GetLUTInfo(false, nullptr, &inBits, nullptr, &count);
        EXPECT_EQ(count, 1);
        // Null tables remove the input curve, leaving zero channels and zero input bits.
        ASSERT_FALSE(VeltraErrorPtr(c.filter->SetLUT(false, true, nullptr, 8, 8, 1, true)));
        c.filter->GetLUTInfo(false, nullptr, &inBits, nullptr, &count);
        EXPECT_EQ(count, 0);
        EXPECT_EQ(inBits, 0);
        // A 17-bit curve and a five-channel curve are both refused.
        EXPECT_TRUE(VeltraErrorPtr(c.filter->SetLUT(false, true, one, 17, 8, 1, true)));
        EXPECT_TRUE(VeltraErrorPtr(c.filter->SetLUT(false, true, one, 8, 8, 5, true)));
        // a new input code reaches the destinations as a change of every pixel
        spy.codes.clear();
        IVeltraDataDestination::ChangeColorSpace change{32, 33};
        // The change from code 32 to 33 is delivered with the source image as sender, as if it
        // came from upstream.
        ASSERT_FALSE(VeltraErrorPtr(c.filter->VeltraNotify(c.image.get(), kVeltraNotifyColorSpace, &change)));
        ASSERT_EQ(spy.codes, std::vector<int32_t>{kVeltraNotifyData});
        EXPECT_EQ(spy.rect.right, 6);
        EXPECT_EQ(spy.rect.bottom, 5);
    }
    // the last reference went with the filter, and the engine with it (the leak check sees it)
}
