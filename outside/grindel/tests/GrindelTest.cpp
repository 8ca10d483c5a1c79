// Loads and saves through the library's objects, as the upload pipeline drives them,
// on pictures made here with libtiff; tags checked with exiftool.
#include <gtest/gtest.h>
#include <tiffio.h>
#include <lcms2.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <functional>
#include <string>
#include <vector>

#include "outside/grindel/Grindel.h"
#include "outside/veltra/VeltraChain.h"
#include "outside/veltra/VeltraImage.h"
#include "outside/veltra/VeltraManager.h"
#include "outside/veltra/VeltraPrepare.h"

namespace fs = std::filesystem;

namespace {

// A sample value of pixel (x, y), component c, at the given depth (16 bits: a smooth
// ramp below 65536 for pictures up to 320 x 200, whose low bytes still vary).
uint32_t sampleAt(int x, int y, int c, int bits)
{
    // 8-bit: for example, pixel (1, 2), component 0 gives 7 + 6 = 13. The mask wraps larger sums
    // into 0-255.
    if (bits == 8) return static_cast<uint32_t>(x * 7 + y * 3 + c * 50) & 0xFF;
    // 16-bit: the largest sum within 320 x 200 is 319*97 + 199*61 + 2*5000 = 53082, so the mask
    // never wraps there. Pixel (1, 1), component 1 gives 97 + 61 + 5000 = 5158.
    return static_cast<uint32_t>(x * 97 + y * 61 + c * 5000) & 0xFFFF;
}

// One kind of TIFF to write, with the format and colour space code that the load is expected to
// report for it.
struct TiffSpec {
    const char* what;
    int samples;
    int bits;
    uint16_t photometric;
    int32_t format;       // what the load reports
    int32_t colorSpace;   // what the image gets
};

// Each null or empty field is left out of the TIFF rather than written empty.
struct Tags {
    const char* make = nullptr;
    const char* model = nullptr;
    const char* dateTime = nullptr;
    const char* artist = nullptr;
    uint16_t orientation = 0;            // 0: no tag
    std::vector<unsigned char> icc;      // colour profile, when not empty
};

void writeTiff(const fs::path& path, int w, int h, const TiffSpec& s, const Tags& tags = {})
{
    TIFF* t = TIFFOpen(path.c_str(), "w");
    // An ASSERT in a void helper returns from writeTiff only. The calling test goes on, and its
    // later load fails instead.
    ASSERT_NE(t, nullptr);
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, w);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, h);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, s.samples);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, s.bits);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, s.photometric);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    // Seven rows per strip gives any picture taller than seven rows several strips, so bands and
    // tiles cut across strip borders.
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, 7);
    // A resolution of 300 per inch is what the load tests expect back from GetResolution.
    TIFFSetField(t, TIFFTAG_XRESOLUTION, 300.0f);
    TIFFSetField(t, TIFFTAG_YRESOLUTION, 300.0f);
    TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    // With 2 or 4 samples, the last one is declared unassociated alpha. For CMYK all four samples
    // are inks, so no extra sample is declared.
    if ((s.samples == 2 || s.samples == 4) && s.photometric != PHOTOMETRIC_SEPARATED) {
        uint16_t extra = EXTRASAMPLE_UNASSALPHA;
        TIFFSetField(t, TIFFTAG_EXTRASAMPLES, 1, &extra);
    }
    // A 256-entry map: red rises as i*257, which spreads 0-255 over 0-65535, green falls, and blue
    // stays fixed.
    if (s.photometric == PHOTOMETRIC_PALETTE) {
        std::vector<uint16_t> r(256), g(256), b(256);
        for (int i = 0; i < 256; ++i) {
            r[i] = static_cast<uint16_t>(i * 257);
            g[i] = static_cast<uint16_t>((255 - i) * 257);
            b[i] = 0x8080;
        }
        TIFFSetField(t, TIFFTAG_COLORMAP, r.data(), g.data(), b.data());
    }
    if (tags.make) TIFFSetField(t, TIFFTAG_MAKE, tags.make);
    if (tags.model) TIFFSetField(t, TIFFTAG_MODEL, tags.model);
    if (tags.dateTime) TIFFSetField(t, TIFFTAG_DATETIME, tags.dateTime);
    if (tags.artist) TIFFSetField(t, TIFFTAG_ARTIST, tags.artist);
    if (tags.orientation) TIFFSetField(t, TIFFTAG_ORIENTATION, tags.orientation);
    // The profile is written only when it is non-empty; libtiff takes its byte count and a
    // pointer.
    if (!tags.icc.empty()) TIFFSetField(t, TIFFTAG_ICCPROFILE, static_cast<uint32_t>(tags.icc.size()), tags.icc.data());
    const int bytes = s.bits / 8;
    std::vector<unsigned char> row(static_cast<size_t>(w) * s.samples * bytes);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < s.samples; ++c) {
                const uint32_t v = sampleAt(x, y, c, s.bits);
                // The byte offset of a sample in the interleaved row: for x = 2, c = 1, 3 samples
                // and 2 bytes, (6 + 1) * 2 = 14.
                unsigned char* p = row.data() + (static_cast<size_t>(x) * s.samples + c) * bytes;
                if (bytes == 1) {
                    *p = static_cast<unsigned char>(v);
                } else {
                    // Copied in host byte order; libtiff writes files in native order and records
                    // that order in the header.
                    const uint16_t v16 = static_cast<uint16_t>(v);
                    std::memcpy(p, &v16, 2);
                }
            }
        // TIFFWriteScanline returns 1 on success; rows are written strictly top to bottom.
        ASSERT_EQ(TIFFWriteScanline(t, row.data(), static_cast<uint32_t>(y), 0), 1);
    }
    TIFFClose(t);
}

struct Manager {
    IVeltraManager* m = nullptr;
    Manager() { VeltraErrorPtr(IVeltraManager::CreateManager(&m, VeltraFile{}, 1u << 28, 4u << 16, 0)); }
    ~Manager()
    {
        if (m) m->Release();
    }
};

struct ImageHolder {
    IVeltraImage* image = nullptr;
    ~ImageHolder()
    {
        // Destroyed on scope exit, so a test that stops at an ASSERT does not leak the image.
        if (image) image->Destroy();
    }
};

VeltraFile fileOf(const fs::path& p)
{
    VeltraFile f;
    // strncpy pads with zeros up to size - 1 bytes, so a path shorter than that ends with a
    // terminator.
    std::strncpy(f.path, p.c_str(), sizeof f.path - 1);
    return f;
}

// The load as the pipeline drives it; false when any call failed.
struct LoadResult {
    bool opened = false;
    bool loaded = false;
    int32_t format = 0;
    int steps = 0;
    // Each step's done count must rise strictly and stay within the total. Counts of 44, 88, ...
    // up to a total of 270 pass, while a count repeated or past the total fails.
    bool progressMonotonic = true;
    int32_t total = 0;
};

// The default buffer is 8388608 bytes, 8 MiB, which bounds the rows decoded per step.
LoadResult loadInto(const fs::path& path, IVeltraImage* image, IVeltraTagControl* tags, int32_t buffer = 8388608)
{
    LoadResult r;
    IVeltraFileStream* stream = nullptr;
    IVeltraLoad* load = nullptr;
    VeltraErrorPtr(IVeltraFileStream::CreateFileStream(&stream));
    VeltraErrorPtr(IVeltraLoad::CreateLoad(&load));
    EXPECT_TRUE(stream && load);
    if (!stream || !load) return r;
    // The stream must open before the load can read it. && stops at the first failure, so later
    // calls are skipped.
    bool ok = !VeltraErrorPtr(stream->Open(fileOf(path))) &&
              !VeltraErrorPtr(load->Open(stream, tags, buffer, 0));
    r.opened = ok;
    ok = ok && !VeltraErrorPtr(load->GetFileFormat(&r.format));
    ok = ok && !VeltraErrorPtr(load->SetDestination(image));
    IVeltraProgress* progress = load->GetProgressInterface();
    int32_t lastDone = -1;
    bool done = false;
    // IsDone is asked before every Step, so a load that is already done takes no steps, and an
    // IsDone error ends the loop as a failure.
    while (ok) {
        if (VeltraErrorPtr(progress->IsDone(&done))) ok = false;
        if (!ok || done) break;
        ok = !VeltraErrorPtr(progress->Step());
        int32_t d = 0;
        VeltraErrorPtr(progress->GetProgress(&d, &r.total));
        // GetProgress is read after every step, also after a failing one.
        r.progressMonotonic = r.progressMonotonic && d > lastDone && d <= r.total;
        lastDone = d;
        ++r.steps;
    }
    // Loaded only when the loop ended because done was reported, never after an error.
    r.loaded = ok && done;
    // Close is called only after a successful Open; on an unopened load it returns an error, as
    // the out-of-order test shows.
    if (r.opened) {
        EXPECT_FALSE(VeltraErrorPtr(load->Close()));
    }
    // The load is released before the stream it reads from.
    load->Release();
    stream->Release();
    return r;
}

// The save as the pipeline drives it; stopAfter > 0 closes early (a cancel).
bool saveFrom(IVeltraDataSource* source, const fs::path& path, IVeltraTagControl* tags, int stopAfter = 0)
{
    IVeltraFileStream* stream = nullptr;
    IVeltraSave* save = nullptr;
    VeltraErrorPtr(IVeltraFileStream::CreateFileStream(&stream));
    VeltraErrorPtr(IVeltraSave::CreateSave(&save));
    // Format 16 is kGrindelJfif; with format 1 or option 9, Open is refused, as the out-of-order
    // test shows.
    bool ok = !VeltraErrorPtr(stream->Open(fileOf(path))) && !VeltraErrorPtr(save->Open(stream, tags, 16, 3));
    const bool opened = ok;
    ok = ok && !VeltraErrorPtr(save->SetSource(source, 0, 0));
    IVeltraProgress* progress = save->GetProgressInterface();
    bool done = false;
    int steps = 0;
    while (ok && !VeltraErrorPtr(progress->IsDone(&done)) && !done) {
        // When steps reaches stopAfter, the loop leaves before done. Close then runs on the
        // unfinished save, and the result is false.
        if (stopAfter > 0 && steps == stopAfter) {
            ok = false;
            break;
        }
        // Each step is expected to write a band; a failing step ends the loop.
        ok = !VeltraErrorPtr(progress->Step());
        ++steps;
    }
    if (opened) {
        EXPECT_FALSE(VeltraErrorPtr(save->Close()));
    }
    save->Release();
    stream->Release();
    // True only when every step succeeded and done was reported.
    return ok && done;
}

std::vector<unsigned char> pixelsOf(IVeltraImage* image)
{
    int32_t w = 0, h = 0, cs = 0;
    VeltraErrorPtr(image->GetSize(&w, &h));
    VeltraErrorPtr(image->GetColorSpace(&cs));
    // Packed row bytes: at 48 bits per pixel, a 300-pixel row takes 1800 bytes.
    const int32_t rowBytes = w * IVeltraDataSource::GetBitsPerPixel(cs) / 8;
    std::vector<unsigned char> out(static_cast<size_t>(rowBytes) * h);
    // The whole picture is copied into one buffer with tightly packed rows.
    EXPECT_FALSE(VeltraErrorPtr(image->GetData(out.data(), rowBytes, VeltraRect{0, 0, w, h})));
    return out;
}

std::string exiftool(const fs::path& path, const std::string& tag)
{
    // -s -s -s prints the bare value, stderr is discarded and the path is single-quoted for the
    // shell. A tag that is absent yields an empty string, which tests use to check that a tag was
    // left out.
    const std::string cmd = "exiftool -s -s -s -" + tag + " '" + path.string() + "' 2>/dev/null";
    std::FILE* p = popen(cmd.c_str(), "r");
    if (!p) return {};
    std::string out;
    char buf[256];
    while (std::fgets(buf, sizeof buf, p)) out += buf;
    pclose(p);
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
}

class GrindelFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The folder is named after the process and the test, so parallel runs and tests do not
        // share files.
        dir_ = fs::temp_directory_path() / ("grindel-" + std::to_string(getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Removes whatever an earlier run with the same name left behind.
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        // The manager is built with the fixture, before SetUp runs; a failed creation stops every
        // test here.
        ASSERT_NE(mgr_.m, nullptr);
    }
    void TearDown() override { fs::remove_all(dir_); }

    IVeltraImage* newImage(ImageHolder& h)
    {
        // The holder owns the new image and destroys it at the end of its scope.
        EXPECT_FALSE(VeltraErrorPtr(mgr_.m->CreateImage(&h.image, 0)));
        return h.image;
    }

    fs::path dir_;
    Manager mgr_;
};

TEST_F(GrindelFiles, TiffKindsLoadWithTheirFormatAndSamples)
{
    const TiffSpec specs[] = {
        {"grey 8", 1, 8, PHOTOMETRIC_MINISBLACK, kGrindelTiff8, 2},
        {"grey 16", 1, 16, PHOTOMETRIC_MINISBLACK, kGrindelTiff16, 3},
        {"rgb 8", 3, 8, PHOTOMETRIC_RGB, kGrindelTiff8, 32},
        {"rgb 16", 3, 16, PHOTOMETRIC_RGB, kGrindelTiff16, 33},
        {"rgb 8 with alpha", 4, 8, PHOTOMETRIC_RGB, kGrindelTiff8, 32},
        {"grey 8 with alpha", 2, 8, PHOTOMETRIC_MINISBLACK, kGrindelTiff8, 2},
        {"white is zero", 1, 8, PHOTOMETRIC_MINISWHITE, kGrindelTiff8, 2},
        {"palette", 1, 8, PHOTOMETRIC_PALETTE, kGrindelTiffOther, 32},
        {"cmyk", 4, 8, PHOTOMETRIC_SEPARATED, kGrindelTiffOther, 32},
    };
    // Edge tiles are partial when the size is not a multiple of the image's tile side.
    const int w = 300, h = 270;  // more than one tile each way, partial edge tiles
    // bands of a few rows, and a buffer for a little more than a tile row, whose band
    // is cut back to whole tile rows
    for (const bool tileRowBand : {false, true}) {
        for (const TiffSpec& s : specs) {
            SCOPED_TRACE(std::string(s.what) + (tileRowBand ? ", tile-row band" : ""));
            const fs::path path = dir_ / "in.tif";
            writeTiff(path, w, h, s);
            ImageHolder holder;
            IVeltraImage* image = newImage(holder);
            int32_t side = 0;
            VeltraErrorPtr(image->GetTileSize(&side));
            // Bytes per pixel as this test maps the colour space codes: 2 is 1 byte, 3 is 2, 33 is
            // 6 and the rest 3.
            const int pixelBytes = s.colorSpace == 2 ? 1 : s.colorSpace == 3 ? 2 : s.colorSpace == 33 ? 6 : 3;
            // The tile-row buffer holds the tile side plus 5 rows. The load cuts it back to whole
            // tile rows, so each step fills one tile row.
            const LoadResult r = loadInto(path, image, nullptr, tileRowBand ? w * pixelBytes * (side + 5) : 40000);
            ASSERT_TRUE(r.loaded);
            EXPECT_EQ(r.format, s.format);
            // More than one step shows the buffer really bounds the rows per step.
            EXPECT_GT(r.steps, 1);
            EXPECT_TRUE(r.progressMonotonic);
            // The progress total counts picture rows, so it equals the height.
            EXPECT_EQ(r.total, h);
            int32_t cs = 0, iw = 0, ih = 0;
            VeltraErrorPtr(image->GetColorSpace(&cs));
            VeltraErrorPtr(image->GetSize(&iw, &ih));
            EXPECT_EQ(cs, s.colorSpace);
            EXPECT_EQ(iw, w);
            EXPECT_EQ(ih, h);
            double dpi = 0;
            VeltraErrorPtr(image->GetResolution(&dpi));
            EXPECT_DOUBLE_EQ(dpi, 300.0);
            // Palette and CMYK pass through rendering, so their samples are not the written ones.
            if (s.format == kGrindelTiffOther) continue;  // rendered colours: checked by format only

            const std::vector<unsigned char> px = pixelsOf(image);
            // The alpha sample is not loaded: RGB with alpha gets 3 planes and grey with alpha
            // gets 1, which is why only those planes are compared.
            const int planes = s.colorSpace == 2 || s.colorSpace == 3 ? 1 : 3;
            const int bytes = s.bits / 8;
            int wrong = 0;
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                    for (int c = 0; c < planes; ++c) {
                        uint32_t want = sampleAt(x, y, c, s.bits);
                        // Min-is-white samples are inverted on load: a stored 13 comes back as
                        // 242.
                        if (s.photometric == PHOTOMETRIC_MINISWHITE) want = 255 - want;
                        const unsigned char* p = px.data() + ((static_cast<size_t>(y) * w + x) * planes + c) * bytes;
                        uint32_t got = *p;
                        // 16-bit samples are read in host order, the same order writeTiff stored
                        // them in.
                        if (bytes == 2) {
                            uint16_t v;
                            std::memcpy(&v, p, 2);
                            got = v;
                        }
                        // Mismatches are counted instead of failing per sample, so a wrong picture
                        // gives one failure and not 270000.
                        wrong += got != want;
                    }
            EXPECT_EQ(wrong, 0);
        }
    }
}

TEST_F(GrindelFiles, TiffToJpegCarriesTagsAndPixels)
{
    const fs::path in = dir_ / "scan.tif";
    const fs::path out = dir_ / "scan.jpg";
    Tags tags;
    tags.make = "Vorel";
    tags.model = "Halden 7";
    tags.dateTime = "2026:07:14 10:11:12";
    tags.artist = "Ada";
    // Format 2 is kGrindelTiff16; a 16-bit RGB file also shows that the JPEG gets 8-bit samples.
    writeTiff(in, 320, 200, {"rgb 16", 3, 16, PHOTOMETRIC_RGB, 2, 33}, tags);

    IVeltraTagControl* control = nullptr;
    ASSERT_FALSE(VeltraErrorPtr(IVeltraTagControl::CreateTagControl(&control)));
    ImageHolder holder;
    IVeltraImage* image = newImage(holder);
    // The tag control gets the TIFF's tags during the load, before any save.
    ASSERT_TRUE(loadInto(in, image, control).loaded);
    char text[64];
    ASSERT_TRUE(control->GetTagText("Exif.Image.Model", text, sizeof text));
    EXPECT_STREQ(text, "Halden 7");
    EXPECT_FALSE(control->GetTagText("Exif.Image.Model", text, 4));  // too small: refused, not cut

    // Through a chain without filters, as the pipeline's chain hands the image on.
    IVeltraChain* chain = nullptr;
    ASSERT_FALSE(VeltraErrorPtr(mgr_.m->CreateChain(&chain)));
    ASSERT_FALSE(VeltraErrorPtr(chain->SetSource(image, 0)));
    // The chain is a data source of its own, so the save reads the image through it; the tag
    // control supplies the metadata.
    EXPECT_TRUE(saveFrom(chain, out, control));
    chain->Release();
    // The tag control is released only after the save has written its tags.
    control->Release();

    EXPECT_EQ(exiftool(out, "FileType"), "JPEG");
    EXPECT_EQ(exiftool(out, "Make"), "Vorel");
    EXPECT_EQ(exiftool(out, "Model"), "Halden 7");
    EXPECT_EQ(exiftool(out, "ModifyDate"), "2026:07:14 10:11:12");
    EXPECT_EQ(exiftool(out, "Artist"), "Ada");
    // ImageWidth comes from the JPEG's frame, while ExifImageWidth comes from the pixel dimensions
    // the tag writer sets.
    EXPECT_EQ(exiftool(out, "ImageWidth"), "320");
    EXPECT_EQ(exiftool(out, "ImageHeight"), "200");
    EXPECT_EQ(exiftool(out, "ExifImageWidth"), "320");
    EXPECT_EQ(exiftool(out, "StripOffsets"), "");  // the TIFF's layout stays behind
    // The resolution tags are not layout tags, so they reach the JPEG unchanged.
    EXPECT_EQ(exiftool(out, "XResolution"), "300");

    // Loaded back: an EXIF JPEG whose pixels are the high bytes of the 16-bit samples.
    ImageHolder back;
    IVeltraImage* again = newImage(back);
    const LoadResult r = loadInto(out, again, nullptr);
    ASSERT_TRUE(r.loaded);
    EXPECT_EQ(r.format, kGrindelExifJpeg);
    const std::vector<unsigned char> px = pixelsOf(again);
    ASSERT_EQ(px.size(), 320u * 200u * 3u);
    double error = 0;
    // The expected value is the high byte of the 16-bit sample: 5158 >> 8 = 20.
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 320; ++x)
            for (int c = 0; c < 3; ++c)
                error += std::abs(int(px[(static_cast<size_t>(y) * 320 + x) * 3 + c]) -
                                  int(sampleAt(x, y, c, 16) >> 8));
    // The average absolute difference per sample must stay under 2 levels, which tolerates JPEG's
    // loss but not shifted or swapped pixels.
    EXPECT_LT(error / (320.0 * 200 * 3), 2.0);
}

TEST_F(GrindelFiles, JpegWithoutTagsIsPlainJfifAndGreyStaysGrey)
{
    const fs::path in = dir_ / "g.tif";
    const fs::path out = dir_ / "g.jpg";
    // Format 1 is kGrindelTiff8 and colour space 2 is the 8-bit grey image, 1 byte per pixel.
    writeTiff(in, 64, 40, {"grey 8", 1, 8, PHOTOMETRIC_MINISBLACK, 1, 2});
    ImageHolder holder;
    IVeltraImage* image = newImage(holder);
    ASSERT_TRUE(loadInto(in, image, nullptr).loaded);
    // The image is a data source too, so it is saved without a chain; without a tag control no
    // metadata is written.
    ASSERT_TRUE(saveFrom(image, out, nullptr));
    // One colour component shows the grey picture was not expanded to RGB.
    EXPECT_EQ(exiftool(out, "ColorComponents"), "1");
    ImageHolder back;
    const LoadResult r = loadInto(out, newImage(back), nullptr);
    EXPECT_TRUE(r.loaded);
    // Without tags there is no Exif block, so the file reads back as JFIF.
    EXPECT_EQ(r.format, kGrindelJfif);
}

TEST_F(GrindelFiles, UnreadableFilesFailCleanly)
{
    const fs::path good = dir_ / "good.tif";
    writeTiff(good, 200, 200, {"rgb 8", 3, 8, PHOTOMETRIC_RGB, 1, 32});
    std::ifstream whole(good, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(whole)), {});

    struct Case {
        const char* what;
        std::string content;
    };
    const Case cases[] = {
        {"text", "hello, this is no picture"},
        {"empty", ""},
        {"TIFF header only", bytes.substr(0, 8)},
        {"TIFF cut in its pixels", bytes.substr(0, bytes.size() / 2)},
        {"JPEG header only", std::string("\xFF\xD8\xFF\xE0\x00\x10JFIF\x00", 11)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path p = dir_ / "bad";
        // The temporary stream is closed at the end of the statement, so the file is complete
        // before the load opens it.
        std::ofstream(p, std::ios::binary) << c.content;
        ImageHolder holder;
        EXPECT_FALSE(loadInto(p, newImage(holder), nullptr).loaded);
    }
    ImageHolder holder;
    // Without a file the stream cannot open, so even opened stays false.
    EXPECT_FALSE(loadInto(dir_ / "missing.tif", newImage(holder), nullptr).opened);

    // A JPEG cut in its data fails rather than loading made-up grey rows, also
    // when the cut is closed by an end marker (its data then ends at a marker).
    ImageHolder tiff;
    IVeltraImage* image = newImage(tiff);
    ASSERT_TRUE(loadInto(good, image, nullptr).loaded);
    const fs::path jpeg = dir_ / "good.jpg";
    ASSERT_TRUE(saveFrom(image, jpeg, nullptr));
    std::ifstream jin(jpeg, std::ios::binary);
    const std::string jbytes((std::istreambuf_iterator<char>(jin)), {});
    // Keeps the first two thirds, which cuts the entropy-coded data and leaves the headers intact.
    const std::string cutBytes = jbytes.substr(0, jbytes.size() * 2 / 3);
    // The second variant appends the JPEG end-of-image marker right after the cut.
    for (const std::string& content : {cutBytes, cutBytes + "\xFF\xD9"}) {
        SCOPED_TRACE(content.size());
        std::ofstream(dir_ / "cut.jpg", std::ios::binary) << content;
        ImageHolder cut;
        const LoadResult r = loadInto(dir_ / "cut.jpg", newImage(cut), nullptr);
        // The headers are whole, so Open succeeds, and only the decode steps fail.
        EXPECT_TRUE(r.opened);
        EXPECT_FALSE(r.loaded);
    }
}

// Bytes of every tile of a source, in row-major tile order, read in the given order.
std::vector<std::vector<unsigned char>> tilesOf(IVeltraDataSource* source,
                                                const std::vector<std::pair<int, int>>& order)
{
    int32_t w = 0, h = 0, t = 0, rowBytes = 0;
    VeltraErrorPtr(source->GetSize(&w, &h));
    VeltraErrorPtr(source->GetTileSize(&t));
    VeltraErrorPtr(source->GetRowBytes(&rowBytes));
    // A partial tile counts as a column: 700 wide with a side of 256 gives (700 + 255) / 256 = 3.
    const int columns = (w + t - 1) / t;
    std::vector<std::vector<unsigned char>> tiles(order.size());
    // Slots are indexed by position in the grid, not by the order of reading, so results from
    // different orders compare equal.
    for (const auto& [column, row] : order) {
        void* bits = nullptr;
        // A tile that cannot be locked is reported and its slot stays empty, which makes the
        // comparison fail.
        if (VeltraErrorPtr(source->LockTile(&bits, column, row, nullptr))) {
            ADD_FAILURE() << "tile " << column << "," << row << " cannot be locked";
            continue;
        }
        const auto* p = static_cast<const unsigned char*>(bits);
        tiles[size_t(row) * columns + column].assign(p, p + size_t(rowBytes) * t);
        // Each tile is unlocked right after copying, which lets the small budget evict it.
        EXPECT_FALSE(VeltraErrorPtr(source->UnlockTile(column, row)));
    }
    return tiles;
}

// A picture read on demand through a budget of a few tiles: its tiles leave memory and are
// made again from the file, also when read back up the picture, and on several threads.
// Every tile holds what the load by steps puts there.
TEST_F(GrindelFiles, ATiffReadOnDemandGivesTheLoadedPixelsInAnyOrder)
{
    const TiffSpec specs[] = {{"rgb 16", 3, 16, PHOTOMETRIC_RGB, 2, 33},
                              {"grey 8", 1, 8, PHOTOMETRIC_MINISBLACK, 1, 2}};
    IVeltraManager* small = nullptr;
    // A second, far smaller manager, so the demand image cannot keep all its tiles in memory.
    ASSERT_FALSE(VeltraErrorPtr(IVeltraManager::CreateManager(&small, VeltraFile{}, 1u << 20, 1u << 16, 0)));
    for (const TiffSpec& spec : specs) {
        SCOPED_TRACE(spec.what);
        const fs::path path = dir_ / "picture.tif";
        writeTiff(path, 700, 600, spec);
        ImageHolder loaded;
        ASSERT_TRUE(loadInto(path, newImage(loaded), nullptr).loaded);
        std::vector<std::pair<int, int>> order;
        for (int row = 0; row < 3; ++row)
            for (int column = 0; column < 3; ++column) order.emplace_back(column, row);
        // The reference comes from the image filled by steps through the fixture's large manager.
        const auto expected = tilesOf(loaded.image, order);

        ImageHolder demand;
        ASSERT_FALSE(VeltraErrorPtr(small->CreateImage(&demand.image, 0)));
        IVeltraFileStream* stream = nullptr;
        IVeltraLoad* load = nullptr;
        VeltraErrorPtr(IVeltraFileStream::CreateFileStream(&stream));
        VeltraErrorPtr(IVeltraLoad::CreateLoad(&load));
        ASSERT_FALSE(VeltraErrorPtr(stream->Open(fileOf(path))));
        ASSERT_FALSE(VeltraErrorPtr(load->Open(stream, nullptr, 8388608, 0)));
        ASSERT_FALSE(VeltraErrorPtr(load->SetDestination(demand.image)));
        // From here on, tiles are decoded when locked, and the load must stay open until the reads
        // below are done.
        ASSERT_FALSE(VeltraErrorPtr(load->ReadOnDemand()));
        EXPECT_TRUE(tilesOf(demand.image, order) == expected) << "in picture order";
        // Reading in reverse makes the load start the file again for earlier tiles.
        std::vector<std::pair<int, int>> backwards(order.rbegin(), order.rend());
        EXPECT_TRUE(tilesOf(demand.image, backwards) == expected) << "back up the picture";
        std::vector<std::pair<int, int>> byColumns;
        // Swapping each pair turns the row-major order into column-major over the same 3 x 3
        // tiles.
        for (const auto& [column, row] : order) byColumns.emplace_back(row, column);
        EXPECT_TRUE(tilesOf(demand.image, byColumns) == expected) << "column by column";
        EXPECT_FALSE(VeltraErrorPtr(VeltraPrepareTiles(demand.image, VeltraRect{0, 0, 700, 600}, 4, 2)));
        EXPECT_TRUE(tilesOf(demand.image, order) == expected) << "after several threads";
        // The whole picture must match as well, not only the tiles compared above.
        EXPECT_TRUE(pixelsOf(demand.image) == pixelsOf(loaded.image));
        // Closed only after the last read, because on-demand tiles need the open load.
        EXPECT_FALSE(VeltraErrorPtr(load->Close()));
        load->Release();
        stream->Release();
    }
    // Released after every image it made has been destroyed at the end of its iteration.
    small->Release();
}

TEST_F(GrindelFiles, UnfinishedSaveLeavesTheTargetAlone)
{
    const fs::path in = dir_ / "big.tif";
    writeTiff(in, 600, 600, {"rgb 8", 3, 8, PHOTOMETRIC_RGB, 1, 32});
    ImageHolder holder;
    IVeltraImage* image = newImage(holder);
    ASSERT_TRUE(loadInto(in, image, nullptr).loaded);

    const fs::path out = dir_ / "work.jpg";
    // Existing content that must survive a save that does not finish.
    std::ofstream(out) << "previous";
    EXPECT_FALSE(saveFrom(image, out, nullptr, 1));  // closed after one band: a cancel
    std::ifstream kept(out);
    std::string text;
    // Only the first word is read, which is enough to see that the file was not replaced.
    kept >> text;
    EXPECT_EQ(text, "previous");
    int files = 0;
    for (const auto& e : fs::directory_iterator(dir_)) files += e.is_regular_file();
    // Only big.tif and work.jpg may exist: a leftover partial file would make three.
    EXPECT_EQ(files, 2);  // no partial file left beside it

    // A missing folder makes the save fail.
    EXPECT_FALSE(saveFrom(image, dir_ / "no-such-folder" / "x.jpg", nullptr));
    // A full save afterwards must replace the old content, so the file can still be written.
    EXPECT_TRUE(saveFrom(image, out, nullptr));
    EXPECT_EQ(exiftool(out, "ImageWidth"), "600");
}

TEST_F(GrindelFiles, CallsOutOfOrderAreRefused)
{
    IVeltraLoad* load = nullptr;
    IVeltraSave* save = nullptr;
    IVeltraFileStream* stream = nullptr;
    ASSERT_FALSE(VeltraErrorPtr(IVeltraLoad::CreateLoad(&load)));
    ASSERT_FALSE(VeltraErrorPtr(IVeltraSave::CreateSave(&save)));
    ASSERT_FALSE(VeltraErrorPtr(IVeltraFileStream::CreateFileStream(&stream)));
    int32_t format = 0;
    bool done = false;
    // Every call before Open returns an error rather than acting on an empty object.
    EXPECT_TRUE(VeltraErrorPtr(load->GetFileFormat(&format)));
    EXPECT_TRUE(VeltraErrorPtr(load->Close()));
    EXPECT_TRUE(VeltraErrorPtr(load->GetProgressInterface()->Step()));
    // The stream was created but never opened, so the load refuses it.
    EXPECT_TRUE(VeltraErrorPtr(load->Open(stream, nullptr, 8388608, 0)));  // stream not opened
    EXPECT_TRUE(VeltraErrorPtr(save->Close()));
    EXPECT_TRUE(VeltraErrorPtr(save->GetProgressInterface()->IsDone(&done)));
    ASSERT_FALSE(VeltraErrorPtr(stream->Open(fileOf(dir_ / "x.jpg"))));
    // Format 1 is kGrindelTiff8, which the save does not write.
    EXPECT_TRUE(VeltraErrorPtr(save->Open(stream, nullptr, 1, 3)));   // not a format it writes
    EXPECT_TRUE(VeltraErrorPtr(save->Open(stream, nullptr, 16, 9)));  // not an option
    VeltraFile unterminated;
    // The path buffer is filled entirely, leaving no terminator, and the stream must refuse it
    // rather than read past its end.
    std::memset(unterminated.path, 'a', sizeof unterminated.path);
    EXPECT_TRUE(VeltraErrorPtr(stream->Open(unterminated)));
    load->Release();
    save->Release();
    stream->Release();
}

// A CMYK profile no plain conversion agrees with: its inks print as a plain
// conversion would with red and blue exchanged.
std::vector<unsigned char> exchangedCmykProfile()
{
    // The sRGB-to-Lab transform is used while sampling the grid below and is freed only after the
    // profile is saved.
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
    cmsHTRANSFORM toLab = cmsCreateTransform(srgb, TYPE_RGB_16, lab, TYPE_Lab_16, INTENT_RELATIVE_COLORIMETRIC, 0);
    cmsHPROFILE p = cmsCreateProfilePlaceholder(nullptr);
    // A version 4 output profile from CMYK data to Lab, made from a pipeline of curves, grid and
    // curves.
    cmsSetProfileVersion(p, 4.3);
    cmsSetDeviceClass(p, cmsSigOutputClass);
    cmsSetColorSpace(p, cmsSigCmykData);
    cmsSetPCS(p, cmsSigLabData);
    cmsPipeline* pipe = cmsPipelineAlloc(nullptr, 4, 3);
    // Nine grid points for each of the 4 inputs, with 3 Lab outputs for each.
    cmsStage* clut = cmsStageAllocCLut16bit(nullptr, 9, 4, 3, nullptr);
    cmsStageSampleCLut16bit(
        clut,
        [](const cmsUInt16Number in[], cmsUInt16Number out[], void* cargo) -> cmsInt32Number {
            // k is the share of light left by black: 1 at no black and 0 at full black.
            const double k = 1.0 - in[3] / 65535.0;
            cmsUInt16Number rgb[3];
            // The plain conversion is stored with red and blue swapped: inks C 0, M 0, Y 65535, K
            // 0 give yellow (65535, 65535, 0), stored as (0, 65535, 65535).
            for (int c = 0; c < 3; ++c) rgb[2 - c] = static_cast<cmsUInt16Number>((65535 - in[c]) * k);
            // cargo is the toLab transform passed as the last sampler argument below.
            cmsDoTransform(static_cast<cmsHTRANSFORM>(cargo), rgb, out, 1);
            return 1;
        },
        toLab, 0);
    // The curve stages get no curves, so they pass values through; only the grid changes colours.
    cmsPipelineInsertStage(pipe, cmsAT_END, cmsStageAllocToneCurves(nullptr, 4, nullptr));
    cmsPipelineInsertStage(pipe, cmsAT_END, clut);
    cmsPipelineInsertStage(pipe, cmsAT_END, cmsStageAllocToneCurves(nullptr, 3, nullptr));
    cmsWriteTag(p, cmsSigAToB0Tag, pipe);
    cmsWriteTag(p, cmsSigMediaWhitePointTag, cmsD50_XYZ());
    cmsMLU* text = cmsMLUalloc(nullptr, 1);
    cmsMLUsetASCII(text, "en", "US", "Exchanged inks");
    cmsWriteTag(p, cmsSigProfileDescriptionTag, text);
    cmsMLUfree(text);
    cmsUInt32Number size = 0;
    // The first call with a null buffer only reports the size, and the second writes into a buffer
    // of that size.
    cmsSaveProfileToMem(p, nullptr, &size);
    std::vector<unsigned char> bytes(size);
    cmsSaveProfileToMem(p, bytes.data(), &size);
    cmsPipelineFree(pipe);
    cmsCloseProfile(p);
    cmsDeleteTransform(toLab);
    cmsCloseProfile(lab);
    cmsCloseProfile(srgb);
    return bytes;
}

// A CMYK TIFF with its profile becomes RGB through that profile, and the JPEG
// carries a profile of RGB pixels, never the CMYK one; without a profile the
// inks convert plainly and no profile is claimed.
TEST_F(GrindelFiles, CmykTiffIsConvertedThroughItsProfile)
{
    const std::vector<unsigned char> profile = exchangedCmykProfile();
    // An ICC profile is at least its 128-byte header, so a smaller result means saving failed.
    ASSERT_GT(profile.size(), 128u);
    for (const bool withProfile : {true, false}) {
        SCOPED_TRACE(withProfile ? "with its profile" : "without a profile");
        const fs::path in = dir_ / "cmyk.tif";
        const fs::path out = dir_ / "cmyk.jpg";
        Tags tags;
        tags.make = "Vorel";
        if (withProfile) tags.icc = profile;
        // The same path is rewritten in each pass, so the runs with and without a profile do not
        // mix.
        writeTiff(in, 64, 48, {"cmyk", 4, 8, PHOTOMETRIC_SEPARATED, kGrindelTiffOther, 32}, tags);
        IVeltraTagControl* control = nullptr;
        ASSERT_FALSE(VeltraErrorPtr(IVeltraTagControl::CreateTagControl(&control)));
        ImageHolder holder;
        IVeltraImage* image = newImage(holder);
        ASSERT_TRUE(loadInto(in, image, control).loaded);
        const std::vector<unsigned char> px = pixelsOf(image);
        ASSERT_EQ(px.size(), 64u * 48u * 3u);
        IVeltraChain* chain = nullptr;
        ASSERT_FALSE(VeltraErrorPtr(mgr_.m->CreateChain(&chain)));
        ASSERT_FALSE(VeltraErrorPtr(chain->SetSource(image, 0)));
        EXPECT_TRUE(saveFrom(chain, out, control));
        chain->Release();
        control->Release();
        EXPECT_EQ(exiftool(out, "Make"), "Vorel");
        // With a profile, the loader converted to RGB and the JPEG carries an RGB profile. Without
        // one, none is written, so the tag is empty.
        EXPECT_EQ(exiftool(out, "ColorSpaceData"), withProfile ? "RGB" : "");
        // each pixel against the plain conversion: red and blue trade places
        // when the profile was used
        int agree = 0, exchanged = 0;
        for (int y = 0; y < 48; ++y)
            for (int x = 0; x < 64; ++x) {
                uint32_t ink[4];
                for (int c = 0; c < 4; ++c) ink[c] = sampleAt(x, y, c, 8);
                int plain[3];
                // The plain conversion in 8 bits: inks (0, 0, 0, 0) give 255 in every channel.
                for (int c = 0; c < 3; ++c) plain[c] = int((255 - ink[c]) * (255 - ink[3]) / 255);
                const unsigned char* p = px.data() + (static_cast<size_t>(y) * 64 + x) * 3;
                // Red and blue errors added together must stay within 24 levels; green is the same
                // in both cases, so it is not compared.
                if (std::abs(p[0] - plain[0]) + std::abs(p[2] - plain[2]) <= 24) ++agree;
                if (std::abs(p[0] - plain[2]) + std::abs(p[2] - plain[0]) <= 24) ++exchanged;
            }
        if (withProfile) {
            // 64*48*8/10 = 2457 of the 3072 pixels must show red and blue swapped, and fewer than
            // 614 may match the plain conversion.
            EXPECT_GT(exchanged, 64 * 48 * 8 / 10);
            EXPECT_LT(agree, 64 * 48 * 2 / 10);
        } else {
            // Without a profile, the same 2457 pixels must match the plain conversion.
            EXPECT_GT(agree, 64 * 48 * 8 / 10);
        }
    }
}

// The same TIFF converts to the same bytes at every run, also across a tick of the
// clock: a picture converted again after a restart is one the album service holds.
TEST_F(GrindelFiles, TheSameTiffConvertsToTheSameBytesEveryTime)
{
    Tags plain;
    plain.make = "Vorel";
    plain.dateTime = "2024:05:06 07:08:09";
    Tags profiled = plain;
    profiled.icc = exchangedCmykProfile();
    const struct {
        TiffSpec spec;
        const Tags* tags;
    } cases[] = {
        {{"rgb", 3, 8, PHOTOMETRIC_RGB, kGrindelTiff8, 32}, &plain},
        {{"grey16", 1, 16, PHOTOMETRIC_MINISBLACK, kGrindelTiff16, 3}, &plain},
        {{"palette", 1, 8, PHOTOMETRIC_PALETTE, kGrindelTiffOther, 32}, &plain},
        {{"cmyk", 4, 8, PHOTOMETRIC_SEPARATED, kGrindelTiffOther, 32}, &plain},
        {{"cmyk-profiled", 4, 8, PHOTOMETRIC_SEPARATED, kGrindelTiffOther, 32}, &profiled},
    };
    // Each conversion uses its own tag control, image and chain, so nothing carries over between
    // runs apart from the TIFF files.
    auto convert = [this](const fs::path& in, const fs::path& out) {
        IVeltraTagControl* control = nullptr;
        EXPECT_FALSE(VeltraErrorPtr(IVeltraTagControl::CreateTagControl(&control)));
        ImageHolder holder;
        IVeltraImage* image = newImage(holder);
        EXPECT_TRUE(loadInto(in, image, control).loaded);
        IVeltraChain* chain = nullptr;
        EXPECT_FALSE(VeltraErrorPtr(mgr_.m->CreateChain(&chain)));
        EXPECT_FALSE(VeltraErrorPtr(chain->SetSource(image, 0)));
        EXPECT_TRUE(saveFrom(chain, out, control));
        chain->Release();
        control->Release();
        std::ifstream f(out, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    };
    std::vector<std::string> first;
    for (const auto& c : cases) {
        const fs::path in = dir_ / (std::string(c.spec.what) + ".tif");
        writeTiff(in, 48, 32, c.spec, *c.tags);
        first.push_back(convert(in, dir_ / (std::string(c.spec.what) + "-1.jpg")));
    }
    // a time stamp of the conversion would differ from here on
    const std::time_t started = std::time(nullptr);
    while (std::time(nullptr) == started) usleep(20000);
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].spec.what);
        const fs::path in = dir_ / (std::string(cases[i].spec.what) + ".tif");
        const std::string again = convert(in, dir_ / (std::string(cases[i].spec.what) + "-2.jpg"));
        EXPECT_FALSE(again.empty());
        // Byte-for-byte equality, including all metadata and the compressed data.
        EXPECT_TRUE(again == first[i]) << "the second conversion differs";
    }
    // The profiled CMYK case must still carry an RGB profile, so its equality is not that of two
    // files without one.
    EXPECT_EQ(exiftool(dir_ / "cmyk-profiled-2.jpg", "ColorSpaceData"), "RGB");
}

// A TIFF libtiff renders (palette, CMYK) hands over its rows as stored, as the
// direct path does: the orientation tag the JPEG keeps turns them once.
TEST_F(GrindelFiles, RenderedTiffsAreNotTurnedBeforeTheirTagTurnsThem)
{
    const TiffSpec specs[] = {
        {"palette", 1, 8, PHOTOMETRIC_PALETTE, kGrindelTiffOther, 32},
        {"cmyk", 4, 8, PHOTOMETRIC_SEPARATED, kGrindelTiffOther, 32},
        {"rgb", 3, 8, PHOTOMETRIC_RGB, kGrindelTiff8, 32},
    };
    for (const TiffSpec& s : specs) {
        SCOPED_TRACE(s.what);
        std::vector<unsigned char> stored;
        // 1 is the plain orientation, 3 a half turn and 6 a quarter turn; pictures that were
        // turned would differ from the orientation-1 pixels.
        for (const uint16_t orientation : {uint16_t{1}, uint16_t{3}, uint16_t{6}}) {
            Tags tags;
            tags.orientation = orientation;
            const fs::path in = dir_ / "turned.tif";
            const fs::path out = dir_ / "turned.jpg";
            writeTiff(in, 40, 30, s, tags);
            IVeltraTagControl* control = nullptr;
            ASSERT_FALSE(VeltraErrorPtr(IVeltraTagControl::CreateTagControl(&control)));
            ImageHolder holder;
            IVeltraImage* image = newImage(holder);
            ASSERT_TRUE(loadInto(in, image, control).loaded);
            const std::vector<unsigned char> px = pixelsOf(image);
            // The pass at orientation 1 runs first and keeps its pixels as the stored-order
            // reference.
            if (orientation == 1) stored = px;
            // Equal pixels show that the loader handed rows over as stored, without turning them.
            EXPECT_TRUE(px == stored) << "orientation " << orientation;
            IVeltraChain* chain = nullptr;
            ASSERT_FALSE(VeltraErrorPtr(mgr_.m->CreateChain(&chain)));
            ASSERT_FALSE(VeltraErrorPtr(chain->SetSource(image, 0)));
            EXPECT_TRUE(saveFrom(chain, out, control));
            chain->Release();
            control->Release();
            // With "#", exiftool prints the numeric value, which must equal the value written into
            // the TIFF.
            EXPECT_EQ(exiftool(out, "Orientation#"), orientation == 1 ? "1" : std::to_string(orientation));
        }
    }
}

}  // namespace

// The loader reads a TIFF's rows, it never maps the file: a mapped file's pages stay
// resident while the picture is read, a second copy of it beside the image's tiles.
TEST_F(GrindelFiles, ATiffIsReadWithoutMappingTheFile)
{
    const fs::path path = dir_ / "mapped-or-not.tif";
    writeTiff(path, 320, 200, TiffSpec{"rgb 16", 3, 16, PHOTOMETRIC_RGB, kGrindelTiff16, 33});
    ImageHolder holder;
    IVeltraImage* image = newImage(holder);
    IVeltraFileStream* stream = nullptr;
    IVeltraLoad* load = nullptr;
    ASSERT_FALSE(VeltraErrorPtr(IVeltraFileStream::CreateFileStream(&stream)));
    ASSERT_FALSE(VeltraErrorPtr(IVeltraLoad::CreateLoad(&load)));
    ASSERT_FALSE(VeltraErrorPtr(stream->Open(fileOf(path))));
    // a band of a few rows, so the file is still being read when the maps are looked at
    ASSERT_FALSE(VeltraErrorPtr(load->Open(stream, nullptr, 320 * 6 * 8, 0)));
    ASSERT_FALSE(VeltraErrorPtr(load->SetDestination(image)));
    // One step only, so the load is still reading the file when the mappings are inspected.
    ASSERT_FALSE(VeltraErrorPtr(load->GetProgressInterface()->Step()));
    std::ifstream maps("/proc/self/maps");
    std::string all((std::istreambuf_iterator<char>(maps)), std::istreambuf_iterator<char>());
    // On Linux, /proc/self/maps lists each file mapped into the process by its path, so the file's
    // name must not appear there.
    EXPECT_EQ(all.find(path.filename().string()), std::string::npos);
    EXPECT_FALSE(VeltraErrorPtr(load->Close()));
    load->Release();
    stream->Release();
}
