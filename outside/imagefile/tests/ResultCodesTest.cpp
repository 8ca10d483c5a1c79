// What the library answers for each kind of picture it cannot give: a file it
// does not read, a damaged one, one too large to hold, kept apart from the
// machine running out of memory, which the viewer takes as fatal. A thumbnail
// of a large picture is decoded scaled, without its whole raster.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "outside/imagefile/JqFileLib.h"
#include "outside/imagefile/tests/LargeJpeg.h"
#include "outside/imagefile/tests/LibrarySession.h"

namespace fs = std::filesystem;

namespace {

class PictureSession : public jqfltest::LibrarySession {
public:
    // A 96 x 48 thumbnail, as the browser's reader asks for one.
    int32_t thumbnail(std::vector<uint8_t>& px) {
        JqflImageInfoBlock set{sizeof set, id_, 0, 96, 48, 1, JQFL_MODEL_RGB, 1};
        if (const int32_t rc = Jqfl_Entry(JQFL_SET_SUB_IMAGE_INFO, &set)) return rc;
        px.assign(96 * 48 * 3, 0);
        JqflRectBlock b{sizeof b, id_, 0, 0, 0, 96, 48, static_cast<uint32_t>(px.size()), px.data()};
        return Jqfl_Entry(JQFL_READ_SUB_IMAGE, &b);
    }
    // The top-left corner of the picture at full size, as the viewer reads it.
    int32_t fullCorner() {
        std::vector<uint8_t> px(16 * 16 * 3);
        JqflRectBlock b{sizeof b, id_, 0, 0, 0, 16, 16, static_cast<uint32_t>(px.size()), px.data()};
        return Jqfl_Entry(JQFL_READ_IMAGE, &b);
    }

};

class LibraryResults : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("jqfl-results-" + std::to_string(::getpid()));
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    std::string path(const std::string& name) const { return (dir_ / name).string(); }
    fs::path dir_;
};

void writeBytes(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

void cutTo(const std::string& path, size_t size) { fs::resize_file(path, size); }

constexpr int32_t kNotOpened = -1;

TEST_F(LibraryResults, EachKindOfPictureItCannotGiveHasItsOwnResult) {
    struct Case {
        const char* what;
        std::function<void(const std::string&)> make;
        int32_t open;
        int32_t thumbnail;   // when it opened
        int32_t full;
    };
    const Case cases[] = {
        {"text named like a picture", [](const std::string& p) { writeBytes(p, "not a picture at all"); },
         JQFL_UNSUPPORTED, kNotOpened, kNotOpened},
        {"PNG named like a picture",
         [](const std::string& p) { writeBytes(p, std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16) + std::string(64, '\7')); },
         JQFL_UNSUPPORTED, kNotOpened, kNotOpened},
        {"header cut short",
         [](const std::string& p) { jqfltest::writeHalvesJpeg(p, 64, 64); cutTo(p, 40); },
         JQFL_CORRUPT, kNotOpened, kNotOpened},
        {"picture data cut short",
         [](const std::string& p) { jqfltest::writeHalvesJpeg(p, 256, 256); cutTo(p, fs::file_size(p) / 2); },
         JQFL_OK, JQFL_CORRUPT, JQFL_CORRUPT},
        {"header claims 60000 x 60000 over a small picture",
         [](const std::string& p) { jqfltest::writeHalvesJpeg(p, 64, 64); jqfltest::claimSize(p, 60000, 60000); },
         JQFL_OK, JQFL_CORRUPT, JQFL_TOO_LARGE},
        // a progressive decode keeps every coefficient: gigabytes for this header
        {"progressive header claims 60000 x 60000",
         [](const std::string& p) { jqfltest::writeHalvesJpeg(p, 64, 64, true); jqfltest::claimSize(p, 60000, 60000); },
         JQFL_OK, JQFL_TOO_LARGE, JQFL_TOO_LARGE},
        {"valid 20000 x 10000 picture", [](const std::string& p) { jqfltest::writeHalvesJpeg(p, 20000, 10000); },
         JQFL_OK, JQFL_OK, JQFL_TOO_LARGE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string file = path("PICT0001.JPG");
        c.make(file);
        PictureSession s;
        ASSERT_EQ(c.open, s.open(file));
        if (c.open != JQFL_OK) continue;
        std::vector<uint8_t> px;
        EXPECT_EQ(c.thumbnail, s.thumbnail(px));
        EXPECT_EQ(c.full, s.fullCorner());
    }
}

TEST_F(LibraryResults, ALargePicturesThumbnailIsItsPictureScaledDown) {
    const std::string file = path("PANO0001.JPG");
    ASSERT_TRUE(jqfltest::writeHalvesJpeg(file, 20000, 10000));
    PictureSession s;
    ASSERT_EQ(JQFL_OK, s.open(file));
    std::vector<uint8_t> px;
    ASSERT_EQ(JQFL_OK, s.thumbnail(px));
    // left half red, right half blue, in every row
    for (int y : {0, 24, 47})
        for (int x : {2, 45, 50, 93}) {
            const uint8_t* p = &px[(static_cast<size_t>(y) * 96 + x) * 3];
            const bool left = x < 48;
            EXPECT_GT(left ? p[0] : p[2], 200) << x << "," << y;
            EXPECT_LT(left ? p[2] : p[0], 60) << x << "," << y;
        }
}

}  // namespace
