/*
 * Tests of the acquire panel. CAcquireLogic is checked alone against settings and a scripted
 * camera handshake. CAcquireDlg is checked against FakeHost, which counts what the panel asks of
 * it and makes runs that end at once with a chosen result. FrameRecorder stands in for the main
 * frame and keeps each message that reaches it. The last test maps a temporary folder as drive E,
 * puts a card's order file in it and drives the card's own handshake while the panel waits.
 */
#include "viewer/transfer/ui/AcquireDlg.h"
#include "viewer/transfer/ui/SelectImage.h"
#include "viewer/transfer/ui/tests/UiTestSupport.h"

#include "platform/msg/Messages.h"
#include "platform/fs/DriveMap.h"
#include "platform/msg/MessageBox.h"
#include "platform/msg/Messaging.h"
#include "platform/testing/TempRoot.h"
#include "viewer/shell/common/ViewerMessages.h"
#include "viewer/shell/settings/ViewSettings.h"
#include "viewer/transfer/CardJobFile.h"
#include "viewer/transfer/TransTypes.h"

#include <QImage>
#include <QToolButton>
#include <QAction>
#include <QButtonGroup>
#include <QMenu>
#include <QToolButton>

#include <QTimer>

#include <deque>
#include <filesystem>
#include <fstream>

namespace {

// A camera's side of the handshake, scripted.
struct ScriptedHandshake : RequestHandshake {
    // What WriteReply returns after recording the word, so a reply can be recorded and still fail.
    bool writable = true;
    // What WaitForTransferOk answers: false acts as a camera that never confirms.
    bool confirms = true;
    // Both vectors belong to the caller, so they keep the words and message ids after the
    // handshake itself is gone.
    std::vector<std::string>* replies;
    std::vector<uint32_t>* messages;
    ScriptedHandshake(std::vector<std::string>* r, std::vector<uint32_t>* m) : replies(r), messages(m) {}
    bool WriteReply(const std::string& word) override {
        replies->push_back(word);
        return writable;
    }
    bool WaitForTransferOk(plat::WindowHandle) override { return confirms; }
    // Records the id and always answers 1, whatever the box.
    int ShowMessage(plat::WindowHandle, uint32_t id, int) override {
        messages->push_back(id);
        return 1;
    }
};

// A transfer thread that ends at once with a chosen result.
class EndingJob : public TransferJob {
public:
    explicit EndingJob(int32_t result) : result_(result) {}
    // No thread: the end is posted to the dialog's window with the chosen result in wParam, so the
    // dialog ends as soon as its loop serves events. A failed post reads as a failed start.
    bool Start(plat::WindowHandle owner, int32_t) override {
        return plat::postMessage(owner, UM_TRANSFER_END, plat::WParam(result_), 0);
    }
    // Nothing runs, so there is nothing to stop or wait for.
    void Cancel() override {}
    void Join() override {}

private:
    int32_t result_;
};

struct FakeHost : AcquireHost {
    CViewSettings settings;
    bool web = true;
    plat::WindowHandle frame;
    int killTimer = 0, connects = 0, sheets = 0;
    std::vector<uint32_t> help;
    std::vector<int32_t> jobModes;
    // Result of every job made from now on; tests change it between runs.
    int32_t runResult = TransResult_Done;
    bool writable = true, confirms = true;
    std::vector<std::string> replies;
    std::vector<uint32_t> messages;

    CViewSettings* Settings() override { return &settings; }
    bool WebUploadAvailable() override { return web; }
    plat::WindowHandle MainFrame() override { return frame; }
    void KillStatusTimer() override { ++killTimer; }
    void ConnectTarget() override { ++connects; }
    void ShowHelpTopic(uint32_t id) override { help.push_back(id); }
    void RunSettingsSheet(QWidget*) override { ++sheets; }
    // Each call records its mode (0 from the Transfer button, 2 from a camera request in these
    // tests) and makes a job that ends with runResult as it is at this moment.
    std::unique_ptr<TransferJob> MakeTransferJob(int32_t mode) override {
        jobModes.push_back(mode);
        return std::make_unique<EndingJob>(runResult);
    }
    bool realCard = false;   // the card's own files in drive E:
    std::unique_ptr<RequestHandshake> MakeHandshake(int32_t index) override {
        // With realCard the card's own handshake is used, as the last test needs.
        if (realCard) return MakeCardHandshake(index);
        auto h = std::make_unique<ScriptedHandshake>(&replies, &messages);
        // Copied when the handshake is made, so changing the host's flags affects only the next
        // request.
        h->writable = writable;
        h->confirms = confirms;
        return h;
    }
};

// Records what the panel posts to the main frame.
struct FrameRecorder {
    std::vector<uint32_t> got;
    // Each message that reaches the recorder's window is appended in arrival order and answered
    // with 0.
    plat::MessageReceiver receiver{[this](uint32_t m, plat::WParam, plat::LParam) {
        got.push_back(m);
        return plat::LResult(0);
    }};
};

class AcquireTest : public UiTest {
protected:
    plat::testing::TempRoot root;
    FakeHost host;
    FrameRecorder frame;
    // Points the host's main frame at the recorder, so what the panel posts to the frame lands in
    // frame.got.
    void SetUp() override {
        UiTest::SetUp();
        host.frame = frame.receiver.handle();
    }
};

}  // namespace

// With KeepSelect 0 the stored selection 3 is not taken and reads 0; once KeepSelect is 1 it is.
// An image size of 9 reads as 0, while 2 is kept.
TEST(AcquireLogic, ChoicesFromTheSettingsAreCheckedAndTheSelectionKeptOnlyOnRequest) {
    plat::testing::TempRoot root;
    CViewSettings s;
    s.SelectTransfer = 3;
    s.KeepSelect = 0;
    s.ImageSize = 9;
    s.CheckLocal = 0;
    s.CheckWeb = 1;
    CAcquireLogic logic;
    logic.LoadChoices(s);
    EXPECT_EQ(logic.SelectTransfer(), 0u);
    EXPECT_EQ(logic.ImageSize(), 0u);
    s.KeepSelect = 1;
    s.ImageSize = 2;
    logic.LoadChoices(s);
    EXPECT_EQ(logic.SelectTransfer(), 3u);
    EXPECT_EQ(logic.ImageSize(), 2u);
    EXPECT_EQ(logic.MarkerBitmap(), 214u);
    EXPECT_EQ(logic.MarkerX(), 20);
    EXPECT_EQ(logic.SelectionTextId(), 0u);

    // Each toggle flips its choice: local goes from 0 to 1 and web from 1 to 0, as WriteChoices
    // shows below.
    logic.ToggleLocal();
    logic.ToggleWeb();
    // Command 32827 is taken and sets image size 3; 32828 is refused and leaves it at 3.
    EXPECT_TRUE(logic.TakeImageSizeCommand(32827));
    EXPECT_FALSE(logic.TakeImageSizeCommand(32828));
    CViewSettings out;
    logic.WriteChoices(out);
    EXPECT_EQ(out.SelectTransfer, 3u);
    EXPECT_EQ(out.KeepSelect, 1u);
    EXPECT_EQ(out.ImageSize, 3u);
    EXPECT_EQ(out.CheckLocal, 1u);
    EXPECT_EQ(out.CheckWeb, 0u);
}

// The cases assume a fresh logic has local on and web off. In these cases Transfer needs a target
// (not -1) and at least one destination, while the browser needs only the target.
TEST(AcquireLogic, TransferNeedsATargetAndADestination) {
    struct Case {
        int32_t target;
        bool local, web, transfer, browser;
    } cases[] = {
        {-1, true, true, false, false}, {0, true, false, true, true}, {3, false, true, true, true},
        {3, false, false, false, true},
    };
    for (const auto& c : cases) {
        CAcquireLogic logic;
        logic.SetTarget(c.target);
        if (!c.local) logic.ToggleLocal();
        if (c.web) logic.ToggleWeb();
        // The streamed values name the failing case.
        EXPECT_EQ(logic.TransferEnabled(), c.transfer) << c.target << c.local << c.web;
        EXPECT_EQ(logic.BrowserEnabled(), c.browser);
    }
}

// Cases in order: a plain accepted request; pressed set, refused with an error reply; no
// destination, canceled with a message; without web upload no destination is needed; a reply that
// cannot be written, refused with a message; a camera that never confirms, refused after the start
// reply.
TEST(AcquireLogic, CameraRequestAnswers) {
    struct Case {
        bool webFlag, local, web, pressed, writable, confirms;
        bool accepted;
        std::vector<std::string> replies;
        std::vector<uint32_t> messages;
    } cases[] = {
        {true, true, false, false, true, true, true, {CCardJobFile::kTransferStart}, {}},
        {true, true, false, true, true, true, false, {CCardJobFile::kError}, {}},
        {true, false, false, false, true, true, false, {CCardJobFile::kCanceled}, {61677}},
        {false, false, false, false, true, true, true, {CCardJobFile::kTransferStart}, {}},
        {true, false, true, false, false, true, false, {CCardJobFile::kTransferStart}, {61675}},
        {true, true, true, false, true, false, false, {CCardJobFile::kTransferStart}, {}},
    };
    for (const auto& c : cases) {
        CAcquireLogic logic;
        logic.SetWebUpload(c.webFlag);
        if (!c.local) logic.ToggleLocal();
        if (c.web) logic.ToggleWeb();
        std::vector<std::string> replies;
        std::vector<uint32_t> messages;
        ScriptedHandshake hs(&replies, &messages);
        hs.writable = c.writable;
        hs.confirms = c.confirms;
        EXPECT_EQ(logic.AcceptRequest(hs, {}, c.pressed), c.accepted);
        EXPECT_EQ(replies, c.replies);
        EXPECT_EQ(messages, c.messages);
    }
}

// Only a run that ended Done tells the camera it finished; Stopped tells it canceled, and each
// other result checked here tells it error.
TEST(AcquireLogic, FinishReplyTellsTheCameraHowTheRunEnded) {
    EXPECT_STREQ(CAcquireLogic::FinishReply(TransResult_Done), CCardJobFile::kTransferFinish);
    EXPECT_STREQ(CAcquireLogic::FinishReply(TransResult_Skipped), CCardJobFile::kError);
    EXPECT_STREQ(CAcquireLogic::FinishReply(TransResult_Stopped), CCardJobFile::kCanceled);
    EXPECT_STREQ(CAcquireLogic::FinishReply(TransResult_SourceGone), CCardJobFile::kError);
    EXPECT_STREQ(CAcquireLogic::FinishReply(TransResult_Failed), CCardJobFile::kError);
}

// The Transfer button waits for an opened target. A run made from it uses mode 0, stops the status
// timer and connects the target again afterwards, except when the run ends with SourceGone.
TEST_F(AcquireTest, TransferButtonRunsAndReconnectsUnlessTheSourceWentAway) {
    CAcquireDlg panel(&host);
    EXPECT_FALSE(panel.button(CAcquireDlg::kTransfer)->isEnabled());
    // lParam carries the target index, 4 here, as Target() then shows.
    plat::postMessage(panel.handle(), UM_TARGET_OPENED, 0, 4);
    ServeEvents();
    ASSERT_TRUE(panel.button(CAcquireDlg::kTransfer)->isEnabled());
    EXPECT_EQ(panel.logic().Target(), 4);

    panel.OnTransfer();
    EXPECT_EQ(host.jobModes, std::vector<int32_t>{0});
    EXPECT_EQ(host.killTimer, 1);
    EXPECT_EQ(host.connects, 1);

    host.runResult = TransResult_SourceGone;
    panel.OnTransfer();
    EXPECT_EQ(host.connects, 1);
}

// A camera request runs in mode 2 and replies twice: the start word, then the finish reply for the
// run's result, canceled for Stopped.
TEST_F(AcquireTest, CameraRequestRunsInModeTwoAndRepliesWithTheOutcome) {
    CAcquireDlg panel(&host);
    panel.SetTarget(5);
    host.runResult = TransResult_Stopped;
    plat::postMessage(panel.handle(), UM_TRANSFER_REQUEST, 0, 0);
    ServeEvents();
    EXPECT_EQ(host.jobModes, std::vector<int32_t>{2});
    EXPECT_EQ(host.replies, (std::vector<std::string>{CCardJobFile::kTransferStart, CCardJobFile::kCanceled}));
    EXPECT_EQ(host.connects, 1);

    // Refused: no run, but the target is connected again.
    host.replies.clear();
    // Taken by the next handshake made, so this request is refused by the camera: no job is made,
    // yet the target is connected again.
    host.confirms = false;
    panel.OnTransferRequest();
    EXPECT_EQ(host.jobModes.size(), 1u);
    EXPECT_EQ(host.connects, 2);
}

TEST_F(AcquireTest, TogglesPictureSizeAndSelectionChangeTheChoices) {
    CAcquireDlg panel(&host);
    panel.SetTarget(0);
    EXPECT_TRUE(panel.button(CAcquireDlg::kToggleLocal)->isVisibleTo(&panel));
    // With web already off, switching local off leaves no destination, so Transfer is disabled.
    panel.OnToggleLocal();
    EXPECT_FALSE(panel.button(CAcquireDlg::kTransfer)->isEnabled());
    // switched off, the toggle still draws a face (not just the panel's background)
    for (auto id : {CAcquireDlg::kToggleLocal, CAcquireDlg::kToggleWeb}) {
        QAbstractButton* toggle = panel.button(id);
        ASSERT_FALSE(toggle->isChecked());
        // A toggle counts as drawn when its grabbed image holds any pixel unlike its top-left one.
        const QImage face = toggle->grab().toImage();
        const QRgb first = face.pixel(0, 0);
        bool drawn = false;
        for (int y = 0; y < face.height() && !drawn; ++y)
            for (int x = 0; x < face.width() && !drawn; ++x) drawn = face.pixel(x, y) != first;
        EXPECT_TRUE(drawn) << "toggle " << id << " is invisible when off";
    }
    panel.OnToggleWeb();
    EXPECT_TRUE(panel.button(CAcquireDlg::kTransfer)->isEnabled());

    // Command 32826 sets size 2, and the button then shows the text of the third menu action.
    panel.OnImageSizeCommand(32826);
    EXPECT_EQ(panel.logic().ImageSize(), 2u);
    EXPECT_EQ(panel.button(CAcquireDlg::kImageSize)->text(), panel.imageSizeMenu()->actions().at(2)->text());

    EXPECT_EQ(panel.selectionText(), "All pictures");
    // runSelectImage replaces running the selection dialog modally, so the test picks choice 4 and
    // accepts without a nested loop; the selection text for 4 is empty.
    panel.runSelectImage = [](CSelectImage& dlg) {
        dlg.show();
        dlg.choices()->button(4)->setChecked(true);
        dlg.accept();
        return int(QDialog::Accepted);
    };
    panel.OnSelection();
    EXPECT_EQ(panel.logic().SelectTransfer(), 4u);
    EXPECT_EQ(panel.selectionText(), "");
    // Rejected with choice 0 checked: the selection stays 4.
    panel.runSelectImage = [](CSelectImage& dlg) {
        dlg.show();
        dlg.choices()->button(0)->setChecked(true);
        dlg.reject();
        return int(QDialog::Rejected);
    };
    panel.OnSelection();
    EXPECT_EQ(panel.logic().SelectTransfer(), 4u);

    // WriteChoices copies the panel's choices into the host's settings.
    panel.WriteChoices();
    EXPECT_EQ(host.settings.SelectTransfer, 4u);
    EXPECT_EQ(host.settings.ImageSize, 2u);
    EXPECT_EQ(host.settings.CheckLocal, 0u);
    EXPECT_EQ(host.settings.CheckWeb, 1u);
}

TEST_F(AcquireTest, WithoutWebUploadTheTogglesAreHidden) {
    host.web = false;
    CAcquireDlg panel(&host);
    // isVisibleTo asks whether the toggle would show with the panel, which is never shown here.
    EXPECT_FALSE(panel.button(CAcquireDlg::kToggleLocal)->isVisibleTo(&panel));
    EXPECT_FALSE(panel.button(CAcquireDlg::kToggleWeb)->isVisibleTo(&panel));
}

TEST_F(AcquireTest, BrowserSwitchesWindowsWhileExitAndCloseEndTheProgram) {
    {
        // In its own scope, so this panel is destroyed before the second one is made.
        CAcquireDlg panel(&host);
        panel.SetTarget(0);
        panel.show();
        panel.OnBrowser();
        ServeEvents();
        // The browser is opened by one message to the main frame; the status timer is not stopped.
        EXPECT_EQ(frame.got, std::vector<uint32_t>{UM_OPEN_BROWSER});
        EXPECT_EQ(host.killTimer, 0);
    }
    frame.got.clear();
    CAcquireDlg panel(&host);
    panel.ShowCentred();
    EXPECT_TRUE(panel.isVisible());
    // Neither close() nor the posted close message hides the panel; the main frame receives one
    // close message and the status timer is stopped once.
    panel.close();
    plat::postMessage(panel.handle(), plat::kMsgClose, 0, 0);
    ServeEvents();
    EXPECT_EQ(frame.got, std::vector<uint32_t>{plat::kMsgClose});
    EXPECT_EQ(host.killTimer, 1);
    EXPECT_TRUE(panel.isVisible());   // the main frame deletes it

    // Help asks the host for one topic; Settings runs the sheet once.
    panel.OnHelp();
    panel.OnSettings();
    EXPECT_EQ(host.help, std::vector<uint32_t>{102});
    EXPECT_EQ(host.sheets, 1);
}

// The camera asks and then never confirms: while the panel waits for it, the
// panel still handles what comes to it, offers only Exit, and Exit ends the
// wait at once (the camera hears "canceled"), not after the wait's limit.
TEST_F(AcquireTest, ThePanelServesItsUserWhileTheCameraIsWaitedForAndExitEndsTheWait) {
    // A card folder under the temporary root stands for drive E, with an order file holding the
    // transfer word and a CRLF line end.
    const std::filesystem::path card = root.path() / "card";
    std::filesystem::create_directories(card / "MISC");
    ASSERT_TRUE(plat::DriveMap().addManual('E', card).ok());
    std::ofstream(card / "MISC" / "order.kvd", std::ios::binary) << std::string(CCardJobFile::kTransfer) << "\r\n";
    int boxes = 0;
    // Every message box is answered by this responder, which counts them so the test can show that
    // none appeared.
    plat::setMessageBoxResponder([&](const plat::MessageBoxRequest&) {
        ++boxes;
        return plat::kAnswerOk;
    });
    host.realCard = true;
    CAcquireDlg panel(&host);
    panel.SetTarget(4);
    panel.show();
    bool transferOff = false, browserOff = false, exitOn = false, handled = false;
    // Timers fire only while events are served, so this one runs inside OnTransferRequest's wait:
    // it reads the button states, posts an opened target and, 300 ms later, clicks Exit.
    QTimer::singleShot(1500, &panel, [&] {
        transferOff = !panel.button(CAcquireDlg::kTransfer)->isEnabled();
        browserOff = !panel.button(CAcquireDlg::kBrowser)->isEnabled();
        exitOn = panel.button(CAcquireDlg::kExit)->isEnabled();
        plat::postMessage(panel.handle(), UM_TARGET_OPENED, 0, 4);
        QTimer::singleShot(300, &panel, [&] {
            // Set only if the panel kept serving events after the posted message.
            handled = true;
            panel.button(CAcquireDlg::kExit)->click();
        });
    });
    // Blocks until Exit ends the wait.
    panel.OnTransferRequest();
    // Restores the default box handling for later tests.
    plat::setMessageBoxResponder({});

    EXPECT_TRUE(transferOff);
    EXPECT_TRUE(browserOff);
    EXPECT_TRUE(exitOn);
    EXPECT_TRUE(handled);
    std::ifstream in(card / "MISC" / "reply.kvd", std::ios::binary);
    // The camera's reply file holds the canceled word with a CRLF line end.
    EXPECT_EQ(std::string(CCardJobFile::kCanceled) + "\r\n", std::string(std::istreambuf_iterator<char>(in), {}));
    EXPECT_EQ(0, boxes);
    EXPECT_TRUE(host.jobModes.empty());
    // Delivers the close that Exit posted to the main frame.
    ServeEvents();
    EXPECT_EQ(frame.got, std::vector<uint32_t>{plat::kMsgClose});
    EXPECT_TRUE(panel.button(CAcquireDlg::kTransfer)->isEnabled());   // after the wait, as before it
}
