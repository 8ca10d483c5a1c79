// The installed viewer's picture jobs as a user meets them, on a display of the
// test's own, over a card holding one picture for each EXIF orientation 1-8:
//  - the browser writes them on an index sheet (the file the program itself
//    makes from the pictures it turned), and each thumbnail on the sheet must
//    look as ImageMagick's -auto-orient shows that picture, the mirrored
//    orientations too;
//  - a folder whose removal stops at a picture that cannot be deleted is told
//    as not deleted completely, not as a folder that could not be found.
#include "viewer/browser/IndexSheet.h"

#include "platform/testing/CardProgramTest.h"

#include <QImage>

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace plat::testing;

namespace {

constexpr int kOrientations = 8;

// A program on the PATH, as execve wants it: its full path (empty when missing).
std::string OnPath(const std::string& name)
{
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path ? path : "/usr/local/bin:/usr/bin:/bin");
    for (std::string dir; std::getline(dirs, dir, ':');)
        if (!dir.empty() && ::access((fs::path(dir) / name).c_str(), X_OK) == 0)
            return (fs::path(dir) / name).string();
    return {};
}

// The non-white box inside a sheet's cell: the thumbnail the program drew there.
QRect DrawnBox(const QImage& sheet, QRect cell)
{
    QRect box;
    cell &= sheet.rect();
    for (int y = cell.top(); y <= cell.bottom(); ++y)
        for (int x = cell.left(); x <= cell.right(); ++x) {
            const QRgb p = sheet.pixel(x, y);
            if (qRed(p) < 200 || qGreen(p) < 200 || qBlue(p) < 200)
                box |= QRect(x, y, 1, 1);
        }
    return box;
}

// The mean difference per channel between the sheet's box and the reference,
// leaving out a two-pixel rim (the edges of a scaled picture are soft).
double MeanDifference(const QImage& sheet, const QRect& box, const QImage& reference)
{
    double total = 0;
    long count = 0;
    for (int y = 2; y < box.height() - 2; ++y)
        for (int x = 2; x < box.width() - 2; ++x) {
            const QRgb a = sheet.pixel(box.left() + x, box.top() + y), b = reference.pixel(x, y);
            total += std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) + std::abs(qBlue(a) - qBlue(b));
            count += 3;
        }
    return count ? total / double(count) : 255.0;
}

// The card holds the test's own pictures, and the keys steer the browser's
// first layout (the folder tree beside the pane).
class PictureJobsProgramTest : public CardProgramTest {
protected:
    PictureJobsProgramTest() : CardProgramTest(CardOptions{.photographs = 0, .picturesAlone = false}) {}

    void SetUp() override
    {
        convert_ = OnPath("convert");
        exiftool_ = OnPath("exiftool");
        if (convert_.empty() || exiftool_.empty())
            GTEST_SKIP() << "ImageMagick's convert and exiftool are needed";
        CardProgramTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        pictures_ = root_.path() / "pictures";
        fs::create_directories(pictures_);
        const fs::path folder = PictureFolder();
        // Four coloured quarters, wider than high, tell all eight looks apart.
        const fs::path stored = pictures_ / "stored.jpg";
        ASSERT_TRUE(RunTool({convert_, "-size", "240x160", "xc:white", "-fill", "rgb(220,0,0)", "-draw",
                         "rectangle 0,0 119,79", "-fill", "rgb(0,200,0)", "-draw", "rectangle 120,0 239,79",
                         "-fill", "rgb(0,0,220)", "-draw", "rectangle 0,80 119,159", "-fill",
                         "rgb(230,230,0)", "-draw", "rectangle 120,80 239,159", "-quality", "95",
                         stored.string()}));
        for (int tag = 1; tag <= kOrientations; ++tag) {
            const fs::path picture = folder / Name(tag);
            fs::copy_file(stored, picture);
            ASSERT_TRUE(RunTool({exiftool_, "-q", "-overwrite_original", "-Orientation#=" + std::to_string(tag),
                             picture.string()}));
            ASSERT_TRUE(RunTool({convert_, picture.string(), "-auto-orient", Upright(tag).string()}));
        }
        ASSERT_TRUE(InsertCard());
    }

    void TearDown() override
    {
        CardProgramTest::TearDown();
        if (!stuck_.empty())
            RunTool({OnPath("chattr"), "-i", stuck_.string()});
    }

    static bool RunTool(std::vector<std::string> args)
    {
        int status = -1;
        runToEnd(args, {}, kBound, &status);
        return status == 0;
    }

    // The first box line that holds text, once it is logged.
    bool WaitForBox(const std::string& text, int boundMs) const
    {
        return waitUntil([&] { return BoxesSaying(text) > 0; }, boundMs);
    }

    static std::string Name(int tag)
    {
        char name[32];
        std::snprintf(name, sizeof name, "VORL%04d.JPG", tag);
        return name;
    }
    fs::path Upright(int tag) const { return pictures_ / ("upright" + std::to_string(tag) + ".png"); }

    std::string convert_, exiftool_;
    fs::path pictures_;
    fs::path stuck_;   // made undeletable by the test
};

TEST_F(PictureJobsProgramTest, EachOrientationIsOnTheIndexSheetAsImageMagickShowsIt)
{
    auto lumora = StartBrowser();
    const std::string browser = browser_;
    ASSERT_FALSE(browser.empty()) << lumora->output();

    // Every picture selected once the thumbnails are read, then File, Index sheets.
    const fs::path sheets = root_.path() / "sheets";
    fs::create_directories(sheets);
    display_.key(browser, "Tab");
    display_.key(browser, "Right");
    const std::string chooser = OpenFromFileMenu("h", "[Ii]ndex sheets");
    ASSERT_FALSE(chooser.empty()) << lumora->output();
    display_.type(chooser, sheets.string());
    display_.key(chooser, "Return");
    const fs::path sheetFile = sheets / "Sheet1.JPG";
    // The sheet is written under a temporary name and renamed when whole.
    ASSERT_TRUE(waitUntil([&] { return fs::exists(sheetFile); }, 120000)) << lumora->output();
    EXPECT_FALSE(fs::exists(sheets / "Sheet2.JPG"));
    EXPECT_TRUE(readLines(boxes_).empty()) << readLines(boxes_).front();

    QImage sheet(QString::fromStdString(sheetFile.string()));
    ASSERT_FALSE(sheet.isNull());
    sheet = sheet.convertToFormat(QImage::Format_RGB32);
    // The cells in filling order on the A4 sheet, the pictures in name order.
    const SheetLayout layout;
    const int across = (layout.pageWidth - layout.marginX - kSheetCell) / kSheetStepAcross + 1;
    for (int tag = 1; tag <= kOrientations; ++tag) {
        SCOPED_TRACE(testing::Message() << "orientation " << tag);
        const int cell = tag - 1;
        const QRect square(layout.marginX + (cell % across) * kSheetStepAcross,
                           layout.marginY + (cell / across) * kSheetStepDown, kSheetCell, kSheetCell);
        const QRect box = DrawnBox(sheet, square);
        ASSERT_FALSE(box.isEmpty());
        QImage upright(QString::fromStdString(Upright(tag).string()));
        ASSERT_FALSE(upright.isNull());
        // Turned pictures stand: the box has the upright picture's shape.
        EXPECT_EQ(box.width() > box.height(), upright.width() > upright.height())
            << box.width() << "x" << box.height();
        // Scaling and the sheet's JPEG stay far below 20; any other of the
        // eight looks puts other colours in half the box or more.
        for (int other = 1; other <= kOrientations; ++other) {
            QImage look(QString::fromStdString(Upright(other).string()));
            ASSERT_FALSE(look.isNull());
            const bool sameShape = (look.width() > look.height()) == (upright.width() > upright.height());
            look = look.scaled(box.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                       .convertToFormat(QImage::Format_RGB32);
            const double difference = MeanDifference(sheet, box, look);
            if (other == tag) {
                EXPECT_LT(difference, 20.0);
            } else if (sameShape) {
                EXPECT_GT(difference, 60.0) << "as orientation " << other;
            }
        }
    }
    EXPECT_TRUE(lumora->running());
}

// One picture of the folder cannot be deleted (immutable): the removal deletes
// the others and stops there. The box says the folder could not be deleted
// completely; the folder and that picture are still on the card.
TEST_F(PictureJobsProgramTest, AFolderRemovalThatStopsPartWayIsToldAsNotComplete)
{
    const std::string chattr = OnPath("chattr");
    const fs::path folder = PictureFolder();
    if (chattr.empty() || !RunTool({chattr, "+i", (folder / Name(3)).string()}))
        GTEST_SKIP() << "no immutable files here (chattr)";
    stuck_ = folder / Name(3);
    auto lumora = StartBrowser();
    ASSERT_FALSE(browser_.empty()) << lumora->output();

    // The folder marked in the tree, then Delete, then OK in the question. Under
    // load any key may come too early for the program, so every round goes on
    // from where the program is:
    //  - the answer is there: done;
    //  - a box of the viewer's is up (the question, not answered yet, or
    //    answered with a key that came too early): the focus starts on Cancel
    //    (the safe answer to a delete) and moves to the other of the two
    //    buttons; should a stray key have moved it first, the question ends as
    //    cancelled, nothing is deleted, and it is asked again;
    //  - else Delete. The browser takes it only once it has read the folder;
    //    marking the folder again would read it again, so it is marked again
    //    only every other time Delete was not taken (a mark that came before
    //    the tree could take it).
    const std::string question = "Delete it with all its pictures?";
    const std::string answer = "could not be deleted completely";
    const auto asked = [&] {
        size_t n = 0;
        for (const std::string& line : readLines(boxes_))
            n += line.find(question) != std::string::npos;
        return n;
    };
    // The boxes are the viewer's windows with its bare name as their title (the
    // job's progress dialog has a title of its own); only mapped windows count.
    const auto openBox = [&] {
        for (const std::string& id : display_.windowsOfProcess(lumora->pid()))
            if (id != browser_ && display_.windowTitle(id) == "Lumora")
                return id;
        return std::string();
    };
    int notTaken = 0;
    ASSERT_TRUE(waitUntil([&] {
        if (BoxesSaying(answer) > 0)
            return true;
        std::string box = openBox();
        if (box.empty()) {
            const size_t before = asked();
            if (notTaken % 2 == 0) {
                display_.key(browser_, "Home");
                display_.key(browser_, "Down");
            }
            display_.key(browser_, "Delete");
            if (!waitUntil([&] { return asked() > before; }, 15000)) {
                ++notTaken;
                return false;
            }
            if (!waitUntil([&] { return !(box = openBox()).empty(); }, 30000))
                return false;
        }
        display_.key(box, "Tab");
        display_.key(box, "space");
        return WaitForBox(answer, 30000);
    }, 240000)) << lumora->output() << "\nboxes:\n" << [&] {
        std::string all;
        for (const std::string& line : readLines(boxes_)) all += line + "\n";
        return all;
    }();
    for (const std::string& line : readLines(boxes_))
        EXPECT_EQ(line.find("could not be found"), std::string::npos) << line;
    EXPECT_TRUE(fs::exists(stuck_));
    EXPECT_TRUE(lumora->running());
    // The failure box comes after the progress dialog has gone: it belongs to
    // the browser, so the window manager keeps it over the browser.
    std::string failure;
    ASSERT_TRUE(waitUntil([&] { return !(failure = openBox()).empty(); }, kBound)) << lumora->output();
    std::string transient;
    EXPECT_EQ(display_.ownerOf(failure, &transient), browser_) << "the box does not belong to the browser: " << transient;
}

}  // namespace
