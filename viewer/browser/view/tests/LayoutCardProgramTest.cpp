// The browser over a card of real photographs beside one picture of each TIFF
// layout the image-file library's tests know (bilevel in every compression,
// fill and byte order, grey of 2 to 16 bits, palette, RGB of 8 and 16 bits,
// planar, tiled, big-endian, alpha, CMYK, Lab, JPEG in TIFF, floating point,
// several pages): reading some of their thumbnails used to write past the
// library's caller's buffer, and the viewer aborted while it showed the card.
// The real Lumora, installed into a root of its own, on a display of the
// test's own, reads every thumbnail; each cell then shows its picture (or, for
// a layout the library refuses, the file type's icon), and the program is
// still there and answers.
#include "viewer/browser/view/ThumbGrid.h"

#include "platform/testing/CardProgramTest.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <QRect>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace plat::testing;

namespace {

// The pane's fill, with and without the keys, and its thumbnails' size (the
// smallest, so that every cell of the card is in sight at once).
const QColor kPaneFocused(233, 227, 240);
const QColor kPaneUnfocused(227, 230, 240);
constexpr int kThumb = 64;
// How far down the pane's content a pane that was not scrolled shows it.
constexpr int kPaneScroll = 15;
// The file type's icon is at most this big; a thumbnail of a 4:3 picture fills the cell's width.
constexpr int kIconSide = 34;

bool IsPane(QRgb p)
{
    return p == kPaneFocused.rgb() || p == kPaneUnfocused.rgb();
}

bool Near(QRgb a, QRgb b)
{
    return std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) + std::abs(qBlue(a) - qBlue(b)) <= 24;
}

// Where the pane is in a shot of the browser window: the box around its fill.
QRect PaneIn(const QImage& shot)
{
    QRect pane;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x)
            if (IsPane(shot.pixel(x, y)))
                pane |= QRect(x, y, 1, 1);
    return pane;
}

// What a cell's square shows: the box of what was drawn over its fill (the
// fill is what its top-left corner shows, where no thumbnail or icon reaches).
QRect DrawnIn(const QImage& shot, const QRect& square)
{
    const QRgb fill = shot.pixel(square.left() + 1, square.top() + 1);
    QRect drawn;
    for (int y = square.top(); y <= square.bottom(); ++y)
        for (int x = square.left(); x <= square.right(); ++x)
            if (!Near(shot.pixel(x, y), fill))
                drawn |= QRect(x, y, 1, 1);
    return drawn;
}

// The thumbnail's square of the cell of an item, in a shot in which the pane is at `pane`.
QRect ThumbSquare(const QRect& pane, size_t index)
{
    const GridCell cell = CellForIndex(int32_t(index), pane.width(), kThumb);
    return QRect(pane.left() + cell.left + 3, pane.top() + cell.top - kPaneScroll + 3, kThumb, kThumb);
}

class LayoutCardProgramTest : public CardProgramTest {
protected:
    LayoutCardProgramTest() : CardProgramTest(CardOptions{.photographs = 4, .picturesAlone = true}) {}

    void SetUp() override
    {
        CardProgramTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        const fs::path layouts = root_.path() / "layouts";
        int status = -1;
        runToEnd({"/bin/bash", (sourceDir() / "outside/imagefile/tests/make-layout-pictures").string(), layouts.string()},
                 {}, 4 * kBound, &status);
        ASSERT_EQ(0, status) << "the layout pictures could not be made";
        for (const auto& e : fs::directory_iterator(PictureFolder()))
            names_.push_back(e.path().filename().string());
        std::sort(names_.begin(), names_.end());
        photographs_ = names_.size();
        std::vector<fs::path> tiffs;
        for (const auto& e : fs::directory_iterator(layouts))
            if (e.path().extension() == ".tif")
                tiffs.push_back(e.path());
        std::sort(tiffs.begin(), tiffs.end());
        ASSERT_GE(tiffs.size(), 10u) << "too few layouts to test";
        for (const fs::path& tiff : tiffs) {
            char name[32];
            std::snprintf(name, sizeof name, "VORL%04zu.TIF", names_.size() + 1);
            fs::copy_file(tiff, PictureFolder() / name);
            names_.push_back(name);
            layoutOf_.push_back(tiff.filename().string());
        }
        ASSERT_TRUE(Tool("vreg", {"set", "HKCU\\Software\\VOREL\\Lumora\\PrevViewInfo", "ThumbSize", "dword",
                                  std::to_string(kThumb)}));
        ASSERT_TRUE(InsertCard());
    }

    // The browser window as the screen shows it now.
    QImage Shot() const
    {
        const fs::path file = root_.path() / "browser.png";
        int status = -1;
        runToEnd({"/usr/bin/import", "-window", browser_, "png:" + file.string()}, {{"DISPLAY", display_.name()}}, kBound,
                 &status);
        return status == 0 ? QImage(QString::fromStdString(file.string())).convertToFormat(QImage::Format_RGB32)
                           : QImage();
    }
    // A shot taken once the browser holds still: two a moment apart that agree.
    QImage SteadyShot() const
    {
        QImage shot;
        waitUntil([&] {
            const QImage first = Shot();
            display_.xdotool({"sleep", "0.5"});
            shot = Shot();
            return !shot.isNull() && shot == first;
        }, kBound, 0);
        return shot;
    }
    std::string What(size_t index) const
    {
        return names_[index] + (index < photographs_ ? " (a photograph)" : " (" + layoutOf_[index - photographs_] + ")");
    }

    std::vector<std::string> names_;      // the card's pictures, in the browser's order
    size_t photographs_ = 0;              // the first ones are photographs
    std::vector<std::string> layoutOf_;   // the layout of each picture after them
};

TEST_F(LayoutCardProgramTest, EveryThumbnailIsShownAndTheProgramGoesOn)
{
    auto lumora = StartBrowser();
    ASSERT_FALSE(browser_.empty()) << lumora->output();
    // Room for every cell of the card, without scrolling.
    display_.xdotool({"windowmove", "--sync", browser_, "0", "0"});
    display_.xdotool({"windowsize", "--sync", browser_, "1270", "1000"});

    // The first picture selected once the card's list is in the pane (its cell
    // shows at least the file type's icon then); Enter opens it once the
    // thumbnails of the whole card are read (the browser is busy until then).
    ASSERT_TRUE(waitUntil([&] {
        const QImage shot = Shot();
        const QRect pane = PaneIn(shot);
        return !lumora->running() || (!pane.isEmpty() && !DrawnIn(shot, ThumbSquare(pane, 0)).isEmpty());
    }, 3 * kBound, 500)) << "the card's pictures did not come into the pane";
    display_.key(browser_, "Right");
    std::string viewer;
    ASSERT_TRUE(waitUntil([&] {
        if (!lumora->running())
            return true;
        display_.key(browser_, "Return");
        viewer = display_.waitForWindow("VORL000", 3000);
        return !viewer.empty();
    }, 3 * kBound)) << lumora->output();
    ASSERT_TRUE(lumora->running()) << "reading the card's thumbnails ended the program: " << lumora->output();
    ASSERT_TRUE(display_.waitForNoWindow("^Opening pictures$", kBound));
    EXPECT_TRUE(Boxes().empty()) << "a box came while the thumbnails were read: " << Boxes().front();

    // The browser in front again, every cell in sight.
    display_.xdotool({"windowactivate", "--sync", browser_});
    display_.xdotool({"windowraise", browser_});
    ASSERT_TRUE(waitUntil([&] {
        const std::string active = display_.xdotool({"getactivewindow"});
        return active.substr(0, active.find_first_of("\r\n")) == browser_;
    }, kBound)) << "the browser did not come to the front";
    const QImage shot = SteadyShot();
    ASSERT_FALSE(shot.isNull());
    const QRect pane = PaneIn(shot);
    ASSERT_FALSE(pane.isEmpty()) << "no thumbnail pane on the screen";
    const GridCell last = CellForIndex(int32_t(names_.size()) - 1, pane.width(), kThumb);
    ASSERT_LE(last.top - kPaneScroll + kThumb + 6, pane.height()) << "the pane is too small to show every cell at once";

    // Each cell: the photographs' thumbnails, and for each layout its thumbnail or the file type's icon.
    int refused = 0;
    for (size_t i = 0; i < names_.size(); ++i) {
        const QRect drawn = DrawnIn(shot, ThumbSquare(pane, i));
        const bool thumbnail = drawn.width() > kIconSide || drawn.height() > kIconSide;
        EXPECT_FALSE(drawn.isEmpty()) << What(i) << ": its cell shows nothing";
        if (i < photographs_)
            EXPECT_TRUE(thumbnail) << What(i) << ": no thumbnail";
        else if (!drawn.isEmpty() && !thumbnail)
            ++refused;
    }
    RecordProperty("layouts_refused", refused);

    // Still the same program, and it answers: the picture it opened closes
    // with the window manager's alt+F4 (sent again while it stays: a key sent
    // while the focus is handed over can be lost on a loaded machine).
    EXPECT_TRUE(lumora->running()) << lumora->output();
    EXPECT_TRUE(waitUntil([&] {
        display_.key(viewer, "alt+F4");
        return display_.findWindows("VORL000").empty() || !lumora->running();
    }, kBound, 2000)) << "the opened picture did not close";
    EXPECT_TRUE(lumora->running()) << lumora->output();
    EXPECT_FALSE(display_.findWindows("^Lumora 4 Browser$").empty());
}

}  // namespace
