// Processing pipeline: output sizes, the memory factor, the error text, and real pictures
// converted from TIFF files to JPEG files through the chain.
#include "Caravel/src/ProcessingPipeline.h"
#include "Caravel/src/RunFlags.h"

#include "platform/testing/TempRoot.h"
#include "platform/thread/PhysicalMemory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <jpeglib.h>
#include <tiffio.h>
#include <unistd.h>
#include <ostream>
#include <vector>

using namespace caravel;
namespace fs = std::filesystem;

namespace caravel {
// A conversion's end by its name in a failure's message.
void PrintTo(ConversionResult result, std::ostream* out)
{
    *out << (result == ConversionResult::kConverted ? "converted"
             : result == ConversionResult::kNotLoaded ? "not loaded"
                                                       : "not saved");
}
}  // namespace caravel

TEST(ProcessingPipeline, OutputSizeCoversTheBox)
{
    const struct {
        int32_t size, w, h, ow, oh;
    } cases[] = {
        {1, 3008, 2000, 3008, 2000}, {2, 3008, 2000, 721, 480},  {2, 2000, 3008, 640, 962},
        {2, 640, 480, 640, 480},     {4, 1000, 1000, 1220, 1220}, {3, 1000, 1000, 1024, 1024},
        {3, 2000, 1500, 1024, 768},  {4, 1220, 960, 1220, 960},
    };
    for (const auto& c : cases) {
        int32_t ow = 0, oh = 0;
        OutputSize(c.size, c.w, c.h, &ow, &oh);
        EXPECT_EQ(ow, c.ow) << c.size << ": " << c.w << "x" << c.h;
        EXPECT_EQ(oh, c.oh) << c.size << ": " << c.w << "x" << c.h;
    }
}

TEST(ProcessingPipeline, ManagerFactorGrowsWithMemory)
{
    const uint32_t mib = 1024 * 1024;
    const std::pair<uint32_t, uint32_t> cases[] = {
        {64 * mib, 2}, {64 * mib + 1, 4}, {16 * mib, 1}, {16 * mib + 1, 2}, {0, 1}, {0x7FFFFFFF, 4}};
    for (auto [half, factor] : cases)
        EXPECT_EQ(ManagerFactor(half), factor) << half;
}

TEST(ProcessingPipeline, ErrorTextNamesEachLink)
{
    EXPECT_FALSE(FormatVeltraError(nullptr));
    IVeltraError* e = IVeltraError::Add(nullptr, VeltraFourCC("db1s"), 10, "Bad source data color space");
    e = IVeltraError::AddWorker(nullptr, 0, 20, e);
    std::string text;
    ASSERT_TRUE(FormatVeltraError(e, &text));
    EXPECT_NE(text.find("Error \"Bad source data color space\""), std::string::npos) << text;
    IVeltraError* coded = IVeltraError::Add(nullptr, 0x01020304, 1, 0, 5);
    ASSERT_TRUE(FormatVeltraError(coded, &text));
    EXPECT_NE(text.find("Error 5 from 01020304 (____)"), std::string::npos) << text;
}

namespace {

void WriteTiff(const std::string& path, int w, int h, int samples, int bits)
{
    TIFF* t = TIFFOpen(path.c_str(), "w");
    ASSERT_NE(t, nullptr);
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, w);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, h);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, samples);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, bits);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, samples == 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(t, TIFFTAG_MAKE, "Vorel");
    std::vector<uint8_t> row(static_cast<size_t>(w) * samples * bits / 8);
    for (int y = 0; y < h; ++y) {
        for (size_t i = 0; i < row.size(); ++i)
            row[i] = static_cast<uint8_t>(i * 3 + y * 5);
        TIFFWriteScanline(t, row.data(), static_cast<uint32_t>(y), 0);
    }
    TIFFClose(t);
}

struct JpegInfo {
    int width = 0, height = 0, components = 0;
};

bool ReadJpegHeader(const std::string& path, JpegInfo* info)
{
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return false;
    jpeg_decompress_struct d{};
    jpeg_error_mgr err{};
    d.err = jpeg_std_error(&err);
    jpeg_create_decompress(&d);
    jpeg_stdio_src(&d, f);
    const bool ok = jpeg_read_header(&d, TRUE) == JPEG_HEADER_OK;
    info->width = static_cast<int>(d.image_width);
    info->height = static_cast<int>(d.image_height);
    info->components = d.num_components;
    jpeg_destroy_decompress(&d);
    std::fclose(f);
    return ok;
}

class Pictures : public testing::Test {
protected:
    plat::testing::TempRoot root;
    fs::path dir = root.path() / "pics";
    void SetUp() override
    {
        fs::create_directories(dir);
        CancelFlag() = 0;
    }
};

}  // namespace

TEST_F(Pictures, TiffsBecomeEightBitJpegsOfTheChosenSize)
{
    const struct {
        const char* name;
        int samples, bits, imageSize, w, h, ow, oh;
    } cases[] = {
        {"rgb8.tif", 3, 8, 1, 90, 60, 90, 60},
        {"grey16.tif", 1, 16, 1, 40, 30, 40, 30},
        {"rgb16.tif", 3, 16, 2, 300, 200, 720, 480},
        {"grey8.tif", 1, 8, 2, 200, 300, 640, 960},
        // rows of several tiles, streamed from the file while the rows above are written
        {"wide16.tif", 3, 16, 1, 1100, 700, 1100, 700},
    };
    ProcessingPipeline pipeline;
    ASSERT_TRUE(pipeline.SetUpPipeline());
    for (const auto& c : cases) {
        const std::string src = (dir / c.name).string(), out = (dir / (std::string(c.name) + ".jpg")).string();
        WriteTiff(src, c.w, c.h, c.samples, c.bits);
        bool passThrough = true;
        ASSERT_TRUE(pipeline.LoadImageFile(src, &passThrough)) << c.name;
        EXPECT_FALSE(passThrough);
        ASSERT_EQ(pipeline.TransformAndSave(out, c.imageSize, 0), ConversionResult::kConverted) << c.name;
        JpegInfo info;
        ASSERT_TRUE(ReadJpegHeader(out, &info)) << c.name;
        EXPECT_EQ(info.width, c.ow) << c.name;
        EXPECT_EQ(info.height, c.oh) << c.name;
        EXPECT_EQ(info.components, c.samples) << c.name;

        // the JPEG just written needs no conversion
        passThrough = false;
        EXPECT_FALSE(pipeline.LoadImageFile(out, &passThrough));
        EXPECT_TRUE(passThrough) << c.name;
    }
    pipeline.TearDownPipeline();
}

// A picture converted again (after a restart, or queued twice) comes out byte for byte the
// same, at every size: the album service then knows it for one it holds already.
TEST_F(Pictures, ATiffConvertedAgainGivesTheSameBytes)
{
    const struct {
        const char* name;
        int samples, bits, imageSize;
    } cases[] = {{"rgb8.tif", 3, 8, 1}, {"rgb16.tif", 3, 16, 2}, {"grey8.tif", 1, 8, 3}, {"grey16.tif", 1, 16, 4}};
    auto convert = [this](const std::string& src, int32_t imageSize, const std::string& out) {
        ProcessingPipeline pipeline;  // a new run each time
        EXPECT_TRUE(pipeline.SetUpPipeline());
        bool passThrough = true;
        EXPECT_TRUE(pipeline.LoadImageFile(src, &passThrough));
        EXPECT_EQ(pipeline.TransformAndSave(out, imageSize, 0), ConversionResult::kConverted);
        pipeline.TearDownPipeline();
        std::ifstream f(out, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    };
    std::vector<std::string> first;
    for (const auto& c : cases) {
        const std::string src = (dir / c.name).string();
        WriteTiff(src, 300, 200, c.samples, c.bits);
        first.push_back(convert(src, c.imageSize, src + "-1.jpg"));
    }
    // a time stamp of the conversion would differ from here on
    const std::time_t started = std::time(nullptr);
    while (std::time(nullptr) == started)
        ::usleep(20000);
    for (size_t i = 0; i < std::size(cases); ++i) {
        const std::string src = (dir / cases[i].name).string();
        const std::string again = convert(src, cases[i].imageSize, src + "-2.jpg");
        EXPECT_FALSE(again.empty()) << cases[i].name;
        EXPECT_TRUE(again == first[i]) << cases[i].name << ": the second conversion differs";
    }
}

// A CMYK TIFF (libtiff renders it) turned by its tag: the JPEG holds the rows
// as stored and keeps the tag, as for an RGB TIFF, so viewers turn it once; no
// CMYK profile is claimed for its RGB pixels.
TEST_F(Pictures, RenderedTiffsKeepTheirRowsAndTurnOnce)
{
    auto write = [](const std::string& path, uint16_t orientation) {
        TIFF* t = TIFFOpen(path.c_str(), "w");
        ASSERT_NE(t, nullptr);
        TIFFSetField(t, TIFFTAG_IMAGEWIDTH, 64);
        TIFFSetField(t, TIFFTAG_IMAGELENGTH, 48);
        TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 4);
        TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
        TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_SEPARATED);
        TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        TIFFSetField(t, TIFFTAG_ORIENTATION, orientation);
        TIFFSetField(t, TIFFTAG_MAKE, "Vorel");
        std::vector<uint8_t> row(64 * 4);
        for (int y = 0; y < 48; ++y) {
            for (int x = 0; x < 64; ++x) {
                // ink in the top-left quarter only
                const bool inked = x < 32 && y < 24;
                for (int c = 0; c < 4; ++c) row[x * 4 + c] = inked && c < 3 ? 200 : 0;
            }
            TIFFWriteScanline(t, row.data(), static_cast<uint32_t>(y), 0);
        }
        TIFFClose(t);
    };
    auto firstPixel = [](const std::string& path) {
        FILE* f = std::fopen(path.c_str(), "rb");
        jpeg_decompress_struct d{};
        jpeg_error_mgr err{};
        d.err = jpeg_std_error(&err);
        jpeg_create_decompress(&d);
        jpeg_stdio_src(&d, f);
        jpeg_read_header(&d, TRUE);
        jpeg_start_decompress(&d);
        std::vector<uint8_t> row(d.output_width * d.output_components);
        JSAMPROW r = row.data();
        jpeg_read_scanlines(&d, &r, 1);
        jpeg_abort_decompress(&d);
        jpeg_destroy_decompress(&d);
        std::fclose(f);
        return int(row[0]);
    };
    ProcessingPipeline pipeline;
    ASSERT_TRUE(pipeline.SetUpPipeline());
    for (const uint16_t orientation : {uint16_t{1}, uint16_t{3}}) {
        SCOPED_TRACE(orientation);
        const std::string src = (dir / "cmyk.tif").string(), out = (dir / "cmyk.jpg").string();
        write(src, orientation);
        bool passThrough = true;
        ASSERT_TRUE(pipeline.LoadImageFile(src, &passThrough));
        ASSERT_EQ(pipeline.TransformAndSave(out, 1, 0), ConversionResult::kConverted);
        // the stored first row starts in the inked (dark) quarter either way
        EXPECT_LT(firstPixel(out), 128);
        const std::string cmd = "exiftool -s3 -n -Orientation -ColorSpaceData '" + out + "'";
        std::string tags;
        if (FILE* p = ::popen(cmd.c_str(), "r")) {
            char buf[256];
            while (size_t n = std::fread(buf, 1, sizeof buf, p)) tags.append(buf, n);
            ::pclose(p);
        }
        EXPECT_EQ(tags, std::to_string(orientation) + "\n");
    }
    pipeline.TearDownPipeline();
}

// A 16-bit TIFF whose strips hold their rows, except strip `shortStrip` (when >= 0), which
// holds half of them.
void WriteStripTiff(const std::string& path, int w, int h, int shortStrip)
{
    TIFF* t = TIFFOpen(path.c_str(), "w");
    ASSERT_NE(t, nullptr);
    constexpr int kRowsPerStrip = 16;
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, w);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, h);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 16);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, kRowsPerStrip);
    const size_t rowBytes = static_cast<size_t>(w) * 6;
    for (int strip = 0; strip * kRowsPerStrip < h; ++strip) {
        const int rows = std::min(kRowsPerStrip, h - strip * kRowsPerStrip);
        std::vector<uint8_t> data(rowBytes * rows);
        for (size_t i = 0; i < data.size(); ++i)
            data[i] = static_cast<uint8_t>(i * 7 + strip);
        const size_t bytes = strip == shortStrip ? data.size() / 2 : data.size();
        ASSERT_EQ(TIFFWriteRawStrip(t, static_cast<uint32_t>(strip), data.data(), static_cast<tmsize_t>(bytes)),
                  static_cast<tmsize_t>(bytes));
    }
    TIFFClose(t);
}

// A damaged 16-bit TIFF fails as a picture that cannot be loaded and leaves no output, whether
// the conversion streams it from the file (own size, unturned) or has it whole first (turned,
// or made smaller). A copy that cannot be written fails as such.
TEST_F(Pictures, DamagedTiffsFailWithoutOutput)
{
    const std::string whole = (dir / "whole.tif").string(), cut = (dir / "cut.tif").string(),
                      shortStrip = (dir / "short.tif").string();
    WriteStripTiff(whole, 300, 600, -1);
    WriteStripTiff(shortStrip, 300, 600, 30);
    fs::copy_file(whole, cut);
    fs::resize_file(cut, fs::file_size(whole) * 3 / 4);
    const struct {
        int32_t imageSize, orientation;
    } ways[] = {{1, 0}, {1, 1}, {2, 0}};
    ProcessingPipeline pipeline;
    ASSERT_TRUE(pipeline.SetUpPipeline());
    auto convert = [&pipeline](const std::string& src, const std::string& out, int32_t imageSize,
                               int32_t orientation) {
        bool passThrough = false;
        return pipeline.LoadImageFile(src, &passThrough) ? pipeline.TransformAndSave(out, imageSize, orientation)
                                                         : ConversionResult::kNotLoaded;
    };
    for (const auto& way : ways) {
        for (const std::string& src : {cut, shortStrip}) {
            SCOPED_TRACE(src + " size " + std::to_string(way.imageSize) + " turn " + std::to_string(way.orientation));
            const std::string out = (dir / "out.jpg").string();
            EXPECT_EQ(convert(src, out, way.imageSize, way.orientation), ConversionResult::kNotLoaded);
            EXPECT_FALSE(fs::exists(out));
        }
        // the whole picture converts the same way, but not into a folder that is not there
        const std::string out = (dir / "whole.jpg").string();
        EXPECT_EQ(convert(whole, out, way.imageSize, way.orientation), ConversionResult::kConverted);
        fs::remove(out);
        EXPECT_EQ(convert(whole, (dir / "gone" / "whole.jpg").string(), way.imageSize, way.orientation),
                  ConversionResult::kNotSaved);
    }
    // nothing half-written stays behind
    for (const auto& entry : fs::directory_iterator(dir))
        EXPECT_EQ(entry.path().extension(), ".tif") << entry.path();
    // a picture cut short is known before any of it is converted
    bool passThrough = false;
    EXPECT_FALSE(pipeline.LoadImageFile(cut, &passThrough));
    pipeline.TearDownPipeline();
}

TEST_F(Pictures, UnknownFilesAndCancelFail)
{
    ProcessingPipeline pipeline;
    ASSERT_TRUE(pipeline.SetUpPipeline());
    const std::string text = (dir / "note.tif").string();
    std::FILE* f = std::fopen(text.c_str(), "w");
    std::fputs("not a picture", f);
    std::fclose(f);
    bool passThrough = true;
    EXPECT_FALSE(pipeline.LoadImageFile(text, &passThrough));
    EXPECT_FALSE(passThrough);
    EXPECT_FALSE(pipeline.LoadImageFile((dir / "missing.tif").string(), &passThrough));

    const std::string src = (dir / "a.tif").string(), out = (dir / "a.jpg").string();
    WriteTiff(src, 50, 40, 3, 8);
    ASSERT_TRUE(pipeline.LoadImageFile(src, &passThrough));
    CancelFlag() = 1;
    EXPECT_NE(pipeline.TransformAndSave(out, 1, 0), ConversionResult::kConverted);
    EXPECT_FALSE(pipeline.LoadImageFile(src, &passThrough));
    CancelFlag() = 0;
}

// Cancel during the save of a turned 16-bit picture, after each of its bands in turn and over
// again: the save was making the next band's tiles on other threads, through the whole chain,
// when it stopped, and nothing in the chain may change until those are made. Each cancelled
// save leaves no file, and the same pipeline then converts the picture as before.
TEST_F(Pictures, ACancelDuringTheSaveOfATurnedPictureLeavesTheChainAlone)
{
    constexpr int kWidth = 1500, kHeight = 400;  // turned, the save writes 1500 rows, the load reads 400
    const std::string src = (dir / "turned.tif").string(), out = (dir / "turned.jpg").string();
    WriteTiff(src, kWidth, kHeight, 3, 16);
    ProcessingPipeline pipeline;
    ASSERT_TRUE(pipeline.SetUpPipeline());
    auto convert = [&] {
        bool passThrough = false;
        return pipeline.LoadImageFile(src, &passThrough) ? pipeline.TransformAndSave(out, 1, 1)
                                                         : ConversionResult::kNotLoaded;
    };
    auto bytes = [&] {
        std::ifstream f(out, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    };
    int bandsSaved = 0, cancelAfter = 0;
    SetProgressSink([&](int64_t done, int64_t total) {
        if (total == kWidth && done > 0 && done < total && ++bandsSaved == cancelAfter)
            CancelFlag() = 1;
    });
    ASSERT_EQ(convert(), ConversionResult::kConverted);
    const std::string first = bytes();
    fs::remove(out);
    const int bands = bandsSaved;
    ASSERT_GT(bands, 1);  // a band that is not the last has the next one made ahead
    for (int round = 0; round < 4; ++round) {
        for (cancelAfter = 1; cancelAfter <= bands; ++cancelAfter) {
            SCOPED_TRACE("cancelled after band " + std::to_string(cancelAfter) + ", round " + std::to_string(round));
            bandsSaved = 0;
            EXPECT_EQ(convert(), ConversionResult::kNotSaved);
            EXPECT_EQ(CancelFlag().load(), 1);
            CancelFlag() = 0;
            for (const auto& entry : fs::directory_iterator(dir))
                EXPECT_EQ(entry.path().extension(), ".tif") << entry.path();
        }
    }
    cancelAfter = 0;
    ASSERT_EQ(convert(), ConversionResult::kConverted);
    EXPECT_TRUE(bytes() == first) << "the conversion after the cancels differs";
    SetProgressSink({});
    pipeline.TearDownPipeline();
}

TEST(ProcessingPipelineMemory, BuildsWithAnyMemoryFigure)
{
    plat::testing::TempRoot root;
    for (uint64_t bytes : {uint64_t{0}, uint64_t{64} << 20, uint64_t{16} << 30}) {
        plat::setPhysicalMemorySource([bytes] { return bytes; });
        ProcessingPipeline p;
        EXPECT_TRUE(p.SetUpPipeline()) << bytes;
    }
    plat::setPhysicalMemorySource({});
}
