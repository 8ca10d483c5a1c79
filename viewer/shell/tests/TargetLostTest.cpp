// The viewer when its card goes while a work window is open, run as a user runs
// it: the real Lumora (and the device monitor) installed into a root of their
// own, on an X display of the test's own with a window manager, over a card of
// real photographs in the drive map. The card is pulled with vdrive while the
// browser reads its thumbnails, while a built-in viewer is open and while a save
// waits on a question, and while the main window's check of the card hangs; the
// boxes are answered as a person would, and the card put in again opens as
// usual, through the monitor and through AutoPlay.
#include "platform/proc/Process.h"
#include "platform/testing/CardProgramTest.h"
#include "viewer/shell/tests/StuckCardFile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace plat::testing;

namespace {

const char* const kBrowser = "^Lumora 4 Browser$";
const char* const kPictureViewer = "VORL000";   // a built-in viewer is titled by its picture
const std::string kDeviceGone = "The device was removed or is no longer answering.";
const std::string kAlreadyOpen = "A device is already open";
const std::string kFileNotFound = "The file could not be found.";


class TargetLostTest : public CardProgramTest {
protected:
    TargetLostTest() : CardProgramTest(8) {}

    // The viewer as AutoPlay starts it for the card in E:.
    std::unique_ptr<ProgramRun> StartFromAutoPlay() const
    {
        return std::make_unique<ProgramRun>(Program("Lumora"),
                                            OnDisplay({"-FromAutoPlay", "E:\\"}, {{"VOREL_OS_VERSION", "2.5.1.2600"}}));
    }

    // The viewers running in this root, however they were started.
    std::vector<pid_t> Viewers() const
    {
        std::vector<plat::RunningProcess> all;
        std::vector<pid_t> ours;
        if (plat::listUserProcesses(&all) != plat::ProcResult::Ok)
            return ours;
        for (const plat::RunningProcess& p : all)
            if (plat::isProgramNamed(p, "Lumora") && plat::isProcessInRoot(p, root_.path()))
                ours.push_back(p.pid);
        return ours;
    }

    // The visible windows of the running viewers.
    std::vector<std::string> ViewerWindows() const
    {
        std::vector<std::string> ids;
        for (pid_t pid : Viewers())
            for (const std::string& id : display_.windowsOfProcess(pid))
                ids.push_back(id);
        return ids;
    }
    // Waits for the program's box number n (from 1) and answers it with Enter,
    // its default button. The box has no caption of its own, so it is the window
    // the viewer's name stands for. False when none came or it stayed up.
    bool AnswerBox(size_t n)
    {
        if (!waitUntil([&] { return Boxes().size() >= n; }, kBound))
            return false;
        std::string box;
        waitUntil([&] {
            for (const std::string& id : ViewerWindows())
                if (display_.windowTitle(id) == "Lumora")
                    box = id;
            return !box.empty();
        }, kBound);
        if (box.empty() || !Press(box, "Return"))
            return false;
        // A key sent while the window manager still hands the box the focus
        // can be lost on a loaded machine: it is sent again while the box stays.
        return waitUntil([&] {
            const std::vector<std::string> up = ViewerWindows();
            if (std::find(up.begin(), up.end(), box) == up.end())
                return true;
            Press(box, "Return");
            return false;
        }, kBound, 2000);
    }
    // Keys to the browser until the window they open comes up: the browser
    // enables its picture commands only once it has read its thumbnails.
    bool UntilAWindowOpens(const std::string& browser, const std::vector<std::string>& keys)
    {
        const size_t before = ViewerWindows().size();
        return waitUntil([&] {
            for (const std::string& k : keys)
                Press(browser, k);
            return waitUntil([&] { return ViewerWindows().size() > before; }, 5000);
        }, kBound, 0);
    }
};

// The device monitor starts the viewer for the card; the card is pulled while
// the browser reads it. One box says so, the browser closes and the program ends;
// the card put back in is opened by a new viewer, not refused, and pulling it
// again closes that one too.
TEST_F(TargetLostTest, ThroughTheMonitorAPulledCardEndsTheBrowserAndTheNextCardOpens)
{
    ProgramRun monitor(Program("Wakely"), OnDisplay({}));
    ASSERT_TRUE(monitor.started());
    for (size_t round = 1; round <= 2; ++round) {
        SCOPED_TRACE("card inserted, round " + std::to_string(round));
        ASSERT_TRUE(InsertCard());
        ASSERT_FALSE(display_.waitForWindow(kBrowser, kBound).empty()) << monitor.output();
        ASSERT_EQ(Viewers().size(), 1u);
        ASSERT_TRUE(PullCard());
        ASSERT_TRUE(AnswerBox(round));
        EXPECT_TRUE(display_.waitForNoWindow(kBrowser, kBound)) << "the browser stays on the pulled card";
        EXPECT_TRUE(waitUntil([&] { return Viewers().empty(); }, kBound)) << "the viewer stays after its card went";
        EXPECT_EQ(Boxes().size(), round);
        EXPECT_EQ(BoxesSaying(kAlreadyOpen), 0);
    }
    EXPECT_TRUE(monitor.running());
}

// The card is put back while the box about its removal is still up. The viewer
// keeps it instead of saying a device is already open: once the box is answered
// and the old card closed, a new browser opens on the card; pulling it again is
// reported by that browser, so the card really was opened.
TEST_F(TargetLostTest, ACardPutBackWhileTheRemovalBoxIsUpOpensOnceTheBoxIsAnswered)
{
    ProgramRun monitor(Program("Wakely"), OnDisplay({}));
    ASSERT_TRUE(monitor.started());
    ASSERT_TRUE(InsertCard());
    ASSERT_FALSE(display_.waitForWindow(kBrowser, kBound).empty()) << monitor.output();
    const std::vector<pid_t> first = Viewers();
    ASSERT_EQ(first.size(), 1u);

    ASSERT_TRUE(PullCard());
    ASSERT_TRUE(waitUntil([&] { return BoxesSaying(kDeviceGone) == 1; }, kBound));
    // The monitor hands the card put back to the viewer whose box is up (the
    // viewer notes it). The monitor looks at the drive on its own schedule: a card
    // back before it saw the drive empty is no arrival to it, so the card is then
    // taken out a while and put back again.
    auto handed = [&] {
        return monitor.output().find("arrived while the last one closes") != std::string::npos ||
               BoxesSaying(kAlreadyOpen) > 0;
    };
    ASSERT_TRUE(waitUntil([&] {
        if (!InsertCard())
            return false;
        if (waitUntil(handed, 10000))
            return true;
        PullCard();
        waitUntil(handed, 2000);   // not expected while the card is out: the drive is seen empty meanwhile
        return false;
    }, kBound, 0)) << monitor.output();
    EXPECT_EQ(BoxesSaying(kAlreadyOpen), 0);
    ASSERT_TRUE(AnswerBox(1));
    ASSERT_TRUE(waitUntil([&] {
        const std::vector<pid_t> now = Viewers();
        return std::find(now.begin(), now.end(), first[0]) == now.end();
    }, kBound)) << "the first viewer stays\n" << monitor.output() << "\n" << ::testing::PrintToString(Boxes());

    ASSERT_FALSE(display_.waitForWindow(kBrowser, kBound).empty()) << "no browser on the card put back\n"
                                                                    << monitor.output();
    ASSERT_EQ(Viewers().size(), 1u);
    ASSERT_TRUE(PullCard());
    ASSERT_TRUE(AnswerBox(2)) << monitor.output();
    EXPECT_EQ(BoxesSaying(kDeviceGone), 2);
    EXPECT_TRUE(waitUntil([&] { return Viewers().empty(); }, kBound));
    EXPECT_EQ(Boxes().size(), 2u);
    EXPECT_TRUE(monitor.running());
}

// The simulated camera, found by the monitor on the USB bus: the monitor starts
// the viewer on it, and the camera goes while the browser shows its pictures. The
// browser closes after one box and the program ends; the camera back on the bus
// is opened by a new viewer.
TEST_F(TargetLostTest, ThroughTheMonitorALostCameraEndsTheBrowserAndTheCameraOpensAgain)
{
    // The camera serves a copy of the card; the module goes by the model's name.
    const fs::path camera = root_.path() / "camera";
    fs::create_directories(camera / "card");
    fs::copy(card_ / "DCIM", camera / "card" / "DCIM", fs::copy_options::recursive);
    std::ofstream(camera / "SimCam.conf") << "root=card\nmodel=Snapwren310\n";
    const fs::path modules = root_.path() / "Common Files" / "Vorel" / "DornMods";
    fs::copy_file(modules / "SimCam.kx3", modules / "W310.kx3");
    fs::create_symlink(camera / "SimCam.conf", modules / "W310.kx3.conf");
    const fs::path usb = root_.path() / "sys" / "bus" / "usb" / "devices" / "1-9";
    fs::create_directories(usb);
    std::ofstream(usb / "idVendor") << "7a1c\n";
    std::ofstream(usb / "idProduct") << "3b95\n";
    std::ofstream(usb / "bcdDevice") << "0100\n";

    ProgramRun monitor(Program("Wakely"), OnDisplay({}, {{"VOREL_SYSFS_ROOT", (root_.path() / "sys").string()}}));
    ASSERT_TRUE(monitor.started());
    ASSERT_FALSE(display_.waitForWindow(kBrowser, kBound).empty()) << monitor.output();
    ASSERT_EQ(Viewers().size(), 1u);
    fs::rename(camera / "card", camera / "away");   // the camera stops answering
    ASSERT_TRUE(AnswerBox(1));
    EXPECT_TRUE(display_.waitForNoWindow(kBrowser, kBound)) << "the browser stays on the lost camera";
    EXPECT_TRUE(waitUntil([&] { return Viewers().empty(); }, kBound)) << "the viewer stays after its camera went";

    fs::rename(camera / "away", camera / "card");
    EXPECT_FALSE(display_.waitForWindow(kBrowser, kBound).empty()) << monitor.output();
    EXPECT_EQ(Viewers().size(), 1u);
    EXPECT_EQ(Boxes().size(), 1u);
    EXPECT_EQ(BoxesSaying(kAlreadyOpen), 0);
}

// AutoPlay starts the viewer; a picture is open in the built-in viewer when the
// card is pulled. The picture's window and the browser close, the program ends
// cleanly, and AutoPlay opens the card put back in as at the first time.
TEST_F(TargetLostTest, ThroughAutoPlayAPulledCardClosesTheViewersAndTheNextCardOpens)
{
    ASSERT_TRUE(InsertCard());
    std::unique_ptr<ProgramRun> viewer = StartFromAutoPlay();
    const std::string browser = display_.waitForWindow(kBrowser, kBound);
    ASSERT_FALSE(browser.empty()) << viewer->output();
    // One picture selected, opened with Enter.
    ASSERT_TRUE(UntilAWindowOpens(browser, {"ctrl+a", "Right", "Return"}));
    ASSERT_FALSE(display_.waitForWindow(kPictureViewer, kBound).empty()) << viewer->output();

    ASSERT_TRUE(PullCard());
    ASSERT_TRUE(AnswerBox(1));
    EXPECT_EQ(BoxesSaying(kDeviceGone), 1);
    EXPECT_TRUE(display_.waitForNoWindow(kPictureViewer, kBound)) << "the picture stays open after its card went";
    EXPECT_TRUE(display_.waitForNoWindow(kBrowser, kBound));
    EXPECT_EQ(viewer->waitExit(kBound), 0) << viewer->output();

    ASSERT_TRUE(InsertCard());
    viewer = StartFromAutoPlay();
    const std::string again = display_.waitForWindow(kBrowser, kBound);
    ASSERT_FALSE(again.empty()) << viewer->output();
    EXPECT_EQ(Boxes().size(), 1u);
    // The user closes the browser: the program ends with it.
    ASSERT_TRUE(Press(again, "alt+F4"));
    EXPECT_EQ(viewer->waitExit(kBound), 0) << viewer->output();
}

// The main window's check of the card hangs (the card's order file does not
// answer, as on a failing reader) when the card is pulled and its box answered,
// or when the user closes the browser: the browser goes at once, while the check
// still hangs, and the program ends once the card answers at last.
TEST_F(TargetLostTest, TheBrowserGoesAtOnceWhileTheCardCheckHangs)
{
    struct Case {
        const char* what;
        bool pull;
    };
    const Case cases[] = {{"the card pulled and its box answered", true}, {"the browser closed", false}};
    size_t boxes = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(InsertCard());
        std::unique_ptr<ProgramRun> viewer = StartFromAutoPlay();
        const std::string browser = display_.waitForWindow(kBrowser, kBound);
        ASSERT_FALSE(browser.empty()) << viewer->output();
        StuckCardFile order(card_ / "MISC" / "order.kvd");
        ASSERT_TRUE(order.ok());
        const auto checkHangs = [&] { return order.OpenIn(viewer->pid()) > 0; };
        ASSERT_TRUE(waitUntil(checkHangs, kBound)) << "no check read the order file\n" << viewer->output();
        if (c.pull) {
            ASSERT_TRUE(PullCard());
            ASSERT_TRUE(AnswerBox(++boxes));
        } else {
            ASSERT_TRUE(Press(browser, "alt+F4"));
        }
        EXPECT_TRUE(display_.waitForNoWindow(kBrowser, kBound)) << "the browser waits for the card";
        EXPECT_TRUE(checkHangs()) << "the card answered before the browser went";
        order.Release();
        EXPECT_EQ(viewer->waitExit(kBound), 0) << viewer->output();
        if (!c.pull)
            PullCard();
    }
    EXPECT_EQ(Boxes().size(), 1u);
    EXPECT_EQ(BoxesSaying(kDeviceGone), 1);
}

// The save stops at its overwrite question for the first picture, and the card
// is pulled meanwhile. After the removal box and the answer, the save ends
// without telling the pulled card again or asking about every picture left;
// the file it was asked about is untouched and nothing half-written is left.
TEST_F(TargetLostTest, ACardPulledDuringASaveIsReportedOnce)
{
    const fs::path saved = root_.path() / "saved";
    fs::create_directories(saved);
    std::ofstream(saved / "VORL0001.JPG") << "the user's own file";
    ASSERT_TRUE(Tool("vreg", {"set", "HKCU\\Software\\VOREL\\Lumora\\Settings\\RepFolder", "FolderReg", "multi_sz",
                              saved.string()}));
    ASSERT_TRUE(InsertCard());
    std::unique_ptr<ProgramRun> viewer = StartFromAutoPlay();
    const std::string browser = display_.waitForWindow(kBrowser, kBound);
    ASSERT_FALSE(browser.empty()) << viewer->output();
    // Every picture selected, File > Save to folder.
    const char* const chooserTitle = "^Choose the folder to save the pictures in$";
    ASSERT_TRUE(waitUntil([&] {
        for (const char* k : {"Escape", "ctrl+a", "alt+f", "s"})
            Press(browser, k);
        return !display_.waitForWindow(chooserTitle, 5000).empty();
    }, kBound, 0));
    // The chooser starts in the folder saved to before: Enter takes it.
    ASSERT_TRUE(Press(display_.waitForWindow(chooserTitle, kBound), "Return"));
    const std::string question = display_.waitForWindow("^Overwrite$", kBound);
    ASSERT_FALSE(question.empty()) << viewer->output();

    ASSERT_TRUE(PullCard());
    ASSERT_TRUE(AnswerBox(1));
    ASSERT_TRUE(Press(question, "Return"));   // overwrite it
    // The save stops at the pulled card, which the removal box has told already.
    EXPECT_EQ(viewer->waitExit(kBound), 0) << viewer->output();
    EXPECT_EQ(BoxesSaying(kFileNotFound), 0) << "the save asks about each picture of the pulled card";
    EXPECT_EQ(Boxes().size(), 1u) << "the pulled card told twice";

    std::ifstream kept(saved / "VORL0001.JPG");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "the user's own file");
    std::vector<std::string> left;
    for (const fs::directory_entry& e : fs::directory_iterator(saved))
        left.push_back(e.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{"VORL0001.JPG"});
}

}  // namespace
