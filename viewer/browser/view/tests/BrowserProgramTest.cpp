// The browser run as a user runs it: the real Lumora installed into a root of
// its own, on an X display of the test's own with a window manager, over a card
// of real photographs in the drive map, with the upload program installed so
// that the local and web checks are shown. Clicks and drags are xdotool's.
//  - The local check turns the transfer button off when it leaves no
//    destination, and on again.
//  - Pictures dragged out onto another program (a small drop target of the
//    test's own, and the file managers Thunar and pcmanfm, which read the
//    files' list while the pictures are carried over them) arrive there whole,
//    also when the copy takes longer than the target would wait for its data,
//    and when the viewer ends while the file manager still has them to copy.
//  - A card pulled while a drop waits for its copy gives the drop up, and the
//    box that says so takes its answer.
#include "platform/testing/CardProgramTest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace plat::testing;

namespace {

const char* const kBrowser = "^Lumora 4 Browser$";
const char* const kDropTarget = "^Drop target$";
const char* const kDeviceGone = "The device was removed or is no longer answering.";

// A file manager and the title of its window on folder "drop-<program>".
struct FileManager {
    const char* program;
    const char* title;
};
const FileManager kThunar{"thunar", "^drop-thunar - Thunar$"};
const FileManager kPcmanfm{"pcmanfm", "^drop-pcmanfm$"};

// Where the browser's parts are in its view (pictures alone, 64-pixel thumbnails).
constexpr int kTransferX = 377, kTransferY = 11, kTransferW = 46, kTransferH = 44;
constexpr int kCheckLocalX = 424 + 7, kCheckLocalY = 14 + 7;
constexpr int kFirstThumbX = 44 + 15 + 32, kFirstThumbY = 70 + 15 + 32;


std::string FileText(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class BrowserProgramTest : public CardProgramTest {
protected:
    void SetUp() override
    {
        CardProgramTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        // The upload program is what shows the checks; the viewer only looks for it.
        const fs::path uploader = root_.path() / "Program Files" / "Vorel" / "Skylet" / "Skylet";
        if (!fs::exists(uploader)) {
            fs::create_directories(uploader.parent_path());
            std::ofstream(uploader) << "#!/bin/sh\n";
        }
        ASSERT_TRUE(Tool("vreg", {"set", "HKCU\\Software\\VOREL\\Lumora\\Settings\\Transfer", "CheckLocal", "dword", "1"}));
        ASSERT_TRUE(Tool("vreg", {"set", "HKCU\\Software\\VOREL\\Lumora\\Settings\\Transfer", "CheckWeb", "dword", "0"}));
        ASSERT_TRUE(InsertCard());

        // The drop target, which also says where a main window's contents start.
        dropLog_ = root_.path() / "drops.log";
        dropTarget_ = std::make_unique<ProgramRun>(fs::path(DROP_TARGET_PROGRAM), OnDisplay({dropLog_.string()}));
        dropWindow_ = display_.waitForWindow(kDropTarget, kBound);
        ASSERT_FALSE(dropWindow_.empty()) << dropTarget_->output();
        ASSERT_TRUE(waitForLine(dropLog_, "menubar ", kBound));
        for (const std::string& line : readLines(dropLog_))
            if (line.rfind("menubar ", 0) == 0)
                menuBar_ = std::atoi(line.c_str() + 8);
        display_.xdotool({"windowmove", "--sync", dropWindow_, "700", "100"});

        EnvList env = viewerEnv_;
        env.push_back({"VOREL_OS_VERSION", "2.5.1.2600"});
        viewer_ = std::make_unique<ProgramRun>(Program("Lumora"), OnDisplay({"-FromAutoPlay", "E:\\"}, env));
        browser_ = display_.waitForWindow(kBrowser, kBound);
        ASSERT_FALSE(browser_.empty()) << viewer_->output();
        display_.xdotool({"windowmove", "--sync", browser_, "0", "100"});
        display_.xdotool({"windowactivate", "--sync", browser_});
    }

    // A point of the browser's view, in the browser window's coordinates.
    std::vector<std::string> At(int x, int y) const
    {
        return {"--window", browser_, std::to_string(x), std::to_string(y + menuBar_)};
    }
    void ClickInView(int x, int y) const
    {
        std::vector<std::string> move = {"mousemove", "--sync"};
        for (const std::string& a : At(x, y))
            move.push_back(a);
        display_.xdotool(move);
        display_.xdotool({"click", "1"});
    }
    // The pixels of the transfer button as the browser shows them now.
    std::string TransferButton() const
    {
        const fs::path shot = root_.path() / "transfer.rgb";
        const std::string crop = std::to_string(kTransferW) + "x" + std::to_string(kTransferH) + "+" +
                                 std::to_string(kTransferX) + "+" + std::to_string(kTransferY + menuBar_);
        int status = -1;
        runToEnd({"/usr/bin/import", "-window", browser_, "-crop", crop, "+repage", "-depth", "8", "rgb:" + shot.string()},
                 {{"DISPLAY", display_.name()}}, kBound, &status);
        return status == 0 ? FileText(shot) : std::string();
    }
    // The transfer button's pixels once they hold still: two reads a moment
    // apart that agree. A read taken while the browser repaints (slow under
    // load) can catch the button half drawn, a look it never shows again.
    std::string SteadyTransferButton() const
    {
        std::string look;
        waitUntil([&] {
            const std::string first = TransferButton();
            display_.xdotool({"sleep", "0.5"});
            look = TransferButton();
            return !look.empty() && look == first;
        }, kBound, 0);
        return look;
    }
    // On a failure: the browser as it looked, into $VOREL_TEST_SHOTS when set.
    std::string Shot(const std::string& name) const
    {
        const char* dir = std::getenv("VOREL_TEST_SHOTS");
        if (!dir)
            return "(no VOREL_TEST_SHOTS for a picture)";
        const fs::path file = fs::path(dir) / (name + ".png");
        runToEnd({"/usr/bin/import", "-window", "root", file.string()}, {{"DISPLAY", display_.name()}}, kBound);
        return "menu bar " + std::to_string(menuBar_) + ", screen in " + file.string();
    }
    // Selects every picture with Ctrl+A until the selection enables the transfer
    // button (the thumbnails are all read by then); the button's look before and after.
    bool SelectAllPictures(std::string* disabled, std::string* enabled)
    {
        *disabled = SteadyTransferButton();
        if (disabled->empty())
            return false;
        const bool selected = waitUntil([&] {
            display_.key(browser_, "ctrl+a");
            *enabled = SteadyTransferButton();
            return !enabled->empty() && *enabled != *disabled;
        }, kBound, 500);
        enabledLook_ = *enabled;
        return selected;
    }

    // Drags every picture from the first thumbnail to a point of a window (its
    // own coordinates) and lets go there. The browser starts a drag only while
    // it reads nothing, which its transfer button shows (on while the pictures
    // are selected, the pane has the keys and nothing is read); the drag passes
    // over the drop target first, whose log says that it is under way. One that
    // never got there is let go, and the pictures are selected and dragged again.
    // beforeLettingGo runs with the pointer at rest over the point.
    void DragAllOnto(const std::string& window, int x, int y, const std::function<void()>& beforeLettingGo = {})
    {
        auto move = [&](const std::string& w, int mx, int my) {
            display_.xdotool({"mousemove", "--window", w, std::to_string(mx), std::to_string(my)});
            display_.xdotool({"sleep", "0.2"});
        };
        auto hovers = [&] {
            const std::vector<std::string> lines = readLines(dropLog_);
            return std::count_if(lines.begin(), lines.end(), [](const std::string& l) { return l.rfind("hover ", 0) == 0; });
        };
        const bool reached = waitUntil([&] {
            display_.xdotool({"windowactivate", "--sync", browser_});
            if (!waitUntil([&] {
                    display_.key(browser_, "ctrl+a");
                    return TransferButton() == enabledLook_;
                }, kBound, 500))
                return false;
            const auto before = hovers();
            std::vector<std::string> start = {"mousemove", "--sync"};
            for (const std::string& a : At(kFirstThumbX, kFirstThumbY))
                start.push_back(a);
            display_.xdotool(start);
            display_.xdotool({"mousedown", "1"});
            move(browser_, kFirstThumbX + 10, kFirstThumbY + menuBar_ + 10);
            move(browser_, kFirstThumbX + 30, kFirstThumbY + menuBar_ + 20);
            const bool seen = waitUntil([&] {
                move(dropWindow_, 175, 175 + menuBar_);
                return hovers() > before;
            }, kBound / 6);
            if (!seen)
                display_.xdotool({"mouseup", "1"});
            return seen;
        }, kBound * 2, 500);
        ASSERT_TRUE(reached) << "the drag never reached the target";
        for (int step = 0; step < 6; ++step)
            move(window, x - 25 + 5 * step, y - 25 + 5 * step);
        move(window, x, y);
        if (beforeLettingGo)
            beforeLettingGo();
        display_.xdotool({"mouseup", "1"});
    }
    // A file manager showing folder drop-<program> of the root, with a home and
    // a session bus of its own, its window at 660,540 (below the drop target,
    // which a drag passes first); null when it is not installed.
    std::unique_ptr<ProgramRun> StartFileManager(const FileManager& m, std::string* window) const
    {
        if (!fs::exists(fs::path("/usr/bin") / m.program) || !fs::exists("/usr/bin/dbus-run-session")) {
            std::printf("%s is not installed: its drop is not tried\n", m.program);
            return nullptr;
        }
        const fs::path folder = DropFolder(m);
        const fs::path home = root_.path() / (std::string("home-") + m.program);
        fs::create_directories(folder);
        fs::create_directories(home);
        auto manager = std::make_unique<ProgramRun>(
            fs::path("/usr/bin/dbus-run-session"),
            OnDisplay({"--", m.program, folder.string()},
                      {{"HOME", home.string()}, {"XDG_CONFIG_HOME", (home / ".config").string()},
                       {"XDG_DATA_HOME", (home / ".local/share").string()},
                       {"XDG_CACHE_HOME", (home / ".cache").string()},
                       // the session's file-system daemons end with the test, a
                       // FUSE mount of theirs would be left behind under the home
                       {"GVFS_DISABLE_FUSE", "1"}}));
        *window = display_.waitForWindow(m.title, kBound);
        if (window->empty())
            return manager;
        display_.xdotool({"windowmove", "--sync", *window, "660", "540"});
        display_.xdotool({"windowsize", "--sync", *window, "560", "420"});
        return manager;
    }
    fs::path DropFolder(const FileManager& m) const { return root_.path() / (std::string("drop-") + m.program); }
    // The browser's work folder for the card's pictures, where a drag's copies are.
    fs::path WorkFolder() const { return Program("Lumora").parent_path() / "temp" / "temp" / "100VOREL"; }
    // The wait dialog ("Lumora", over the browser while a drop waits for its
    // copy) is the active window: its id in *wait.
    bool WaitDialogActive(std::string* wait) const
    {
        const std::string active = display_.xdotool({"getactivewindow"});
        *wait = active.substr(0, active.find('\n'));
        return !wait->empty() && display_.windowTitle(*wait) == "Lumora";
    }
    // Whether `folder` holds every picture of the card, byte for byte.
    bool HoldsEveryPicture(const fs::path& folder) const
    {
        for (const auto& entry : fs::directory_iterator(PictureFolder())) {
            const fs::path copy = folder / entry.path().filename();
            std::error_code ec;
            if (fs::file_size(copy, ec) != fs::file_size(entry.path()) || ec || FileText(copy) != FileText(entry.path()))
                return false;
        }
        return true;
    }
    // A folder (the browser's work folder) holds nothing but whole copies of the pictures.
    void ExpectOnlyWholeCopiesIn(const fs::path& folder) const
    {
        for (const auto& entry : fs::recursive_directory_iterator(folder)) {
            if (!entry.is_regular_file())
                continue;
            const fs::path original = PictureFolder() / entry.path().filename();
            EXPECT_TRUE(fs::exists(original) && FileText(entry.path()) == FileText(original))
                << entry.path() << " is not a whole copy of a picture";
        }
    }

    std::string enabledLook_;   // the transfer button once the selection was read
    EnvList viewerEnv_;
    fs::path dropLog_;
    std::unique_ptr<ProgramRun> dropTarget_;
    std::unique_ptr<ProgramRun> viewer_;
    std::string dropWindow_;
    int menuBar_ = 0;
};

// Local alone is set: turning it off leaves no destination, and the transfer
// button goes off with it; turning it on again gives the button back.
TEST_F(BrowserProgramTest, TheLocalCheckDecidesWhetherTheTransferButtonWorks)
{
    std::string disabled, enabled;
    ASSERT_TRUE(SelectAllPictures(&disabled, &enabled)) << viewer_->output() << Shot("select");
    ClickInView(kCheckLocalX, kCheckLocalY);
    EXPECT_TRUE(waitUntil([&] { return TransferButton() == disabled; }, kBound))
        << "the transfer button stays on with neither destination checked";
    ClickInView(kCheckLocalX, kCheckLocalY);
    EXPECT_TRUE(waitUntil([&] { return TransferButton() == enabled; }, kBound))
        << "the transfer button stays off with the local destination checked";
    // The choice is the user's from now on: kept at the browser's end.
    ClickInView(kCheckLocalX, kCheckLocalY);
    ASSERT_TRUE(waitUntil([&] { return TransferButton() == disabled; }, kBound));
    display_.key(browser_, "alt+F4");
    EXPECT_EQ(viewer_->waitExit(kBound), 0) << viewer_->output();
    const std::string checks =
        runToEnd({(buildDir() / "platform" / "registry" / "vreg").string(), "get",
                  "HKCU\\Software\\VOREL\\Lumora\\Settings\\Transfer", "CheckLocal"});
    EXPECT_NE(checks.find("(0)"), std::string::npos) << checks;
}

// The pictures dragged onto the drop target: while the button is down the
// target is told where their copies will be (nothing is copied yet); at the drop
// it gets the copies, whole, though the drag has ended in the browser by then.
TEST_F(BrowserProgramTest, PicturesDroppedOnAnotherProgramArriveAsFiles)
{
    std::string disabled, enabled;
    ASSERT_TRUE(SelectAllPictures(&disabled, &enabled)) << viewer_->output() << Shot("select");
    DragAllOnto(dropWindow_, 175, 175 + menuBar_);
    ASSERT_TRUE(waitForLine(dropLog_, "dropped ", kBound)) << viewer_->output();

    const std::vector<std::string> lines = readLines(dropLog_);
    EXPECT_NE(std::find(lines.begin(), lines.end(), "hover 3"), lines.end())
        << "the target was not told of the pictures while they were carried: " << lines[1];
    std::vector<std::string> names;
    for (const std::string& line : lines) {
        if (line.rfind("file ", 0) != 0)
            continue;
        const std::string path = line.substr(5, line.find('\t') - 5);
        const fs::path original = card_ / "DCIM" / "100VOREL" / fs::path(path).filename();
        names.push_back(fs::path(path).filename().string());
        EXPECT_EQ(line.substr(line.find('\t') + 1), std::to_string(fs::file_size(original))) << path;
        EXPECT_TRUE(FileText(path) == FileText(original)) << path << " is not a whole copy";
        EXPECT_NE(path.find(root_.path().string()), std::string::npos) << path;
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"VORL0001.JPG", "VORL0002.JPG", "VORL0003.JPG"}))
        << "the drop brought other files than the pictures dragged";
    EXPECT_TRUE(viewer_->running());
}

// File managers read the list of files while the pictures are carried over
// them: Thunar asks again after the drop, pcmanfm copies from the list it read
// at once. Both get every picture, whole, in the folder they show.
TEST_F(BrowserProgramTest, PicturesDroppedOnAFileManagerArriveWhole)
{
    std::string disabled, enabled;
    ASSERT_TRUE(SelectAllPictures(&disabled, &enabled)) << viewer_->output() << Shot("select");
    for (const FileManager& m : {kThunar, kPcmanfm}) {
        SCOPED_TRACE(m.program);
        std::string window;
        const std::unique_ptr<ProgramRun> manager = StartFileManager(m, &window);
        if (!manager)
            continue;
        ASSERT_FALSE(window.empty()) << manager->output();
        // The drop goes on the empty part of the folder's view, right and low.
        DragAllOnto(window, 420, 330);
        // A drag that never got under way leaves nothing to wait for, here or
        // for the next file manager.
        if (HasFatalFailure())
            return;
        EXPECT_TRUE(waitUntil([&] { return HoldsEveryPicture(DropFolder(m)); }, kBound))
            << manager->output() << Shot(std::string("drop-") + m.program);
        EXPECT_TRUE(manager->running()) << manager->output();
        EXPECT_TRUE(viewer_->running()) << viewer_->output();
    }
}

// The viewer ends (SIGTERM, as at a logout) right after a drop, while the file
// manager still has the pictures to copy: pcmanfm is held up from the moment
// the pictures are let go over it until the viewer has gone. Their copies are
// still there for it, and it gets every picture whole.
TEST_F(BrowserProgramTest, AFileManagerStillCopyingWhenTheViewerEndsGetsEveryPictureWhole)
{
    std::string disabled, enabled;
    ASSERT_TRUE(SelectAllPictures(&disabled, &enabled)) << viewer_->output() << Shot("select");
    std::string window;
    const std::unique_ptr<ProgramRun> manager = StartFileManager(kPcmanfm, &window);
    if (!manager)
        GTEST_SKIP() << "pcmanfm is not installed";
    ASSERT_FALSE(window.empty()) << manager->output();
    const pid_t managerPid = std::atoi(display_.xdotool({"getwindowpid", window}).c_str());
    ASSERT_GT(managerPid, 0);
    DragAllOnto(window, 420, 330, [&] {
        display_.xdotool({"sleep", "0.5"});   // its answer to where the pointer rests
        ::kill(managerPid, SIGSTOP);
    });
    // The drop goes to the target as soon as the copies are whole.
    EXPECT_TRUE(waitUntil([&] { return HoldsEveryPicture(WorkFolder()); }, kBound)) << viewer_->output();
    display_.xdotool({"sleep", "1"});
    viewer_->signal(SIGTERM);
    EXPECT_EQ(viewer_->waitExit(kBound), 0) << viewer_->output();
    ::kill(managerPid, SIGCONT);
    EXPECT_TRUE(waitUntil([&] { return HoldsEveryPicture(DropFolder(kPcmanfm)); }, kBound))
        << manager->output() << Shot("drop-after-end");
    EXPECT_TRUE(manager->running()) << manager->output();
}

// A slow source: the copy lasts longer than a Qt target waits for the data of a
// drop (5 s). The drop waits for the copy, so the target gets every picture
// whole; the program goes on, and its work folder holds no half copies.
class SlowDragCopyTest : public BrowserProgramTest {
protected:
    void SetUp() override
    {
        viewerEnv_ = {{"VOREL_DRAG_COPY_PAUSE_MS", pauseMs_}};
        BrowserProgramTest::SetUp();
    }
    // Every picture dragged onto the drop target and let go there: the drop
    // waits for the copy behind the wait dialog, the active window (its id in *wait).
    void DropBehindTheWaitDialog(std::string* wait)
    {
        std::string disabled, enabled;
        ASSERT_TRUE(SelectAllPictures(&disabled, &enabled)) << viewer_->output() << Shot("select");
        ASSERT_NO_FATAL_FAILURE(DragAllOnto(dropWindow_, 175, 175 + menuBar_));
        ASSERT_TRUE(waitUntil([&] { return WaitDialogActive(wait); }, kBound, 200)) << viewer_->output() << Shot("wait");
    }
    void ExpectTheTargetGotNothing() const
    {
        for (const std::string& line : readLines(dropLog_))
            EXPECT_TRUE(line.rfind("file ", 0) != 0 && line.rfind("dropped ", 0) != 0) << line;
    }

    std::string pauseMs_ = "2500";
};

TEST_F(SlowDragCopyTest, ACopyLongerThanTheTargetsWaitIsDroppedWhole)
{
    std::string disabled, enabled;
    ASSERT_TRUE(SelectAllPictures(&disabled, &enabled)) << viewer_->output() << Shot("select");
    DragAllOnto(dropWindow_, 175, 175 + menuBar_);
    ASSERT_TRUE(waitForLine(dropLog_, "dropped ", kBound)) << viewer_->output();
    EXPECT_TRUE(waitForLine(dropLog_, "dropped 3", 1000)) << readLines(dropLog_).back();
    fs::path workFolder;
    for (const std::string& line : readLines(dropLog_)) {
        if (line.rfind("file ", 0) != 0)
            continue;
        EXPECT_NE(line.substr(line.find('\t') + 1), "-1") << line;
        workFolder = fs::path(line.substr(5, line.find('\t') - 5)).parent_path();
    }
    EXPECT_FALSE(workFolder.empty()) << "the target got no pictures";
    if (!workFolder.empty())
        ExpectOnlyWholeCopiesIn(workFolder);
    // The program goes on to its ordinary end.
    display_.key(browser_, "alt+F4");
    EXPECT_EQ(viewer_->waitExit(kBound), 0) << viewer_->output();
}

// The cancel button of the wait dialog, clicked while the drop waits for the
// copy (the pointer is still the drag's): the copy stops, the target hears that
// the drag left and gets nothing, and the program goes on to its ordinary end.
class CancelledDragCopyTest : public SlowDragCopyTest {
protected:
    void SetUp() override
    {
        pauseMs_ = "30000";   // the copy waits for the cancel
        SlowDragCopyTest::SetUp();
    }
};

TEST_F(CancelledDragCopyTest, ACancelWhileTheDropWaitsGivesTheTargetNothing)
{
    std::string wait;
    ASSERT_NO_FATAL_FAILURE(DropBehindTheWaitDialog(&wait));
    // The wait dialog's cancel button is at 205,55 (75 x 23).
    display_.xdotool({"mousemove", "--sync", "--window", wait, "242", "66"});
    display_.xdotool({"click", "1"});
    EXPECT_TRUE(waitUntil([&] { return !WaitDialogActive(&wait); }, kBound, 200)) << Shot("cancel");
    display_.key(browser_, "alt+F4");
    EXPECT_EQ(viewer_->waitExit(kBound), 0) << viewer_->output();
    ExpectTheTargetGotNothing();
}

// The card pulled while the drop waits for the copy. The box that says so comes
// up while the drag still has the pointer and the keys: the drop is given up
// (the target gets nothing), the box takes the key a person presses, and the
// program ends as it does for a pulled card.
class PulledCardDragCopyTest : public SlowDragCopyTest {
protected:
    void SetUp() override
    {
        pauseMs_ = "30000";   // the copy is still under way when the card goes
        SlowDragCopyTest::SetUp();
    }
};

TEST_F(PulledCardDragCopyTest, ACardPulledWhileTheDropWaitsGivesTheDropUpAndItsBoxIsAnswered)
{
    std::string wait;
    ASSERT_NO_FATAL_FAILURE(DropBehindTheWaitDialog(&wait));
    ASSERT_TRUE(PullCard());
    ASSERT_TRUE(waitUntil([&] { return BoxesSaying(kDeviceGone) == 1; }, kBound)) << viewer_->output();
    // The box is the viewer's other window of that name.
    std::string box;
    const auto boxUp = [&] {
        box.clear();
        for (const std::string& id : display_.windowsOfProcess(viewer_->pid()))
            if (id != wait && display_.windowTitle(id) == "Lumora")
                box = id;
        return !box.empty();
    };
    ASSERT_TRUE(waitUntil(boxUp, kBound, 200)) << Shot("box");
    const std::string answered = box;
    ASSERT_TRUE(Press(answered, "Return"));
    EXPECT_TRUE(waitUntil([&] {
        const std::vector<std::string> up = display_.windowsOfProcess(viewer_->pid());
        return std::find(up.begin(), up.end(), answered) == up.end();
    }, kBound, 200)) << "the box takes no answer" << Shot("box-stuck");
    EXPECT_EQ(viewer_->waitExit(kBound), 0) << viewer_->output();
    EXPECT_EQ(Boxes().size(), 1u);
    ExpectTheTargetGotNothing();
}

}  // namespace
