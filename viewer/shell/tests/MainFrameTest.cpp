#include "viewer/shell/tests/ShellTestSupport.h"

#include "viewer/shell/MainFrame.h"
#include "viewer/shell/common/MessageIdRecord.h"
#include "viewer/shell/common/RegistryNames.h"
#include "viewer/shell/common/ViewerMessages.h"

#include "platform/desktop/Desktop.h"
#include "platform/msg/Messages.h"
#include "platform/msg/MessageWait.h"
#include "platform/msg/Messaging.h"
#include "platform/shell/HelpTopic.h"
#include "platform/shell/HelpWindow.h"
#include "platform/thread/Event.h"
#include "viewer/sources/JqIfMngResult.h"

#include <QApplication>
#include <QDialog>
#include <QTextBrowser>

#include <filesystem>
#include <functional>
#include <fstream>
#include <thread>

namespace fs = std::filesystem;

namespace {

class MainFrameTest : public ShellFixture {
protected:
    void SetUp() override
    {
        ShellFixture::SetUp();
        app_ = StartApp({"-FromWakely"});
        frame_ = app_->MainFrame();
        ASSERT_NE(frame_, nullptr);
    }
    void TearDown() override
    {
        app_->ExitInstance();
        app_.reset();
        ShellFixture::TearDown();
    }
    // The registered message as the monitor sends it, handled now.
    void Notify(int index)
    {
        plat::sendMessage(frame_->Handle(), CMainFrame::WakelyMessage(), 0, index);
        PumpFor(20);
    }
    // One tick of the status timer, its outcome handled.
    void Tick()
    {
        frame_->OnTimer();
        ASSERT_TRUE(PumpUntil([&] { return !frame_->DeviceCheckPending(); }));
    }
    RecordingWindow& Panel() { return *windows_->panel; }
    int Boxes(uint32_t id) const
    {
        int n = 0;
        for (const BoxRecord& b : boxes_)
            n += b.text == UsaText(id);
        return n;
    }

    std::unique_ptr<CLumoraApp> app_;
    CMainFrame* frame_ = nullptr;
};

}  // namespace

TEST_F(MainFrameTest, DriveNotificationOpensTheTarget)
{
    std::ofstream(installDir_ / "temp" / "old.jpg") << "x";
    Notify(4);  // no MessageID key: a drive falls back to its letter
    ASSERT_TRUE(app_->targetOpen);
    EXPECT_EQ(app_->currentIndex, 4);
    EXPECT_STREQ(app_->targetRecord.Name, "E:");
    EXPECT_TRUE(frame_->StatusTimerRunning());
    plat::LParam index = -1;
    ASSERT_TRUE(PumpUntil([&] { return Panel().got(UM_TARGET_OPENED, &index); }));
    EXPECT_EQ(index, 4);
    EXPECT_EQ(windows_->panelIndex, 4);
    EXPECT_EQ(UserString(kLastTargetKey, kNameValue), "E:");
    EXPECT_FALSE(fs::exists(installDir_ / "temp" / "old.jpg"));
}

TEST_F(MainFrameTest, DeviceCheckPausedByAWorkerRunsOnTheUiThread)
{
    Notify(4);
    ASSERT_TRUE(frame_->StatusTimerRunning());
    struct Case {
        const char* what;
        bool cardCreatable;
        bool resumed;
    };
    const Case cases[] = {{"restarted", true, true}, {"cannot restart", false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        parts_->card = false;  // the restart opens the card again and checks it
        parts_->cardCreatable = c.cardCreatable;
        parts_->callsOffUiThread = 0;
        bool resumed = !c.resumed;
        plat::Event done = plat::Event::create(plat::Event::Reset::Manual, false);
        std::thread worker([&] {
            frame_->SuspendDeviceCheck();
            resumed = frame_->ResumeDeviceCheck();
            done.set();
        });
        EXPECT_EQ(plat::waitServingSends(done, 30000), plat::kWaitSignalled);
        worker.join();
        PumpFor(20);
        EXPECT_EQ(resumed, c.resumed);
        EXPECT_EQ(frame_->StatusTimerRunning(), c.resumed);
        EXPECT_EQ(parts_->callsOffUiThread.load(), 0);
    }
}

TEST_F(MainFrameTest, TickDuringAPauseLeavesTheCheckStopped)
{
    Notify(4);
    frame_->SuspendDeviceCheck();
    frame_->OnTimer();  // a tick that was already on its way
    EXPECT_FALSE(frame_->StatusTimerRunning());
    EXPECT_TRUE(frame_->ResumeDeviceCheck());
    EXPECT_TRUE(frame_->StatusTimerRunning());
}

// A card that is slow to answer holds up neither the windows nor the next
// tick; a worker that pauses the check goes on only once the check has left
// the card.
TEST_F(MainFrameTest, ASlowCardCheckLeavesTheWindowsAnswering)
{
    windows_->OpenBrowser(false);
    Notify(4);
    plat::Event release = plat::Event::create(plat::Event::Reset::Manual, false);
    parts_->checkGate = &release;
    const int before = parts_->cardChecks.load();
    frame_->OnTimer();
    ASSERT_TRUE(frame_->DeviceCheckPending());
    RecordingWindow& view = *windows_->browserView;
    plat::postMessage(view.handle(), UM_SHOW_HINT, 0, 0);
    ASSERT_TRUE(PumpUntil([&] { return view.got(UM_SHOW_HINT); }));
    frame_->OnTimer();   // the next tick starts no second check
    EXPECT_TRUE(frame_->StatusTimerRunning());
    std::atomic<bool> paused{false};
    std::thread worker([&] {
        frame_->SuspendDeviceCheck();
        paused = true;
    });
    PumpFor(200);
    EXPECT_FALSE(paused.load());
    release.set();
    ASSERT_TRUE(PumpUntil([&] { return paused.load() && !frame_->DeviceCheckPending(); }));
    worker.join();
    parts_->checkGate = nullptr;
    EXPECT_EQ(parts_->cardChecks.load(), before + 1);
    EXPECT_FALSE(frame_->StatusTimerRunning());
    EXPECT_EQ(parts_->callsOffUiThread.load(), 0);
    EXPECT_TRUE(frame_->ResumeDeviceCheck());
}

// The frame goes (the program's end) while a check still reads a card that does
// not answer, a failing reader: the end does not wait for the card's reads; the
// check is left to end by itself. (The browser's own close is the user's case:
// ProgramTest.ClosingTheBrowserDoesNotWaitForACardCheckThatHangs.)
TEST_F(MainFrameTest, TheFramesEndLeavesASlowCardCheckToItself)
{
    windows_->OpenBrowser(false);
    Notify(4);
    plat::Event release = plat::Event::create(plat::Event::Reset::Manual, false);
    parts_->checkGate = &release;
    parts_->statuses = {JqIfMngResult_StatusNoCard};   // nothing more is read of the parts after it
    const int ended = parts_->cardChecksEnded.load();
    frame_->OnTimer();
    ASSERT_TRUE(frame_->DeviceCheckPending());
    app_->ExitInstance();
    EXPECT_FALSE(windows_->browserFrame);
    EXPECT_EQ(parts_->cardChecksEnded.load(), ended) << "the end waited for the card";
    release.set();
    // the parts are the test's until the check has left them
    EXPECT_TRUE(PumpUntil([&] { return parts_->cardChecksEnded.load() == ended + 1; }));
    parts_->checkGate = nullptr;
}

// The work window's close ends the check while one still reads a card that does
// not answer: the call comes back at once, and what the check finds when the
// card answers at last (here, a card of another kind) is dropped: no box, no
// closing of the target, no check after it, also when a reader that ends after
// the close asks for the check again.
TEST_F(MainFrameTest, EndingTheCheckDoesNotWaitForTheCardAndDropsWhatItFinds)
{
    windows_->OpenBrowser(false);
    Notify(4);
    plat::Event release = plat::Event::create(plat::Event::Reset::Manual, false);
    parts_->checkGate = &release;
    parts_->statuses = {JqIfMngResult_StatusNotOurs};
    const int checks = parts_->cardChecks.load();
    const int ended = parts_->cardChecksEnded.load();
    frame_->OnTimer();
    ASSERT_TRUE(frame_->DeviceCheckPending());
    frame_->EndDeviceCheck();
    EXPECT_EQ(parts_->cardChecksEnded.load(), ended) << "the end of the check waited for the card";
    release.set();
    ASSERT_TRUE(PumpUntil([&] { return !frame_->DeviceCheckPending(); }));
    parts_->checkGate = nullptr;
    EXPECT_TRUE(frame_->ResumeDeviceCheck());
    frame_->OnTimer();   // a tick that was already on its way
    PumpFor(100);
    EXPECT_TRUE(boxes_.empty()) << boxes_[0].text;
    EXPECT_FALSE(frame_->MessageShown());
    EXPECT_FALSE(frame_->StatusTimerRunning());
    EXPECT_EQ(parts_->cardChecks.load(), checks + 1);
}

TEST_F(MainFrameTest, SecondDeviceWhileOpenIsRefused)
{
    Notify(4);
    Notify(5);
    EXPECT_EQ(Boxes(61606), 1);
    EXPECT_EQ(app_->currentIndex, 4);
    EXPECT_EQ(parts_->cardCreations, 1);
}

// A device that arrives while the box about the lost target is up is not
// refused: the program hands it on at its end, once the old target is gone.
// The same device, or another one, while the target is fine is still refused.
TEST_F(MainFrameTest, DeviceArrivingWhileTheLostTargetClosesIsHandedOnAtTheEnd)
{
    Notify(4);
    Notify(5);
    EXPECT_EQ(Boxes(61606), 1);
    EXPECT_EQ(frame_->PendingArrival(), -1);
    plat::sendMessage(frame_->Handle(), UM_TARGET_MESSAGE, 0, 61667);   // the device is gone
    ASSERT_TRUE(frame_->MessageShown());
    Notify(4);
    EXPECT_EQ(Boxes(61606), 1) << "the card put back is refused";
    EXPECT_EQ(frame_->PendingArrival(), 4);
    EXPECT_EQ(app_->currentIndex, 4);
    EXPECT_EQ(parts_->cardCreations, 1);
    EXPECT_TRUE(handedOn_.empty());
    app_->ExitInstance();
    EXPECT_EQ(handedOn_, std::vector<int>{4});
}

// A kept arrival is opened at the end only while it still stands: the card
// pulled again with the box still up, or a session that ends, leave nothing
// to open; another drive going changes nothing of it.
TEST_F(MainFrameTest, AKeptArrivalGoesWithItsCardOrTheSession)
{
    const auto removeVolumes = [this](uint32_t mask) {
        plat::DeviceChange gone{plat::kDeviceTypeVolume, mask};
        frame_->WindowProc(plat::kMsgDeviceChange, plat::kDeviceRemoveComplete, reinterpret_cast<plat::LParam>(&gone));
    };
    struct Case {
        const char* what;
        std::function<void()> then;
        std::vector<int> handedOn;
    };
    const Case cases[] = {
        {"the card pulled again", [&] { removeVolumes(1u << 4); }, {}},
        {"another card pulled", [&] { removeVolumes(1u << 5); }, {4}},
        {"the session ends, the card put back once more",
         [&] {
             frame_->WindowProc(plat::kMsgQueryEndSession, 0, 0);
             Notify(4);
         },
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        handedOn_.clear();
        Notify(4);
        plat::sendMessage(frame_->Handle(), UM_TARGET_MESSAGE, 0, 61667);   // the card is gone
        Notify(4);                                                          // and back
        ASSERT_EQ(frame_->PendingArrival(), 4);
        c.then();
        app_->ExitInstance();
        EXPECT_EQ(handedOn_, c.handedOn);
        app_.reset();
        app_ = StartApp({"-FromWakely"});
        frame_ = app_->MainFrame();
        ASSERT_NE(frame_, nullptr);
    }
}

TEST_F(MainFrameTest, UnnamedCameraClosesOnce)
{
    Notify(26);  // no record for a camera class
    ASSERT_TRUE(PumpUntil([&] { return Panel().got(plat::kMsgClose); }));
    EXPECT_EQ(Boxes(61602), 1);
    EXPECT_EQ(boxes_.back().owner, windows_->TransferPanel());
    EXPECT_EQ(boxes_.back().icon, plat::MessageIcon::Stop);
    EXPECT_TRUE(frame_->MessageShown());
}

TEST_F(MainFrameTest, ControllerMappingTable)
{
    // Each mapping on a frame whose latch is still open.
    const struct { int result; uint32_t text; } cases[] = {
        {102, 61663}, {103, 61663}, {-114, 61602}, {-112, 61685}, {-107, 61687}, {-5, 61612},
    };
    for (const auto& c : cases) {
        app_->ExitInstance();
        app_.reset();
        boxes_.clear();
        app_ = StartApp({"-FromWakely"});
        frame_ = app_->MainFrame();
        parts_->controllerResult = c.result;
        MessageIdRecord cam;
        cam.SetName("/cf/W310.kx3");
        cam.SetCapability("M");
        ASSERT_TRUE(WriteMessageID(26, cam));
        Notify(26);
        PumpUntil([&] { return !boxes_.empty(); });
        ASSERT_EQ(boxes_.size(), 1u) << c.result;
        EXPECT_EQ(boxes_[0].text, UsaText(c.text)) << c.result;
    }
}

TEST_F(MainFrameTest, TimerStatuses)
{
    windows_->OpenBrowser(false);
    Notify(4);
    RecordingWindow& view = *windows_->browserView;

    parts_->statuses = {JqIfMngResult_StatusFilesChanged};
    Tick();
    parts_->statuses = {JqIfMngResult_StatusFoldersChanged};
    Tick();
    PumpFor(20);
    EXPECT_EQ(view.count(UM_TARGET_FILES_CHANGED), 1);
    EXPECT_EQ(view.count(UM_TARGET_CHANGED), 1);
    EXPECT_TRUE(frame_->StatusTimerRunning());

    // The camera's warning is shown at every tick and the watch goes on.
    parts_->statuses = {JqIfMngResult_Module135, JqIfMngResult_Module135};
    Tick();
    Tick();
    EXPECT_EQ(Boxes(61614), 2);
    EXPECT_TRUE(frame_->StatusTimerRunning());
    EXPECT_FALSE(windows_->browserFrame->got(plat::kMsgClose));

    // Two fatal statuses in a row: one box, one close.
    parts_->statuses = {JqIfMngResult_NoAnswer};
    Tick();
    EXPECT_FALSE(frame_->StatusTimerRunning());
    parts_->statuses = {JqIfMngResult_StatusNoCard};
    Tick();
    PumpFor(50);
    EXPECT_EQ(Boxes(61667), 1);
    EXPECT_EQ(Boxes(61616), 0);
    EXPECT_EQ(windows_->browserFrame->count(plat::kMsgClose), 1);
}

TEST_F(MainFrameTest, CardOrderFileAsksForATransfer)
{
    Notify(4);
    parts_->transferRequested = true;
    windows_->modal = true;
    Tick();
    PumpFor(20);
    EXPECT_FALSE(Panel().got(UM_TRANSFER_REQUEST));
    windows_->modal = false;
    // A tick that finds the card changed reads it again first; the request
    // waits for a tick that finds it settled.
    for (int changed : {JqIfMngResult_StatusFilesChanged, JqIfMngResult_StatusFoldersChanged,
                        JqIfMngResult_StatusBothChanged}) {
        parts_->statuses = {changed};
        Tick();
    }
    PumpFor(20);
    EXPECT_FALSE(Panel().got(UM_TRANSFER_REQUEST));
    Tick();
    ASSERT_TRUE(PumpUntil([&] { return Panel().got(UM_TRANSFER_REQUEST); }));
}

TEST_F(MainFrameTest, DeviceRemoval)
{
    Notify(4);
    plat::DeviceChange other{plat::kDeviceTypeVolume, 1u << 5};
    frame_->WindowProc(plat::kMsgDeviceChange, plat::kDeviceRemoveComplete, reinterpret_cast<plat::LParam>(&other));
    PumpFor(20);
    EXPECT_TRUE(boxes_.empty());
    EXPECT_TRUE(frame_->StatusTimerRunning());
    // Several volumes at once, the current one not the highest.
    plat::DeviceChange several{plat::kDeviceTypeVolume, (1u << 4) | (1u << 7)};
    EXPECT_EQ(frame_->WindowProc(plat::kMsgDeviceChange, plat::kDeviceRemoveComplete,
                                 reinterpret_cast<plat::LParam>(&several)),
              1);
    ASSERT_TRUE(PumpUntil([&] { return Panel().got(plat::kMsgClose); }));
    EXPECT_EQ(Boxes(61667), 1);
    EXPECT_FALSE(frame_->StatusTimerRunning());
}

TEST_F(MainFrameTest, StartWithoutMonitorReopensTheLastTarget)
{
    MessageIdRecord last;
    last.SetName("F:");
    ASSERT_TRUE(app_->Settings()->SaveLastTarget(last));
    frame_->OnStartWithoutMonitor(0);
    EXPECT_TRUE(app_->targetOpen);
    EXPECT_EQ(app_->currentIndex, 5);
    ASSERT_TRUE(PumpUntil([&] { return Panel().got(UM_TARGET_OPENED); }));
    EXPECT_EQ(windows_->panelIndex, 5);
}

TEST_F(MainFrameTest, StartWithoutMonitorToleratesTheCameraWarning)
{
    MessageIdRecord last;
    last.SetName("/cf/W310.kx3");
    last.SetCapability("Snapwren310");
    ASSERT_TRUE(app_->Settings()->SaveLastTarget(last));
    parts_->statuses = {JqIfMngResult_Module135};
    frame_->OnStartWithoutMonitor(0);
    EXPECT_TRUE(app_->targetOpen);
    EXPECT_EQ(app_->currentIndex, 26);
    EXPECT_EQ(Boxes(61669), 0);
}

TEST_F(MainFrameTest, FailedStartWithoutMonitorLeavesNoController)
{
    MessageIdRecord last;
    last.SetName("/cf/W310.kx3");
    last.SetCapability("Snapwren310");
    ASSERT_TRUE(app_->Settings()->SaveLastTarget(last));
    parts_->statuses = {JqIfMngResult_NoAnswer};
    frame_->OnStartWithoutMonitor(0);
    EXPECT_FALSE(app_->targetOpen);
    EXPECT_EQ(app_->currentIndex, 0);
    EXPECT_EQ(Boxes(61669), 1);
    EXPECT_FALSE(parts_->HasCameraController());
    EXPECT_GE(parts_->cameraDeletes, 1);
}

TEST_F(MainFrameTest, SessionEndClosesTheTarget)
{
    Notify(4);  // an open target: nothing has asked the work window to close yet
    ASSERT_TRUE(PumpUntil([&] { return Panel().got(UM_TARGET_OPENED); }));
    ASSERT_EQ(Panel().count(plat::kMsgClose), 0);
    EXPECT_EQ(frame_->WindowProc(plat::kMsgQueryEndSession, 0, 0), 1);
    EXPECT_FALSE(frame_->StatusTimerRunning());
    ASSERT_TRUE(PumpUntil([&] { return Panel().count(plat::kMsgClose) == 1; }));
    EXPECT_TRUE(boxes_.empty());
}

// The work window asks the program to end when its target is gone; a dialog
// in front (the settings sheet the user is typing in) is answered first, as
// the browser waits for it, and the program ends after.
TEST_F(MainFrameTest, TheProgramEndsOnceTheDialogInFrontIsAnswered)
{
    QDialog sheet;
    sheet.setWindowModality(Qt::ApplicationModal);
    sheet.show();
    ASSERT_TRUE(PumpUntil([&] { return QApplication::activeModalWidget() == &sheet; }));
    plat::postMessage(frame_->Handle(), plat::kMsgClose, 0, 0);
    PumpFor(300);
    EXPECT_EQ(quits_, 0);
    sheet.accept();
    ASSERT_TRUE(PumpUntil([&] { return quits_ > 0; }));
}

TEST_F(MainFrameTest, WithoutWorkWindowTheProgramEnds)
{
    windows_->DestroyAll();
    frame_->OnCloseTarget();
    ASSERT_TRUE(PumpUntil([&] { return quits_ > 0; }));
    quits_ = 0;
    windows_->panelCreatable = false;
    plat::postMessage(frame_->Handle(), UM_OPEN_TRANSFER_PANEL, 0, 0);
    ASSERT_TRUE(PumpUntil([&] { return quits_ > 0; }));
}

// F1 in the built-in viewer (its window, 176, or one of its buttons) opens the
// viewer's own page; other ids open the first page.
TEST_F(MainFrameTest, HelpOpensThePageOfTheWindowThatAsked)
{
    const std::filesystem::path help = installDir_ / "help";
    for (const char* page : {"01_Get_Started/h001_Get_Started.htm", "03_Viewer/h003_Viewer.htm"}) {
        std::filesystem::create_directories((help / page).parent_path());
        std::ofstream(help / page) << "<html><body>" << page << "</body></html>";
    }
    const struct {
        uint32_t contextId;
        const char* page;
    } cases[] = {{176, "h003_Viewer.htm"}, {1092, "h003_Viewer.htm"}, {1054, "h001_Get_Started.htm"}, {0, "h001_Get_Started.htm"}};
    for (const auto& c : cases) {
        frame_->ShowHelpTopic(c.contextId);
        ASSERT_NE(plat::currentHelpWindow(), nullptr) << c.contextId;
        EXPECT_EQ(plat::currentHelpWindow()->browser()->source().fileName().toStdString(), c.page) << c.contextId;
    }
    EXPECT_TRUE(boxes_.empty());
    delete plat::currentHelpWindow();
    std::filesystem::remove_all(help);
}

TEST_F(MainFrameTest, MissingHelpSaysWhere)
{
    frame_->ShowHelpTopic(0);
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_NE(boxes_[0].text.find((installDir_ / "help").string()), std::string::npos) << boxes_[0].text;
}
