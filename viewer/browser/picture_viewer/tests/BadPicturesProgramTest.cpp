// The real viewer, installed in a root of its own and run on a display of its
// own, over a card whose pictures it cannot show: a PNG named like a JPEG, a
// header that claims 60000 x 60000 pixels over a small picture, and a valid
// 20000 x 10000 JPEG. The browser shows the card, the built-in viewer says of
// each that it cannot show it, and why when it knows, and the program goes on.
#include "outside/imagefile/tests/LargeJpeg.h"
#include "platform/testing/CardProgramTest.h"

#include <gtest/gtest.h>

#include <QImage>

#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace plat::testing;

namespace {

constexpr const char* kCannotShow = "This picture cannot be shown.";
constexpr const char* kTooLarge = "This picture is too large to be shown.";

// The card holds the test's own pictures, and the clicks aim at the thumbnail
// cells of the browser's first layout.
class BadPicturesProgram : public CardProgramTest {
protected:
    BadPicturesProgram() : CardProgramTest(CardOptions{.photographs = 0, .picturesAlone = false}) {}

    void SetUp() override {
        CardProgramTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        const fs::path folder = PictureFolder();
        ASSERT_TRUE(jqfltest::writeHalvesJpeg((folder / "VORL0001.JPG").string(), 1200, 800));
        ASSERT_TRUE(QImage(120, 80, QImage::Format_RGB32).save(QString::fromStdString((folder / "VORL0002.JPG").string()),
                                                              "PNG"));
        ASSERT_TRUE(jqfltest::writeHalvesJpeg((folder / "VORL0003.JPG").string(), 64, 64));
        ASSERT_TRUE(jqfltest::claimSize((folder / "VORL0003.JPG").string(), 60000, 60000));
        ASSERT_TRUE(jqfltest::writeHalvesJpeg((folder / "VORL0004.JPG").string(), 20000, 10000));
        ASSERT_TRUE(InsertCard());
    }

    // Answers the box just logged with Return. The box takes the focus; its
    // caption is empty, so its window has the program's name.
    void AnswerBox() {
        auto activeBox = [&] {
            std::string id = display_.xdotool({"getactivewindow"});
            id = id.substr(0, id.find_first_of("\r\n"));
            return !id.empty() && display_.windowTitle(id) == "Lumora" ? id : std::string();
        };
        std::string box;
        ASSERT_TRUE(waitUntil([&] { return !(box = activeBox()).empty(); }, 30000)) << "no box has the focus";
        display_.key(box, "Return");
        ASSERT_TRUE(waitUntil([&] { return activeBox() != box; }, 30000)) << "the box stayed";
    }
};

TEST_F(BadPicturesProgram, TheViewerSaysItCannotShowThemAndTheProgramGoesOn) {
    auto lumora = StartBrowser();
    const std::string browser = browser_;
    ASSERT_FALSE(browser.empty()) << lumora->output();

    // Focus to the pictures, the first one selected; Enter opens it once the
    // thumbnails of the whole card are read (the browser is busy until then).
    display_.key(browser, "Tab");
    display_.key(browser, "Right");
    std::string viewer;
    ASSERT_TRUE(waitUntil([&] {
        if (!lumora->running()) return true;
        display_.key(browser, "Return");
        viewer = display_.waitForWindow("VORL0001", 3000);
        return !viewer.empty();
    }, 180000)) << lumora->output();
    ASSERT_TRUE(lumora->running()) << "reading the card's thumbnails ended the program: " << lumora->output();
    EXPECT_EQ(0u, readLines(boxes_).size()) << "a box came while the thumbnails were read";
    // The viewer comes to the front once its open dialog is gone; only then is
    // the browser brought back for the clicks, or the viewer would cover them.
    ASSERT_TRUE(display_.waitForNoWindow("^Opening pictures$", 30000));
    EXPECT_TRUE(waitUntil([&] {
        const std::string active = display_.xdotool({"getactivewindow"});
        return active.substr(0, active.find_first_of("\r\n")) == viewer;
    }, 30000)) << "the opened viewer did not come to the front";

    // The other three, each by a double click on its thumbnail: 96-pixel cells
    // of the browser's first layout, three to a row. A file that is no picture
    // the library reads cannot be shown; a picture larger than the viewer holds
    // (or one whose header claims so) is too large.
    const struct {
        int x, y;
        const char* text;
    } cells[] = {{406, 157, kCannotShow}, {523, 157, kTooLarge}, {289, 287, kTooLarge}};
    for (size_t i = 1; i <= 3; ++i) {
        SCOPED_TRACE("picture " + std::to_string(i + 1));
        display_.xdotool({"windowactivate", "--sync", browser});
        display_.xdotool({"windowraise", browser});
        display_.xdotool({"mousemove", "--window", browser, std::to_string(cells[i - 1].x),
                          std::to_string(cells[i - 1].y), "click", "--repeat", "2", "--delay", "60", "1"});
        ASSERT_TRUE(waitUntil([&] { return readLines(boxes_).size() == i || !lumora->running(); }, 120000))
            << lumora->output();
        ASSERT_TRUE(lumora->running()) << lumora->output();
        EXPECT_NE(std::string::npos, readLines(boxes_)[i - 1].find(cells[i - 1].text)) << readLines(boxes_)[i - 1];
        AnswerBox();
        // the open job's dialog is gone with its job
        ASSERT_TRUE(display_.waitForNoWindow("^Opening pictures$", 30000));
    }
    EXPECT_EQ(3u, readLines(boxes_).size()) << "another box than the three said something";
    EXPECT_EQ(0u, size_t(BoxesSaying("memory")));
    // still the same program, with its browser and the picture it could show
    EXPECT_FALSE(waitUntil([&] { return !lumora->running(); }, 2000));
    EXPECT_FALSE(display_.findWindows("^Lumora 4 Browser$").empty());
    EXPECT_FALSE(display_.findWindows("VORL0001").empty());
}

}  // namespace
