// Tintara beside LittleCMS (optimised, its default) on the same pixels in one
// run: 8-bit RGB from sRGB to the Adobe-compatible profile (the 2560x1600
// wallpaper photographs, 4 MP each, decoded, and 4 MP of random pixels), CMYK
// to RGB and RGB to grey (the same photographs, made CMYK by LittleCMS before
// the clock runs), all perceptual; from ProPhoto to the P3 cinema profile (gamma
// 2.6), whose steep dark ends are worked out again pixel by pixel, on the same
// photographs as they are (saturated colours, one channel dark or clipped) and
// darkened; and the darkened photographs (each sample x 0.12) from sRGB to the
// Adobe-compatible profile. Each conversion runs with the processor's
// AVX2 and with it switched off. The program is built twice: with the release
// flags, and with Tintara compiled as a distribution compiles it (-O2, no
// -march; TINTARA_BUILD_FLAGS names which). The ratio is Tintara's time over
// LittleCMS's; the target asks for Tintara at 1.2x LittleCMS's speed, that is a
// time ratio of at most 1/1.2.
#include "bench/mainroad/MainRoad.h"
#include "platform/thread/PictureHeap.h"

#include "Caravel/Tintara/CpuFeatures.h"
#include "Caravel/Tintara/Tintara.h"
#include "outside/imagefile/JpegCodec.h"

#include <lcms2.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#ifndef TINTARA_BUILD_FLAGS
#define TINTARA_BUILD_FLAGS "release flags"
#endif

namespace {

const char* const kSrgb = "/usr/share/color/icc/sRGB.icc";
const char* const kAdobe = "/usr/share/color/icc/compatibleWithAdobeRGB1998.icc";
const char* const kCmyk = "/usr/share/color/icc/ghostscript/default_cmyk.icc";
const char* const kGray = "/usr/share/color/icc/Gray.icc";
const char* const kProPhoto = "/usr/share/color/argyll/ref/ProPhoto.icm";
const char* const kCinemaP3 = "/usr/share/color/argyll/ref/SMPTE431_P3.icm";

std::vector<uint8_t> ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct Picture {
    long width = 0, height = 0;
    jqfl::PixelBytes pixels;
};

struct Conversion {
    std::string name;
    const char* in;
    const char* out;
    cmsUInt32Number inFormat, outFormat;
    int outChannels;
};

void Compare(const Conversion& c, const std::string& what, const std::vector<Picture>& pictures, bool avx2)
{
    tintara::SetVectorWidthOverride(avx2 ? tintara::VectorWidth::kDetected : tintara::VectorWidth::kNarrow);
    const auto in = ReadFile(c.in), out = ReadFile(c.out);
    long h = 0;
    JQCMCreate(&h);
    JQCMSetInputProfile(h, in.data(), in.size());
    JQCMSetOutputProfile(h, out.data(), out.size());
    JQCMSetInputBitSize(h, 8);
    JQCMSetOutputBitSize(h, 8);
    cmsHPROFILE lin = cmsOpenProfileFromMem(in.data(), cmsUInt32Number(in.size()));
    cmsHPROFILE lout = cmsOpenProfileFromMem(out.data(), cmsUInt32Number(out.size()));
    cmsHTRANSFORM x = cmsCreateTransform(lin, c.inFormat, lout, c.outFormat, INTENT_PERCEPTUAL, 0);
    std::vector<uint8_t> dst;
    double pixels = 0;
    for (const auto& p : pictures) {
        pixels += double(p.width) * p.height;
        if (dst.size() < size_t(p.width) * p.height * c.outChannels)
            dst.resize(size_t(p.width) * p.height * c.outChannels);
    }
    // both build their transforms before the clock runs
    JQCMProcessInterleavedData(h, pictures[0].width, 1, pictures[0].pixels.data(), dst.data(), 0, 0);
    cmsDoTransform(x, pictures[0].pixels.data(), dst.data(), 1);
    std::vector<double> ours, theirs;
    for (int round = 0; round < 5; ++round) {
        double t0 = mainroad::Seconds();
        for (const auto& p : pictures)
            JQCMProcessInterleavedData(h, p.width, p.height, p.pixels.data(), dst.data(), 0, 0);
        ours.push_back(mainroad::Seconds() - t0);
        t0 = mainroad::Seconds();
        for (const auto& p : pictures)
            cmsDoTransform(x, p.pixels.data(), dst.data(), cmsUInt32Number(p.width * p.height));
        theirs.push_back(mainroad::Seconds() - t0);
    }
    const double a = mainroad::Median(ours), b = mainroad::Median(theirs);
    char label[192], ra[64], rb[64], ratio[64];
    std::snprintf(label, sizeof label, "Tintara %s, %s, %s, AVX2 %s (%.1f MP)", c.name.c_str(), what.c_str(),
                  TINTARA_BUILD_FLAGS, avx2 ? "as found" : "off", pixels / 1e6);
    std::snprintf(ra, sizeof ra, "Tintara %s (%.0f MP/s)", mainroad::Ms(a).c_str(), pixels / a / 1e6);
    std::snprintf(rb, sizeof rb, "LittleCMS %s (%.0f MP/s)", mainroad::Ms(b).c_str(), pixels / b / 1e6);
    std::snprintf(ratio, sizeof ratio, "%.2f (speed %.2fx)", a / b, b / a);
    mainroad::Row(label, ra, rb, a / b, mainroad::Goal::AtMost, 1 / 1.2, ratio);
    cmsDeleteTransform(x);
    cmsCloseProfile(lin);
    cmsCloseProfile(lout);
    JQCMDestroy(h);
    tintara::SetVectorWidthOverride(tintara::VectorWidth::kDetected);
}

// The same photographs in CMYK, through LittleCMS (not timed).
std::vector<Picture> AsCmyk(const std::vector<Picture>& rgb)
{
    cmsHPROFILE in = cmsOpenProfileFromFile(kSrgb, "r");
    cmsHPROFILE out = cmsOpenProfileFromFile(kCmyk, "r");
    cmsHTRANSFORM x = cmsCreateTransform(in, TYPE_RGB_8, out, TYPE_CMYK_8, INTENT_PERCEPTUAL, 0);
    std::vector<Picture> cmyk;
    for (const auto& p : rgb) {
        Picture c{p.width, p.height, jqfl::PixelBytes(size_t(p.width) * p.height * 4)};
        cmsDoTransform(x, p.pixels.data(), c.pixels.data(), cmsUInt32Number(p.width * p.height));
        cmyk.push_back(std::move(c));
    }
    cmsDeleteTransform(x);
    cmsCloseProfile(in);
    cmsCloseProfile(out);
    return cmyk;
}

// The photographs as a dim exposure would give them: most pixels have dark channels.
std::vector<Picture> Darkened(const std::vector<Picture>& photos)
{
    std::vector<Picture> dark;
    for (const auto& p : photos) {
        Picture d{p.width, p.height, jqfl::PixelBytes(p.pixels.size())};
        for (size_t i = 0; i < p.pixels.size(); ++i)
            d.pixels[i] = static_cast<uint8_t>(p.pixels[i] * 0.12 + 0.5);
        dark.push_back(std::move(d));
    }
    return dark;
}

}  // namespace

int main()
{
    // the heap as the programs keep it, for both sides of every row
    plat::keepPictureMemoryInHeap();
    std::vector<Picture> photos;
    for (const auto& path : mainroad::Photographs(2560, 1600)) {
        const auto bytes = ReadFile(path);
        jqfl::Raster r;
        if (jqfl::decodeJpeg(bytes.data(), bytes.size(), 0, 0, r) != 0 || r.channels != 3)
            continue;
        photos.push_back({r.width, r.height, std::move(r.data)});
    }
    const Conversion rgb{"8-bit sRGB to Adobe-compatible", kSrgb, kAdobe, TYPE_RGB_8, TYPE_RGB_8, 3};
    const Conversion cmyk{"8-bit CMYK to sRGB", kCmyk, kSrgb, TYPE_CMYK_8, TYPE_RGB_8, 3};
    const Conversion grey{"8-bit sRGB to grey", kSrgb, kGray, TYPE_RGB_8, TYPE_GRAY_8, 1};
    for (const Conversion* c : {&rgb, &cmyk, &grey})
        if (photos.empty() || ReadFile(c->in).empty() || ReadFile(c->out).empty())
            mainroad::MissingRow("Tintara " + c->name + ", " TINTARA_BUILD_FLAGS,
                                 "photographs or ICC profiles missing");
    if (photos.empty() || ReadFile(kSrgb).empty())
        return 0;
    Picture noise{2048, 2048, jqfl::PixelBytes(size_t(2048) * 2048 * 3)};
    std::mt19937 random(11);
    for (auto& v : noise.pixels)
        v = static_cast<uint8_t>(random());
    const std::vector<Picture> cmykPhotos = ReadFile(kCmyk).empty() ? std::vector<Picture>() : AsCmyk(photos);
    const std::vector<Picture> darkPhotos = Darkened(photos);
    const Conversion cinema{"8-bit ProPhoto to P3 cinema", kProPhoto, kCinemaP3, TYPE_RGB_8, TYPE_RGB_8, 3};
    if (ReadFile(kProPhoto).empty() || ReadFile(kCinemaP3).empty())
        mainroad::MissingRow("Tintara " + cinema.name + ", " TINTARA_BUILD_FLAGS, "ICC profiles missing");
    for (bool avx2 : {true, false}) {
        if (!ReadFile(kAdobe).empty()) {
            Compare(rgb, "photographs", photos, avx2);
            Compare(rgb, "random pixels", {noise}, avx2);
        }
        if (!cmykPhotos.empty())
            Compare(cmyk, "photographs", cmykPhotos, avx2);
        if (!ReadFile(kGray).empty())
            Compare(grey, "photographs", photos, avx2);
        if (!ReadFile(kAdobe).empty())
            Compare(rgb, "dark photographs", darkPhotos, avx2);
        if (!ReadFile(kProPhoto).empty() && !ReadFile(kCinemaP3).empty()) {
            Compare(cinema, "photographs", photos, avx2);
            Compare(cinema, "dark photographs", darkPhotos, avx2);
        }
    }
    return 0;
}
