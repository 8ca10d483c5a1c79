// Every picture layout a desktop meets, read through the library's entry point
// as the viewer drives it: the info, a corner and the whole picture into a
// buffer of exactly the size the info asks, the picture fitted into a box, its
// sub-image, the picture turned, and the turned picture saved. Each is shown
// as ImageMagick (or, where it is the reference, libtiff) reads the file, or
// refused as a picture the library does not read; never as damaged, and never
// past the caller's buffer (the sanitizer build fails on that).
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <tuple>
#include <string>
#include <vector>

#include "outside/imagefile/JqFileLib.h"
#include "outside/imagefile/tests/LayoutPictures.h"
#include "outside/imagefile/tests/LibrarySession.h"

using layouttest::Pixels;

namespace {

enum class Oracle { Magick, Libtiff };

struct Layout {
    const char* file;
    int model;  // what the info reports
    int depth;
    bool shown;      // false: refused as unsupported
    int tolerance;   // largest difference from the reference reading
    Oracle oracle = Oracle::Magick;
};

constexpr int kGrey = JQFL_MODEL_GREY, kRgb = JQFL_MODEL_RGB, kCmyk = JQFL_MODEL_CMYK;

// Bilevel in every compression, bit order, byte order and photometric
// interpretation: shown as grey.
const std::vector<std::string>& bilevelFiles() {
    static const std::vector<std::string> names = [] {
        std::vector<std::string> n;
        for (const char* photometric : {"minisblack", "miniswhite"})
            for (const char* compression : {"none", "lzw", "g3", "g4"})
                for (const char* fill : {"msb2lsb", "lsb2msb"})
                    for (const char* order : {"be", "le"})
                        n.push_back(std::string("bilevel-") + compression + "-" + fill + "-" + order + "-" +
                                    photometric + ".tif");
        return n;
    }();
    return names;
}

std::vector<Layout> table() {
    std::vector<Layout> t;
    for (const std::string& name : bilevelFiles()) t.push_back({name.c_str(), kGrey, 1, true, 0});
    const Layout rest[] = {
        {"grey-2bit.tif", kGrey, 1, true, 1},
        {"grey-4bit.tif", kGrey, 1, true, 1},
        {"grey-8bit.tif", kGrey, 1, true, 0},
        {"grey-16bit.tif", kGrey, 2, true, 1},
        {"grey-16bit-be.tif", kGrey, 2, true, 1},
        {"grey-8bit-tiled.tif", kGrey, 1, true, 0},
        {"grey-alpha.tif", kGrey, 1, true, 0},
        {"grey-float32.tif", kGrey, 1, false, 0},
        {"palette-1bit.tif", kRgb, 1, true, 1},
        {"palette-2bit.tif", kRgb, 1, true, 1},
        {"palette-4bit.tif", kRgb, 1, true, 1},
        {"palette-8bit.tif", kRgb, 1, true, 1},
        {"rgb-8bit.tif", kRgb, 1, true, 0},
        {"rgb-16bit.tif", kRgb, 2, true, 1},
        {"rgb-8bit-be.tif", kRgb, 1, true, 0},
        {"rgb-16bit-be.tif", kRgb, 2, true, 1},
        {"rgb-8bit-planar.tif", kRgb, 1, true, 0},
        {"rgb-16bit-planar.tif", kRgb, 1, true, 1},
        {"rgb-8bit-tiled.tif", kRgb, 1, true, 0},
        {"rgb-8bit-tiled-planar.tif", kRgb, 1, true, 0},
        {"rgb-8bit-strips.tif", kRgb, 1, true, 0},
        {"rgb-8bit-lzw.tif", kRgb, 1, true, 0},
        {"rgb-8bit-dirfirst.tif", kRgb, 1, true, 0},
        {"rgb-8bit-dirlast.tif", kRgb, 1, true, 0},
        {"rgb-alpha.tif", kRgb, 1, true, 0},
        // associated alpha: the stored (premultiplied) colours, as libtiff renders them
        {"rgb-alpha-assoc.tif", kRgb, 1, true, 0, Oracle::Libtiff},
        {"rgb-float32.tif", kRgb, 1, false, 0},
        {"cmyk.tif", kCmyk, 1, false, 0},
        // libtiff's own Lab to RGB conversion
        {"lab.tif", kRgb, 1, true, 1, Oracle::Libtiff},
        {"ycbcr-jpeg.tif", kRgb, 1, true, 2},
        {"rgb-jpeg.tif", kRgb, 1, true, 2},
        {"pages.tif", kRgb, 1, true, 0},
    };
    t.insert(t.end(), std::begin(rest), std::end(rest));
    return t;
}

// The reads, turns and saves the viewer drives on one file.
class Session : public jqfltest::LibrarySession {
public:
    int32_t info(JqflImageInfoBlock& b, uint32_t command = JQFL_GET_IMAGE_INFO) {
        b = JqflImageInfoBlock{};
        b.size = sizeof b;
        b.fileId = id_;
        return Jqfl_Entry(command, &b);
    }
    int32_t setInfo(const JqflImageInfoBlock& asked, uint32_t command = JQFL_SET_IMAGE_INFO) {
        JqflImageInfoBlock b = asked;
        b.fileId = id_;
        return Jqfl_Entry(command, &b);
    }
    int32_t thumbnailsAllowed() {
        const JqflOptionEntry e{sizeof e, {JQFL_OPTION_SUB_IMAGE_SOURCE, 1, 0}};
        JqflOptionsBlock b{sizeof b, id_, 1, &e};
        return Jqfl_Entry(JQFL_SET_OPTIONS, &b);
    }
    // A rectangle into a buffer of exactly its size in the model and depth of the info.
    int32_t read(const JqflImageInfoBlock& info, int w, int h, std::vector<uint8_t>& px,
                 uint32_t command = JQFL_READ_IMAGE) {
        const int channels = info.colorModel == JQFL_MODEL_GREY ? 1 : 3;
        px.assign(static_cast<size_t>(w) * h * channels * info.depth, 0);
        JqflRectBlock b{sizeof b, id_, 0, 0, 0, w, h, static_cast<uint32_t>(px.size()), px.data()};
        return Jqfl_Entry(command, &b);
    }
    int32_t save(const std::string& path) {
        JqflSaveBlock b{sizeof b, id_, 1, JQFL_TYPE_TIFF, 3, path.c_str(), 0, nullptr, nullptr};
        return Jqfl_Entry(JQFL_SAVE_FILE, &b);
    }

};

class LayoutTable : public ::testing::Test {
protected:
    static void SetUpTestSuite() { folder_ = new layouttest::LayoutFolder; }
    static void TearDownTestSuite() {
        delete folder_;
        folder_ = nullptr;
    }
    void SetUp() override { ASSERT_TRUE(folder_->made()) << folder_->error(); }

    static std::string path(const Layout& l) { return folder_->path(l.file); }
    // Read once per file, model and reader: every road is held against the same reading.
    static const Pixels& reading(const Layout& l, int channels, Oracle oracle) {
        static std::map<std::tuple<std::string, int, Oracle>, Pixels> readings;
        const auto key = std::make_tuple(std::string(l.file), channels, oracle);
        auto it = readings.find(key);
        if (it == readings.end()) {
            Pixels p = oracle == Oracle::Libtiff ? layouttest::libtiffRead(path(l), channels)
                                                 : layouttest::magickRead(path(l), channels);
            it = readings.emplace(key, std::move(p)).first;
        }
        return it->second;
    }
    // The reading of the file in the model the library shows it in.
    static const Pixels& reference(const Layout& l) { return reading(l, l.model == kGrey ? 1 : 3, l.oracle); }
    static Pixels delivered(const JqflImageInfoBlock& info, const std::vector<uint8_t>& px) {
        return layouttest::narrowed(px.data(), info.width, info.height, info.colorModel == kGrey ? 1 : 3,
                                    info.depth);
    }

    static layouttest::LayoutFolder* folder_;
};

layouttest::LayoutFolder* LayoutTable::folder_ = nullptr;

// Every file the script makes is in the table, so a layout added there is tested here.
TEST_F(LayoutTable, TableCoversEveryPicture) {
    const std::vector<Layout> t = table();
    size_t files = 0;
    for (const auto& e : std::filesystem::directory_iterator(folder_->dir()))
        if (e.path().extension() == ".tif") {
            ++files;
            const std::string name = e.path().filename().string();
            EXPECT_TRUE(std::any_of(t.begin(), t.end(), [&](const Layout& l) { return name == l.file; })) << name;
        }
    EXPECT_EQ(files, t.size());
}

// The info, then a corner and the whole picture in the model and depth the info
// reported, into buffers of exactly that size.
TEST_F(LayoutTable, WholePictureAsTheInfoSays) {
    for (const Layout& l : table()) {
        SCOPED_TRACE(l.file);
        Session s;
        ASSERT_EQ(s.open(path(l)), JQFL_OK);
        JqflImageInfoBlock info;
        ASSERT_EQ(s.info(info), JQFL_OK);
        EXPECT_EQ(info.width, 64);
        EXPECT_EQ(info.height, 48);
        EXPECT_EQ(info.colorModel, l.model);
        EXPECT_EQ(info.depth, l.depth);
        std::vector<uint8_t> corner, px;
        const int32_t cornerRc = s.read(info, 1, 1, corner);
        const int32_t rc = s.read(info, info.width, info.height, px);
        if (!l.shown) {
            EXPECT_EQ(cornerRc, JQFL_UNSUPPORTED);
            EXPECT_EQ(rc, JQFL_UNSUPPORTED);
            continue;
        }
        ASSERT_EQ(cornerRc, JQFL_OK);
        ASSERT_EQ(rc, JQFL_OK);
        const Pixels want = reference(l);
        EXPECT_TRUE(layouttest::agreeWithin(delivered(info, px), want, l.tolerance));
        EXPECT_TRUE(std::equal(corner.begin(), corner.end(), px.begin()));
    }
}

// A thumbnail: the whole picture fitted into a box (as the browser reads a
// TIFF), and the sub-image, also where it may come from a stored thumbnail.
TEST_F(LayoutTable, BoxReadsAsTheInfoSays) {
    for (const Layout& l : table())
        for (const uint32_t command : {JQFL_SET_IMAGE_INFO, JQFL_SET_SUB_IMAGE_INFO})
            for (const bool stored : {false, true}) {
                SCOPED_TRACE(std::string(l.file) + (command == JQFL_SET_IMAGE_INFO ? " main" : " sub") +
                             (stored ? " stored thumbnail allowed" : ""));
                Session s;
                ASSERT_EQ(s.open(path(l)), JQFL_OK);
                if (stored) {
                    ASSERT_EQ(s.thumbnailsAllowed(), JQFL_OK);
                }
                const JqflImageInfoBlock box{sizeof box, 0, 0, 32, 24, l.depth, l.model, 1};
                ASSERT_EQ(s.setInfo(box, command), JQFL_OK);
                const bool main = command == JQFL_SET_IMAGE_INFO;
                JqflImageInfoBlock info;
                ASSERT_EQ(s.info(info, main ? JQFL_GET_IMAGE_INFO : JQFL_GET_SUB_IMAGE_INFO), JQFL_OK);
                ASSERT_EQ(info.width, 32);
                ASSERT_EQ(info.height, 24);
                std::vector<uint8_t> px;
                const int32_t rc =
                    s.read(info, info.width, info.height, px, main ? JQFL_READ_IMAGE : JQFL_READ_SUB_IMAGE);
                if (!l.shown) {
                    EXPECT_EQ(rc, JQFL_UNSUPPORTED);
                    continue;
                }
                ASSERT_EQ(rc, JQFL_OK);
                // exact halves are area means: 2x2 blocks, rounded once more
                EXPECT_TRUE(layouttest::agreeWithin(delivered(info, px), layouttest::halved(reference(l)),
                                                    l.tolerance + 1));
            }
}

// Turned a quarter clockwise (orientation 8) and read whole.
TEST_F(LayoutTable, TurnedPictureAsTheInfoSays) {
    for (const Layout& l : table()) {
        SCOPED_TRACE(l.file);
        Session s;
        ASSERT_EQ(s.open(path(l)), JQFL_OK);
        const JqflImageInfoBlock turn{sizeof turn, 0, 0, 64, 48, l.depth, l.model, 8};
        ASSERT_EQ(s.setInfo(turn), JQFL_OK);
        JqflImageInfoBlock info;
        ASSERT_EQ(s.info(info), JQFL_OK);
        ASSERT_EQ(info.width, 48);
        ASSERT_EQ(info.height, 64);
        std::vector<uint8_t> px;
        const int32_t rc = s.read(info, info.width, info.height, px);
        if (!l.shown) {
            EXPECT_EQ(rc, JQFL_UNSUPPORTED);
            continue;
        }
        ASSERT_EQ(rc, JQFL_OK);
        EXPECT_TRUE(layouttest::agreeWithin(delivered(info, px), layouttest::turned(reference(l), 1), l.tolerance));
    }
}

// Turned three quarters (orientation 6) and saved as TIFF: the file's own
// samples are turned, so even a layout the library does not show is turned.
TEST_F(LayoutTable, TurnedAndSavedAsTiff) {
    for (const Layout& l : table()) {
        SCOPED_TRACE(l.file);
        Session s;
        ASSERT_EQ(s.open(path(l)), JQFL_OK);
        const JqflImageInfoBlock turn{sizeof turn, 0, 0, 64, 48, l.depth, l.model, 6};
        ASSERT_EQ(s.setInfo(turn), JQFL_OK);
        const std::string saved = folder_->path(std::string("turned-") + l.file);
        ASSERT_EQ(s.save(saved), JQFL_OK);
        const Pixels& before = reading(l, 3, Oracle::Magick);
        const Pixels after = layouttest::magickRead(saved, 3);
        EXPECT_TRUE(layouttest::agreeWithin(after, layouttest::turned(before, 3), l.tolerance));
        std::filesystem::remove(saved);
    }
}

}  // namespace
