// The installed viewer on a camera reached through libgphoto2's PTP driver: the
// tests' own PTP/IP camera on 127.0.0.1 serves a card, the camera module of the
// installation is pointed at it, and the viewer is started as the device
// monitor starts it for a camera.
#include <atomic>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include "outside/dorn/tests/ptpip/PtpIpCamera.h"
#include "platform/testing/ProgramRun.h"
#include "platform/testing/TempRoot.h"
#include "platform/testing/XDisplay.h"
#include "viewer/sources/camera/tests/CameraFixture.h"

namespace fs = std::filesystem;
using plat::testing::ProgramRun;

namespace {

constexpr int kBoundMs = 60000;

std::string ReadFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The threads of the test's process (the test's own, and any camera serving
// in it).
int ThreadsOfThisProcess()
{
    std::error_code ec;
    int n = 0;
    for (fs::directory_iterator it("/proc/self/task", ec), end; !ec && it != end; it.increment(ec)) ++n;
    return n;
}

// The camera in a process of its own, so that the whole camera can be frozen
// (SIGSTOP) as a camera that hangs is: its connections stay open and nothing
// answers. What it has done is shared with the test through a mapped page.
//
// The test's process is forked only while it has no other thread: the child
// allocates, and a lock another thread held at the fork (the sanitizer's
// allocator takes no care of it) stays held in the child for ever, so that the
// camera listens but never answers and the viewer's first read times out.
class CameraProcess {
public:
    struct Counts {
        std::atomic<int> port{0};
        std::atomic<int> sessions{0};
        std::atomic<int> downloads{0};
        std::atomic<int> objectInfos{0};
    };

    // answerAfterMs: a slow camera (see PtpIpCamera::AnswerAfter); refuseDeletes:
    // a camera that refuses every delete (see PtpIpCamera::RefuseDeletes).
    explicit CameraProcess(const fs::path& card, uint32_t answerAfterMs = 0, bool refuseDeletes = false)
    {
        if (const int threads = ThreadsOfThisProcess(); threads != 1) {
            ADD_FAILURE() << "a camera process forked beside " << threads - 1 << " other thread(s) may never answer";
            return;
        }
        void* page = mmap(nullptr, sizeof(Counts), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
        if (page == MAP_FAILED) return;
        counts_ = new (page) Counts;
        pid_ = fork();
        if (pid_ == 0) {
            PtpIpCamera camera(card);
            if (!camera.Start()) _exit(1);
            camera.AnswerAfter(answerAfterMs);
            camera.RefuseDeletes(refuseDeletes);
            counts_->port = camera.Port();
            for (;;) {  // until the test ends it
                counts_->sessions = camera.Sessions();
                counts_->downloads = camera.Downloads();
                counts_->objectInfos = camera.ObjectInfos();
                usleep(20000);
            }
        }
    }
    ~CameraProcess()
    {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (counts_) munmap(counts_, sizeof(Counts));
    }
    CameraProcess(const CameraProcess&) = delete;
    CameraProcess& operator=(const CameraProcess&) = delete;

    bool Listening(int boundMs) const
    {
        return pid_ > 0 && plat::testing::waitUntil([&] { return counts_->port != 0; }, boundMs);
    }
    std::string PortPath() const
    {
        const std::string port = std::to_string(counts_->port);
        return "127.0.0.1:" + port + ":" + port;
    }
    const Counts& Done() const { return *counts_; }
    bool Signal(int sig) const { return pid_ > 0 && kill(pid_, sig) == 0; }

private:
    pid_t pid_ = -1;
    Counts* counts_ = nullptr;
};

class PtpProgram : public ::testing::Test {
protected:
    plat::testing::TempRoot root;
    camtest::CameraCard card;
    std::unique_ptr<PtpIpCamera> camera;
    fs::path boxLog, config;
    std::unique_ptr<ProgramRun> viewer;

    void SetUp() override
    {
        std::string error;
        ASSERT_TRUE(plat::testing::installSuite(root.path(), &error)) << error;
        card.AddJpeg("100TEST", "IMG_0001.JPG", 320, 240);
        card.AddJpeg("100TEST", "IMG_0002.JPG", 200, 100);
        fs::create_directories(root.path() / "logs");
        boxLog = root.path() / "logs/boxes.log";
        config = root.path() / "GPhotoCam.conf";
        NewCamera();
    }
    void TearDown() override
    {
        plat::testing::killProgramsInRoot(root.path());
        viewer.reset();
    }
    // A camera of its own on the same card, which the module is pointed at.
    void NewCamera()
    {
        camera = std::make_unique<PtpIpCamera>(card.root());
        ASSERT_TRUE(camera->Start()) << "the PTP/IP camera cannot listen on 127.0.0.1";
        std::ofstream(config) << "ptpip=" << camera->PortPath().substr(6) << "\nusb=0\nidle_ms=200\n";
    }
    // Pictures IMG_0003 .. IMG_<last> added to the card's folder beside the first two.
    void AddPictures(int last, int across, int down)
    {
        for (int i = 3; i <= last; ++i) {
            char name[16];
            std::snprintf(name, sizeof name, "IMG_%04d.JPG", i);
            card.AddJpeg("100TEST", name, across, down);
        }
    }
    // The browser is the user's start-up choice.
    void StartWithBrowser()
    {
        int status = -1;
        plat::testing::runToEnd({(plat::testing::buildDir() / "platform/registry/vreg").string(), "set",
                                 "HKCU\\Software\\VOREL\\Lumora\\Settings\\StartUp", "StartType", "dword", "1"},
                                {}, kBoundMs, &status);
        ASSERT_EQ(status, 0);
    }
    // The camera in a process of its own, which the module is pointed at. The
    // camera served in the test's process ends first (its thread must not be
    // running at the fork).
    std::unique_ptr<CameraProcess> CameraOfItsOwn(uint32_t answerAfterMs = 0, bool refuseDeletes = false)
    {
        camera.reset();
        auto process = std::make_unique<CameraProcess>(card.root(), answerAfterMs, refuseDeletes);
        if (!process->Listening(kBoundMs)) return nullptr;
        std::ofstream(config, std::ios::trunc) << "ptpip=" << process->PortPath() << "\nusb=0\nidle_ms=200\n";
        return process;
    }
    // The box the viewer shows now (it has no caption of its own: the window the
    // viewer's name stands for); "" when none came within the bound.
    std::string BoxOnScreen(const plat::testing::XDisplay& display, int boundMs) const
    {
        std::string box;
        plat::testing::waitUntil([&] {
            for (const std::string& id : display.windowsOfProcess(viewer->pid()))
                if (display.windowTitle(id) == "Lumora") box = id;
            return !box.empty();
        }, boundMs);
        return box;
    }
    // The box that tells why the browser goes: it comes on the screen over the
    // browser, which stays until the box is answered, and goes after. Gives the
    // box's text as the box log has it.
    std::string AnswerTheBoxThenTheBrowserGoes(const plat::testing::XDisplay& display)
    {
        const std::string box = BoxOnScreen(display, 3 * kBoundMs);
        if (box.empty()) {
            ADD_FAILURE() << "no box came on the screen\n" << ReadFile(boxLog) << viewer->output();
            return {};
        }
        const std::vector<std::string> browser = display.findWindows("^Lumora 4 Browser$");
        EXPECT_EQ(browser.size(), 1u) << "the browser went before its box was answered\n" << viewer->output();
        // over the browser, or over the dialog of the work that stood over it
        const std::string owner = display.ownerOf(box);
        if (!browser.empty()) {
            EXPECT_TRUE(owner == browser.front() || (!owner.empty() && display.ownerOf(owner) == browser.front()))
                << "the box is not the browser's";
        }
        // a box that went meanwhile cannot be answered
        EXPECT_TRUE(display.key(box, "Return")) << "the box went unanswered\n" << viewer->output();
        EXPECT_TRUE(display.waitForNoWindow("^Lumora 4 Browser$", kBoundMs)) << viewer->output();
        const std::vector<std::string> boxes = plat::testing::readLines(boxLog);
        return boxes.empty() ? std::string() : boxes.front();
    }
    // Closes a window with the window manager's alt+F4 until the viewer has
    // ended, and gives its exit status (none when it did not end within the
    // bound). A key pressed while the window manager still sets up the new
    // window is lost, and is pressed again. A program that waits for
    // something after the close is still caught by what the caller counts
    // meanwhile (a further press changes nothing for it).
    std::optional<int> CloseUntilEnded(const plat::testing::XDisplay& display, const std::string& window, int boundMs,
                                       int pressEveryMs = 5000)
    {
        std::optional<int> status;
        plat::testing::waitUntil([&] {
            display.key(window, "alt+F4");
            status = viewer->waitExit(pressEveryMs);
            return status.has_value();
        }, boundMs, 0);
        return status;
    }
    // The viewer as the monitor starts it for a camera of the module's.
    void StartViewer(const plat::testing::XDisplay* display = nullptr)
    {
        ProgramRun::Options o;
        o.display = display;
        // one argument, as the monitor passes it
        o.args = {"-FromWakely -GPhotoCam.kx3 -PTP/IP Camera"};
        o.env = {{"VOREL_MESSAGE_LOG", boxLog.string()}, {"VOREL_GPHOTOCAM_CONFIG", config.string()}};
        o.logFile = root.path() / "logs/Lumora.log";
        viewer = std::make_unique<ProgramRun>(root.path() / "Lumora/Lumora", o);
        ASSERT_TRUE(viewer->started());
    }
};

// Another program's session holds the camera: the user reads that another
// program is using the device, not a general failure.
TEST_F(PtpProgram, ACameraHeldByAnotherSessionIsReportedInUse)
{
    camera->SetHeldByAnotherSession(true);
    StartViewer();
    EXPECT_TRUE(plat::testing::waitForLine(boxLog, "Another program is using the device", kBoundMs))
        << ReadFile(boxLog) << viewer->output();
    EXPECT_EQ(camera->Sessions(), 0);
}

// A camera that is free opens: the browser (the user's start-up choice) reads
// the pictures' headers for its thumbnails, and the user is told of no failure.
TEST_F(PtpProgram, AFreeCameraOpensAndItsPicturesAreRead)
{
    int status = -1;
    plat::testing::runToEnd({(plat::testing::buildDir() / "platform/registry/vreg").string(), "set",
                             "HKCU\\Software\\VOREL\\Lumora\\Settings\\StartUp", "StartType", "dword", "1"},
                            {}, kBoundMs, &status);
    ASSERT_EQ(status, 0);
    StartViewer();
    EXPECT_TRUE(plat::testing::waitUntil([&] { return camera->Sessions() >= 1 && camera->Downloads() >= 2; },
                                         kBoundMs))
        << ReadFile(boxLog) << viewer->output();
    EXPECT_TRUE(viewer->running());
    EXPECT_EQ(ReadFile(boxLog), "");
}

// A slow camera with a large card: the viewer's first listing of its pictures
// lasts long. The viewer waits for it without freezing: each of the user's ways
// out ends the program at once and cleanly while the listing is still going
// on, and no box claims anything about the camera.
TEST_F(PtpProgram, ALongFirstListingNeverHoldsUpTheWayOut)
{
    plat::testing::XDisplay display;
    if (!display.ok()) GTEST_SKIP() << display.error();
    constexpr int kPictures = 100;
    AddPictures(kPictures, 64, 48);
    struct Case {
        const char* name;
        std::function<void(const std::string& panel)> leave;
    };
    const std::vector<Case> cases = {
        // The Exit button, the fourth of the panel's bottom row.
        {"Exit on the panel", [&](const std::string& panel) { EXPECT_TRUE(display.click(panel, 126 + 18, 123 + 18)); }},
        // pressed again while the program runs: a press can be lost under load
        {"the panel closed from its frame", [&](const std::string& panel) { CloseUntilEnded(display, panel, kBoundMs, 2000); }},
        {"the session ends", [&](const std::string&) { viewer->signal(SIGTERM); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::error_code ec;
        fs::remove(boxLog, ec);
        NewCamera();
        camera->AnswerAfter(300);  // well inside the library's patience for one answer
        StartViewer(&display);
        ASSERT_TRUE(plat::testing::waitUntil([&] { return camera->ObjectInfos() >= 1; }, kBoundMs))
            << viewer->output();
        const std::string panel = display.waitForWindow("^Lumora 4 Transfer$", kBoundMs);
        ASSERT_FALSE(panel.empty()) << viewer->output();
        c.leave(panel);
        const std::optional<int> status = viewer->waitExit(kBoundMs);
        EXPECT_LT(camera->ObjectInfos(), kPictures) << "the program waited for the listing";
        EXPECT_EQ(status, std::optional<int>(0)) << viewer->output();
        EXPECT_EQ(ReadFile(boxLog), "");
        viewer.reset();
    }
}

// What the user clicks while the viewer waits for the slow camera is not lost:
// the settings sheet asked for during the first listing opens once the viewer
// is free for it.
TEST_F(PtpProgram, AClickDuringALongFirstListingIsNotLost)
{
    plat::testing::XDisplay display;
    if (!display.ok()) GTEST_SKIP() << display.error();
    AddPictures(100, 64, 48);
    NewCamera();
    camera->AnswerAfter(300);
    StartViewer(&display);
    ASSERT_TRUE(plat::testing::waitUntil([&] { return camera->ObjectInfos() >= 1; }, kBoundMs)) << viewer->output();
    const std::string panel = display.waitForWindow("^Lumora 4 Transfer$", kBoundMs);
    ASSERT_FALSE(panel.empty()) << viewer->output();
    // The Settings button, the second of the panel's bottom row.
    ASSERT_TRUE(display.click(panel, 50 + 18, 123 + 18));
    camera->AnswerAfter(0);
    EXPECT_FALSE(display.waitForWindow("^Settings$", kBoundMs).empty()) << viewer->output();
    EXPECT_TRUE(viewer->running());
}

// The same slow camera with the browser open: closing the browser, the user's
// way out there, ends the program at once while the listing is still going on.
TEST_F(PtpProgram, ALongListingNeverHoldsUpTheBrowsersWayOut)
{
    plat::testing::XDisplay display;
    if (!display.ok()) GTEST_SKIP() << display.error();
    constexpr int kPictures = 100;
    AddPictures(kPictures, 64, 48);
    StartWithBrowser();
    NewCamera();
    camera->AnswerAfter(300);
    StartViewer(&display);
    const std::string browser = display.waitForWindow("^Lumora 4 Browser$", kBoundMs);
    ASSERT_FALSE(browser.empty()) << viewer->output();
    ASSERT_TRUE(plat::testing::waitUntil([&] { return camera->ObjectInfos() >= 1; }, kBoundMs)) << viewer->output();
    const std::optional<int> status = CloseUntilEnded(display, browser, kBoundMs);
    EXPECT_LT(camera->ObjectInfos(), kPictures) << "the program waited for the listing";
    EXPECT_EQ(status, std::optional<int>(0)) << viewer->output();
    EXPECT_EQ(ReadFile(boxLog), "");
}

// The same at any point of the listing, not only at its start: the program ends
// while the slow camera has answered only a few more of its pictures'
// information (each answer half a second; the way out needs well under the
// many seconds these allow).
TEST_F(PtpProgram, AClosedBrowserEndsTheProgramAtAnyPointOfASlowListing)
{
    plat::testing::XDisplay display;
    if (!display.ok()) GTEST_SKIP() << display.error();
    constexpr int kPictures = 100;
    constexpr int kAnswersAfterTheClose = 20;
    AddPictures(kPictures, 64, 48);
    StartWithBrowser();
    for (const int closedAt : {5, 40}) {
        SCOPED_TRACE("closed after " + std::to_string(closedAt) + " pictures' information");
        NewCamera();
        camera->AnswerAfter(500);
        StartViewer(&display);
        const std::string browser = display.waitForWindow("^Lumora 4 Browser$", kBoundMs);
        ASSERT_FALSE(browser.empty()) << viewer->output();
        ASSERT_TRUE(plat::testing::waitUntil([&] { return camera->ObjectInfos() >= closedAt; }, 3 * kBoundMs))
            << viewer->output();
        // counted from the first press: a press lost under load (as happens to
        // a window the window manager has only just taken) is made again, and
        // the answers meanwhile count against the program
        const int atTheClose = camera->ObjectInfos();
        const std::optional<int> status = CloseUntilEnded(display, browser, 3 * kBoundMs, 2000);
        EXPECT_LT(camera->ObjectInfos() - atTheClose, kAnswersAfterTheClose) << "the program waited for the listing";
        EXPECT_EQ(status, std::optional<int>(0)) << viewer->output();
        EXPECT_EQ(ReadFile(boxLog), "");
        viewer.reset();
    }
}

// A camera that hangs (its process frozen): the user is told that the device is
// not answering, never that the card holds no pictures, and the browser closes
// as it does for a card pulled out. The camera hangs before the viewer opens
// it, and while the browser is reading its thumbnails.
TEST_F(PtpProgram, AFrozenCameraIsReportedAsNotAnswering)
{
    plat::testing::XDisplay display;
    if (!display.ok()) GTEST_SKIP() << display.error();
    AddPictures(40, 640, 480);
    StartWithBrowser();
    struct Case {
        bool beforeStart;
        const char* says;
    };
    // A camera that never answered could not be opened; one that stops
    // answering while in use is gone as an unplugged one is.
    for (const Case& c : {Case{true, "The camera could not be opened."},
                          Case{false, "The device was removed or is no longer answering."}}) {
        const bool beforeStart = c.beforeStart;
        SCOPED_TRACE(beforeStart ? "frozen before the viewer starts" : "frozen while thumbnails are read");
        std::error_code ec;
        fs::remove(boxLog, ec);
        std::unique_ptr<CameraProcess> frozen = CameraOfItsOwn();
        ASSERT_TRUE(frozen);
        if (beforeStart) {
            ASSERT_TRUE(frozen->Signal(SIGSTOP));
        }
        StartViewer(&display);
        if (!beforeStart) {
            ASSERT_TRUE(plat::testing::waitUntil([&] { return frozen->Done().downloads >= 2; }, kBoundMs))
                << ReadFile(boxLog) << viewer->output();
            ASSERT_TRUE(frozen->Signal(SIGSTOP));
        }
        EXPECT_TRUE(plat::testing::waitForLine(boxLog, c.says, 3 * kBoundMs))
            << ReadFile(boxLog) << viewer->output();
        EXPECT_EQ(ReadFile(boxLog).find("no pictures"), std::string::npos) << ReadFile(boxLog);
        if (!beforeStart) {
            // The box answered, the browser closes with the camera, as for a card pulled out.
            AnswerTheBoxThenTheBrowserGoes(display);
            viewer->waitExit(kBoundMs);
            EXPECT_EQ(plat::testing::readLines(boxLog).size(), 1u) << "told once: " << ReadFile(boxLog);
        }
        frozen->Signal(SIGCONT);
        plat::testing::killProgramsInRoot(root.path());
        viewer.reset();
    }
}

// A camera that hangs while the browser is idle, found when the user opens a
// picture: the open's failure and the main frame's watch may both find it, and
// the user is told once, then the browser closes.
TEST_F(PtpProgram, AFrozenCameraFoundByOpeningAPictureIsToldOnce)
{
    plat::testing::XDisplay display;
    if (!display.ok()) GTEST_SKIP() << display.error();
    AddPictures(4, 640, 480);
    StartWithBrowser();
    std::unique_ptr<CameraProcess> frozen = CameraOfItsOwn();
    ASSERT_TRUE(frozen);
    StartViewer(&display);
    const std::string browser = display.waitForWindow("^Lumora 4 Browser$", kBoundMs);
    ASSERT_FALSE(browser.empty()) << viewer->output();
    ASSERT_TRUE(plat::testing::waitUntil([&] { return frozen->Done().downloads >= 4; }, kBoundMs))
        << viewer->output();
    ASSERT_TRUE(frozen->Signal(SIGSTOP));
    // Every picture opened at once, each open asking the frozen camera.
    display.key(browser, "Tab");
    display.key(browser, "Right");
    display.key(browser, "ctrl+a");
    display.key(browser, "Return");
    const std::string gone = "The device was removed or is no longer answering.";
    ASSERT_TRUE(plat::testing::waitForLine(boxLog, gone, 3 * kBoundMs)) << ReadFile(boxLog) << viewer->output();
    // Every box answered until the browser has closed with the camera.
    EXPECT_TRUE(plat::testing::waitUntil([&] {
        if (display.findWindows("^Lumora 4 Browser$").empty()) return true;
        const std::string box = BoxOnScreen(display, 1000);
        if (!box.empty()) display.key(box, "Return");
        return false;
    }, 3 * kBoundMs)) << ReadFile(boxLog) << viewer->output();
    viewer->waitExit(kBoundMs);
    const std::vector<std::string> boxes = plat::testing::readLines(boxLog);
    EXPECT_EQ(boxes.size(), 1u) << ReadFile(boxLog);
    EXPECT_TRUE(!boxes.empty() && boxes.front().find(gone) != std::string::npos) << ReadFile(boxLog);
    frozen->Signal(SIGCONT);
}

// The same camera hanging part-way through the viewer's first listing of it, the
// transfer panel up: the user is told it does not answer, never that it holds no
// pictures.
TEST_F(PtpProgram, ACameraFrozenDuringItsFirstListingIsNotTakenAsEmpty)
{
    plat::testing::XDisplay display;
    if (!display.ok()) GTEST_SKIP() << display.error();
    AddPictures(40, 64, 48);
    std::unique_ptr<CameraProcess> frozen = CameraOfItsOwn(100);
    ASSERT_TRUE(frozen);
    StartViewer(&display);
    ASSERT_TRUE(plat::testing::waitUntil([&] { return frozen->Done().objectInfos >= 3; }, kBoundMs))
        << viewer->output();
    ASSERT_TRUE(frozen->Signal(SIGSTOP));
    EXPECT_TRUE(plat::testing::waitForLine(boxLog, "The camera could not be opened.", 3 * kBoundMs))
        << ReadFile(boxLog) << viewer->output();
    EXPECT_EQ(ReadFile(boxLog).find("no pictures"), std::string::npos) << ReadFile(boxLog);
    frozen->Signal(SIGCONT);
}

// The camera's program ends (its connection drops) while the user saves its
// pictures to a folder or transfers them: the user is told that the camera is
// gone, never that the destination is full or a picture missing; the browser
// closes with the camera as it does for a card pulled out; no picture is left
// half written; and the viewer itself is not ended by the dead connection.
TEST_F(PtpProgram, ACameraThatGoesDuringASaveOrATransferIsReportedGone)
{
    plat::testing::XDisplay display;
    if (!display.ok()) GTEST_SKIP() << display.error();
    AddPictures(16, 640, 480);
    StartWithBrowser();
    const fs::path transferred = root.path() / "Pictures";
    const std::string vreg = (plat::testing::buildDir() / "platform/registry/vreg").string();
    const std::string settings = "HKCU\\Software\\VOREL\\Lumora\\Settings\\";
    for (const std::vector<std::string>& set :
         {std::vector<std::string>{"Transfer", "TransferFile", "multi_sz", transferred.string()},
          std::vector<std::string>{"FileInfo", "CaptionCopy", "dword", "0"}}) {
        int status = -1;
        plat::testing::runToEnd({vreg, "set", settings + set[0], set[1], set[2], set[3]}, {}, kBoundMs, &status);
        ASSERT_EQ(status, 0);
    }
    std::set<std::string> pictures;
    for (const auto& e : fs::directory_iterator(card.root() / "DCIM/100TEST")) pictures.insert(ReadFile(e.path()));
    struct Case {
        const char* what;
        fs::path target;
        std::function<void(const std::string& browser, const fs::path& target)> start;
    };
    // A key pressed while the window manager still sets up a new window is lost
    // (more so under load): each step is pressed again until what it starts is
    // seen, and the folder typed again until the chooser has taken it and gone.
    const auto saveTo = [&](const std::string& browser, const fs::path& target) {
        ASSERT_TRUE(plat::testing::waitUntil([&] {
            std::string chooser = display.waitForWindow("[Ff]older", 0);
            if (chooser.empty()) {
                display.key(browser, "alt+f");
                display.key(browser, "s");
                chooser = display.waitForWindow("[Ff]older", 3000);
                if (chooser.empty()) return false;
            }
            display.key(chooser, "ctrl+a");   // what a lost key left of the folder goes
            display.type(chooser, target.string());
            display.key(chooser, "Return");
            return display.waitForNoWindow("[Ff]older", 5000);
        }, 2 * kBoundMs)) << viewer->output();
    };
    const auto transfer = [&](const std::string& browser, const fs::path& target) {
        const auto started = [&] {
            std::error_code ec;
            return !display.findWindows("^Transferring pictures$").empty() ||
                   fs::recursive_directory_iterator(target, ec) != fs::recursive_directory_iterator();
        };
        ASSERT_TRUE(plat::testing::waitUntil([&] {
            display.key(browser, "alt+f");
            display.key(browser, "t");
            return plat::testing::waitUntil(started, 5000);
        }, 2 * kBoundMs)) << viewer->output();
    };
    for (const Case& c : {Case{"a save", root.path() / "saved", saveTo}, Case{"a transfer", transferred, transfer}}) {
        SCOPED_TRACE(c.what);
        std::error_code ec;
        fs::remove(boxLog, ec);
        fs::create_directories(c.target);
        std::unique_ptr<CameraProcess> camera = CameraOfItsOwn(100);
        ASSERT_TRUE(camera);
        StartViewer(&display);
        const std::string browser = display.waitForWindow("^Lumora 4 Browser$", kBoundMs);
        ASSERT_FALSE(browser.empty()) << viewer->output();
        // every picture selected once the browser has read them all
        ASSERT_TRUE(plat::testing::waitUntil([&] { return camera->Done().downloads >= 16; }, kBoundMs))
            << viewer->output();
        display.key(browser, "Tab");
        display.key(browser, "Right");
        display.key(browser, "ctrl+a");
        c.start(browser, c.target);
        const auto copies = [&] {
            std::vector<fs::path> files;
            for (auto it = fs::recursive_directory_iterator(c.target, ec); !ec && it != fs::recursive_directory_iterator();
                 it.increment(ec))
                if (it->is_regular_file(ec) && it->path().filename().string()[0] != '.') files.push_back(it->path());
            return files;
        };
        ASSERT_TRUE(plat::testing::waitUntil([&] { return !copies().empty(); }, kBoundMs))
            << ReadFile(boxLog) << viewer->output();
        ASSERT_TRUE(camera->Signal(SIGKILL));

        // One box says why, and waits over the browser for its answer.
        const std::string first = AnswerTheBoxThenTheBrowserGoes(display);
        EXPECT_TRUE(first.find("The device was removed or is no longer answering.") != std::string::npos ||
                    first.find("the connection to the camera failed.") != std::string::npos)
            << ReadFile(boxLog) << viewer->output();
        viewer->waitExit(kBoundMs);
        EXPECT_EQ(plat::testing::readLines(boxLog).size(), 1u) << "told once: " << ReadFile(boxLog);
        EXPECT_EQ(ReadFile(boxLog).find("free space"), std::string::npos) << ReadFile(boxLog);
        EXPECT_EQ(ReadFile(boxLog).find("could not be found"), std::string::npos) << ReadFile(boxLog);
        for (const fs::path& p : copies())
            EXPECT_TRUE(pictures.count(ReadFile(p))) << "left half written: " << p;
        const std::optional<int> status = viewer->waitExit(0);
        EXPECT_EQ(status, std::optional<int>(0)) << viewer->output();
        plat::testing::killProgramsInRoot(root.path());
        viewer.reset();
    }
}

// The camera goes (its program killed) or hangs (frozen) part-way through the
// browser's first listing of it: the box that says so waits over the browser
// for its answer, and only then does the browser close.
TEST_F(PtpProgram, ACameraLostDuringTheBrowsersFirstListingIsToldBeforeTheBrowserGoes)
{
    plat::testing::XDisplay display;
    if (!display.ok()) GTEST_SKIP() << display.error();
    AddPictures(40, 64, 48);
    StartWithBrowser();
    for (const int sig : {SIGKILL, SIGSTOP}) {
        SCOPED_TRACE(sig == SIGKILL ? "killed" : "frozen");
        std::error_code ec;
        fs::remove(boxLog, ec);
        std::unique_ptr<CameraProcess> camera = CameraOfItsOwn(100);
        ASSERT_TRUE(camera);
        StartViewer(&display);
        ASSERT_FALSE(display.waitForWindow("^Lumora 4 Browser$", kBoundMs).empty()) << viewer->output();
        ASSERT_TRUE(plat::testing::waitUntil([&] { return camera->Done().objectInfos >= 3; }, kBoundMs))
            << viewer->output();
        ASSERT_TRUE(camera->Signal(sig));
        AnswerTheBoxThenTheBrowserGoes(display);
        EXPECT_EQ(viewer->waitExit(kBoundMs), std::optional<int>(0)) << viewer->output();
        EXPECT_EQ(plat::testing::readLines(boxLog).size(), 1u) << "told once: " << ReadFile(boxLog);
        EXPECT_EQ(ReadFile(boxLog).find("no pictures"), std::string::npos) << ReadFile(boxLog);
        camera->Signal(SIGCONT);
        plat::testing::killProgramsInRoot(root.path());
        viewer.reset();
    }
}

// The camera goes while several of its pictures are being deleted: the user
// is told once, by one box on the screen, and the browser closes after it.
TEST_F(PtpProgram, ACameraThatGoesDuringADeleteIsToldByOneBox)
{
    plat::testing::XDisplay display;
    if (!display.ok()) GTEST_SKIP() << display.error();
    constexpr int kPictures = 12;
    AddPictures(kPictures, 64, 48);
    StartWithBrowser();
    std::unique_ptr<CameraProcess> camera = CameraOfItsOwn(150);
    ASSERT_TRUE(camera);
    StartViewer(&display);
    const std::string browser = display.waitForWindow("^Lumora 4 Browser$", kBoundMs);
    ASSERT_FALSE(browser.empty()) << viewer->output();
    ASSERT_TRUE(plat::testing::waitUntil([&] { return camera->Done().downloads >= kPictures; }, kBoundMs))
        << viewer->output();
    const auto onTheCamera = [&] {
        int n = 0;
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(card.root() / "DCIM/100TEST", ec)) n += e.is_regular_file(ec);
        return n;
    };
    // every picture selected, Delete, and the question answered with OK (the
    // focus starts on Cancel, the safe answer)
    display.key(browser, "Tab");
    display.key(browser, "Right");
    display.key(browser, "ctrl+a");
    display.key(browser, "Delete");
    const std::string question = BoxOnScreen(display, kBoundMs);
    ASSERT_FALSE(question.empty()) << ReadFile(boxLog) << viewer->output();
    display.key(question, "Tab");
    display.key(question, "space");
    ASSERT_TRUE(plat::testing::waitUntil([&] { return onTheCamera() <= kPictures - 2; }, kBoundMs))
        << ReadFile(boxLog) << viewer->output();
    ASSERT_TRUE(camera->Signal(SIGKILL));
    ASSERT_GE(onTheCamera(), 1) << "the delete had ended before the camera went";
    // Every box on the screen answered until the browser has closed.
    std::set<std::string> boxes;
    EXPECT_TRUE(plat::testing::waitUntil([&] {
        if (display.findWindows("^Lumora 4 Browser$").empty()) return true;
        const std::string box = BoxOnScreen(display, 1000);
        if (!box.empty() && box != question && display.key(box, "Return")) boxes.insert(box);
        return false;
    }, 3 * kBoundMs)) << ReadFile(boxLog) << viewer->output();
    EXPECT_EQ(boxes.size(), 1u) << ReadFile(boxLog);
    EXPECT_EQ(viewer->waitExit(kBoundMs), std::optional<int>(0)) << viewer->output();
}

// A camera that refuses a delete (a locked card) while its driver answers
// success: the user is told of the camera's error, and the picture stays on the
// camera; the viewer goes on.
TEST_F(PtpProgram, ADeleteTheCameraRefusesIsReportedAndThePictureStays)
{
    plat::testing::XDisplay display;
    if (!display.ok()) GTEST_SKIP() << display.error();
    AddPictures(4, 64, 48);
    StartWithBrowser();
    std::unique_ptr<CameraProcess> camera = CameraOfItsOwn(0, true);
    ASSERT_TRUE(camera);
    StartViewer(&display);
    const std::string browser = display.waitForWindow("^Lumora 4 Browser$", kBoundMs);
    ASSERT_FALSE(browser.empty()) << viewer->output();
    ASSERT_TRUE(plat::testing::waitUntil([&] { return camera->Done().downloads >= 4; }, kBoundMs))
        << viewer->output();
    // a picture selected, Delete, and the question answered with OK (the focus
    // starts on Cancel, the safe answer)
    display.key(browser, "Tab");
    display.key(browser, "Right");
    display.key(browser, "Delete");
    ASSERT_TRUE(plat::testing::waitUntil([&] { return !plat::testing::readLines(boxLog).empty(); }, kBoundMs))
        << viewer->output();
    const std::string question = BoxOnScreen(display, kBoundMs);
    ASSERT_FALSE(question.empty()) << ReadFile(boxLog) << viewer->output();
    display.key(question, "Tab");
    display.key(question, "space");
    EXPECT_TRUE(plat::testing::waitForLine(boxLog, "The camera reported an error.", kBoundMs))
        << ReadFile(boxLog) << viewer->output();
    for (const char* name : {"IMG_0001.JPG", "IMG_0002.JPG", "IMG_0003.JPG", "IMG_0004.JPG"})
        EXPECT_TRUE(fs::exists(card.PathOf("100TEST", name))) << name;
    EXPECT_TRUE(viewer->running());
}

}  // namespace
