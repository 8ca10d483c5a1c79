// The real viewer over a disk that is full where it writes: its registry (the
// settings sheet's OK) and the folder a save goes to. Nothing is left half
// written under a final name, and the user is told.
#include "outside/imagefile/tests/LargeJpeg.h"
#include "platform/fs/Leftovers.h"
#include "platform/registry/Registry.h"
#include "platform/testing/CardProgramTest.h"
#include "viewer/browser/tests/PdfPages.h"

#include <QColor>
#include <QImage>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace plat::testing;

namespace {

// A small tmpfs at a folder, filled up to its last byte (or to a given room) on request.
class SmallDisk {
public:
    explicit SmallDisk(fs::path at) : at_(std::move(at)) {
        fs::create_directories(at_);
        int status = -1;
        runToEnd({"/usr/bin/mount", "-t", "tmpfs", "-o", "size=2m", "tmpfs", at_.string()}, {}, 30000, &status);
        mounted_ = status == 0;
    }
    ~SmallDisk() {
        if (mounted_) runToEnd({"/usr/bin/umount", "-l", at_.string()}, {}, 30000);
    }
    bool mounted() const { return mounted_; }
    void Fill(uintmax_t room = 0) {
        {
            std::ofstream filler(at_ / "filler", std::ios::binary);
            const std::string block(4096, '\0');
            while (filler.write(block.data(), std::streamsize(block.size())) && filler.flush()) {
            }
        }
        const uintmax_t full = fs::file_size(at_ / "filler");
        fs::resize_file(at_ / "filler", full > room ? full - room : 0);
    }
    void Empty() { fs::remove(at_ / "filler"); }

private:
    fs::path at_;
    bool mounted_ = false;
};

// The card holds three pictures of the test's own, and the keys steer the
// browser's first layout (the folder tree beside the pane).
class FullDiskProgram : public CardProgramTest {
protected:
    FullDiskProgram() : CardProgramTest(CardOptions{.photographs = 0, .picturesAlone = false}) {}

    void SetUp() override {
        if (::geteuid() != 0) GTEST_SKIP() << "a tmpfs can be mounted only as root";
        CardProgramTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        for (const char* name : {"VORL0001.JPG", "VORL0002.JPG", "VORL0003.JPG"})
            ASSERT_TRUE(jqfltest::writeHalvesJpeg((PictureFolder() / name).string(), 2400, 1600));
        ASSERT_TRUE(InsertCard());
    }

    // Answers the box that has the focus with Return, once it is there.
    bool AnswerBox(const std::vector<std::string>& notThese) {
        return waitUntil([&] {
            std::string active = display_.xdotool({"getactivewindow"});
            active = active.substr(0, active.find_first_of("\r\n"));
            if (active.empty()) return false;
            for (const std::string& w : notThese)
                if (active == w) return false;
            display_.key(active, "Return");
            return true;
        }, 30000);
    }
};

TEST_F(FullDiskProgram, SettingsTheRegistryCannotTakeAreToldAndKeptUntilItCan) {
    // the registry on a disk of its own, which fills once the program runs
    const fs::path registry = root_.path() / "registry";
    const fs::path aside = root_.path() / "registry-aside";
    fs::rename(registry, aside);
    SmallDisk disk(registry);
    if (!disk.mounted()) GTEST_SKIP() << "no tmpfs could be mounted";
    for (const auto& entry : fs::directory_iterator(aside)) fs::copy(entry.path(), registry / entry.path().filename());
    auto lumora = StartBrowser();
    ASSERT_FALSE(browser_.empty()) << lumora->output();

    disk.Fill();
    display_.key(browser_, "alt+t");
    display_.key(browser_, "s");
    const std::string sheet = display_.waitForWindow("^Settings$", 30000);
    ASSERT_FALSE(sheet.empty());
    display_.key(sheet, "Return");
    ASSERT_TRUE(waitForLine(boxes_, "The operation could not be completed.", 30000)) << lumora->output();
    ASSERT_TRUE(AnswerBox({browser_, sheet}));
    // the sheet is back with what was chosen; with room again its OK stores it
    ASSERT_FALSE(display_.waitForWindow("^Settings$", 30000).empty()) << "the sheet closed on a failed store";
    disk.Empty();
    display_.key(display_.waitForWindow("^Settings$", 30000), "Return");
    EXPECT_TRUE(display_.waitForNoWindow("^Settings$", 30000));
    EXPECT_EQ(1u, readLines(boxes_).size());
    plat::RegKey key;
    uint32_t createThumbnail = 7;
    ASSERT_EQ(plat::Registry::open(plat::Hive::CurrentUser, "Software\\VOREL\\Lumora\\Settings\\Viewer", &key),
              plat::RegResult::Ok);
    EXPECT_EQ(plat::RegResult::Ok, key.queryDword("CreateThumbnail", &createThumbnail));
    EXPECT_TRUE(lumora->running());
}

TEST_F(FullDiskProgram, ASaveToAFullDiskLeavesNoPictureUnderItsNameAndSaysSo) {
    const fs::path target = root_.path() / "full";
    SmallDisk disk(target);
    if (!disk.mounted()) GTEST_SKIP() << "no tmpfs could be mounted";
    disk.Fill();
    auto lumora = StartBrowser();
    ASSERT_FALSE(browser_.empty()) << lumora->output();
    // every picture selected once the thumbnails are read, then File, Save to folder
    display_.key(browser_, "Tab");
    display_.key(browser_, "Right");
    const std::string chooser = OpenFromFileMenu("s", "[Ff]older");
    ASSERT_FALSE(chooser.empty());
    display_.type(chooser, target.string());
    display_.key(chooser, "Return");
    ASSERT_TRUE(waitUntil([&] { return !readLines(boxes_).empty(); }, 60000)) << lumora->output();
    // The destination is named as what is full, not the installation folder's drive.
    EXPECT_NE(std::string::npos, readLines(boxes_)[0].find("free space at the destination")) << readLines(boxes_)[0];
    EXPECT_EQ(std::string::npos, readLines(boxes_)[0].find("installation")) << readLines(boxes_)[0];
    AnswerBox({browser_});
    for (const auto& entry : fs::directory_iterator(target)) {
        const std::string name = entry.path().filename().string();
        EXPECT_TRUE(name == "filler") << "left on the full disk: " << name;
    }
    EXPECT_TRUE(lumora->running());
}

// The print dialog offers a PDF file in the home folder. With the home folder on
// a small disk, a whole print of the three pictures (one a page) tells how much
// room the PDF takes; then the same print onto the disk full from the start, and
// onto the disk with room for about its first page only, fails, leaves nothing
// under the PDF's name nor beside it, and says so.
TEST_F(FullDiskProgram, APdfPrintedToAFullDiskIsNotLeftCutOffAndTheFailureIsSaid) {
    const fs::path home = root_.path() / "home";
    SmallDisk disk(home);
    if (!disk.mounted()) GTEST_SKIP() << "no tmpfs could be mounted";
    auto lumora = StartBrowser({{"HOME", home.string()}});
    ASSERT_FALSE(browser_.empty()) << lumora->output();
    display_.key(browser_, "Tab");
    display_.key(browser_, "Right");
    const fs::path pdf = home / "print.pdf";
    const auto openPrintDialog = [&] {
        const std::string dialog = OpenFromFileMenu("p", "^Print$");
        EXPECT_FALSE(dialog.empty());
        return dialog;
    };
    std::string dialog = openPrintDialog();
    ASSERT_FALSE(dialog.empty());
    display_.key(dialog, "Return");
    ASSERT_TRUE(waitUntil([&] { return fs::exists(pdf); }, 120000)) << lumora->output();
    ASSERT_TRUE(display_.waitForNoWindow("^Printing pictures$", 60000));
    const uintmax_t whole = fs::file_size(pdf);
    ASSERT_TRUE(readLines(boxes_).empty()) << readLines(boxes_)[0];
    fs::remove(pdf);

    struct Case {
        const char* what;
        uintmax_t room;
    };
    const Case cases[] = {
        {"a disk full from the start", 0},
        {"a disk that fills after the first page", whole / 2},
    };
    size_t boxes = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        dialog = openPrintDialog();
        ASSERT_FALSE(dialog.empty());
        disk.Fill(c.room);
        display_.key(dialog, "Return");
        ASSERT_TRUE(waitUntil([&] { return readLines(boxes_).size() > boxes; }, 120000)) << lumora->output();
        EXPECT_NE(std::string::npos, readLines(boxes_)[boxes].find("could not be completed")) << readLines(boxes_)[boxes];
        ++boxes;
        AnswerBox({browser_});
        ASSERT_TRUE(display_.waitForNoWindow("^Printing pictures$", 60000));
        for (const auto& entry : fs::directory_iterator(home)) {
            const std::string name = entry.path().filename().string();
            EXPECT_TRUE(name == "filler") << "left on the full disk: " << name;
        }
        disk.Empty();
    }
    EXPECT_TRUE(lumora->running());
}

// Not a full disk: the same installed viewer printing to a PDF through the real
// print dialog, with two copies of pages 2-3, the last page first, chosen there.
// The three pictures, each a colour of its own, print one a page, so the file
// holds four pages: pictures 3, 2, 3, 2.
TEST_F(FullDiskProgram, TwoCopiesOfPagesTwoToThreeLastFirstChosenInThePrintDialogGiveThosePages) {
    const QColor colours[] = {QColor(220, 0, 0), QColor(0, 180, 0), QColor(0, 0, 220)};
    for (int i = 0; i < 3; ++i) {
        QImage picture(600, 400, QImage::Format_RGB32);
        picture.fill(colours[i]);
        const std::string name = "VORL000" + std::to_string(i + 1) + ".JPG";
        ASSERT_TRUE(picture.save(QString::fromStdString((PictureFolder() / name).string()), "JPG"));
    }
    const fs::path home = root_.path() / "home";
    fs::create_directories(home);
    auto lumora = StartBrowser({{"HOME", home.string()}});
    ASSERT_FALSE(browser_.empty()) << lumora->output();
    display_.key(browser_, "Tab");
    display_.key(browser_, "Right");
    const std::string dialog = OpenFromFileMenu("p", "^Print$");
    ASSERT_FALSE(dialog.empty());
    // "Options >>" opens the copies and page range; then, at their places in the
    // dialog: "Pages from", from 2, to 3, 2 copies and "Reverse".
    const auto height = [&] {
        const std::string g = display_.xdotool({"getwindowgeometry", dialog});
        const size_t x = g.find('x', g.find("Geometry:"));
        return x == std::string::npos ? 0 : std::atoi(g.c_str() + x + 1);
    };
    ASSERT_TRUE(waitUntil([&] {
        display_.key(dialog, "alt+o");
        return waitUntil([&] { return height() >= 300; }, 3000);
    }, 30000));
    const auto setField = [&](int x, int y, const std::string& value) {
        ASSERT_TRUE(display_.click(dialog, x, y));
        display_.xdotool({"key", "ctrl+a"});
        display_.xdotool({"type", value});
    };
    ASSERT_TRUE(display_.click(dialog, 37, 244));
    setField(145, 244, "2");
    setField(228, 244, "3");
    setField(365, 223, "2");
    ASSERT_TRUE(display_.click(dialog, 305, 276));   // Reverse
    display_.key(dialog, "Return");
    // The file appears under its name only when whole.
    const fs::path pdf = home / "print.pdf";
    ASSERT_TRUE(waitUntil([&] { return fs::exists(pdf); }, 120000)) << lumora->output();
    ASSERT_TRUE(display_.waitForNoWindow("^Printing pictures$", 60000));
    EXPECT_FALSE(fs::exists(plat::ownTemporaryPath(pdf)));
    const std::string info = pdfpages::Info(pdf);
    ASSERT_NE(pdfpages::PageCount(info), -1) << info;
    const std::vector<int> pictures = {3, 2, 3, 2};
    ASSERT_EQ(pdfpages::PageCount(info), int(pictures.size())) << info;
    for (size_t page = 0; page < pictures.size(); ++page) {
        const std::string n = std::to_string(page + 1);
        const QImage shown = pdfpages::Page(pdf, int(page + 1), root_.path() / "page");
        ASSERT_FALSE(shown.isNull()) << "page " << n;
        const QColor centre = shown.pixelColor(shown.width() / 2, shown.height() / 2);
        EXPECT_LT(pdfpages::CentreDistance(shown, colours[pictures[page] - 1]), 60)
            << "page " << n << " shows " << centre.name().toStdString();
    }
    EXPECT_TRUE(readLines(boxes_).empty()) << readLines(boxes_)[0];
    EXPECT_TRUE(lumora->running());
}

}  // namespace
