#include "viewer/browser/view/ViewerFrame.h"
#include "viewer/shell/ui/BmpBtnViewer.h"

#include <gtest/gtest.h>

#include <atomic>

#include <QAbstractButton>
#include <QApplication>
#include <QMenuBar>
#include <QTreeWidget>
#include <QDialog>
#include <QTest>
#include <QTimer>

#include "platform/msg/Messages.h"
#include "platform/msg/Messaging.h"

#include "viewer/browser/view/ThumbPaneWnd.h"
#include "viewer/browser/view/ViewState.h"
#include "viewer/browser/view/tests/FakeSource.h"
#include "viewer/browser/view/tests/RequiredViewServices.h"

namespace {

class ViewerFrameTest : public ::testing::Test {
protected:
    void SetUp() override {
        static int argc = 1;
        static char name[] = "browser_view_ui_tests";
        static char* argv[] = {name, nullptr};
        if (!QCoreApplication::instance()) new QApplication(argc, argv);
        source.folders = {"100ABCDE"};
        for (const char* n : {"A.JPG", "B.JPG", "C.JPG"}) {
            source.pictures[n] = {};
            source.listed.push_back(n);
        }
        ViewerViewServices viewServices;
        viewServices.text = [](uint32_t id) { return "<" + std::to_string(id) + ">"; };
        WireRequiredViewServices(viewServices);
        ViewerFrameServices services;
        services.endDeviceCheck = [this] { steps.push_back("end check"); };
        services.closeViewers = [this] {
            steps.push_back(frame->View().Model().Readers().Busy() ? "viewers closed while reading"
                                                                  : "viewers closed");
        };
        services.cleanTempFolder = [this] { steps.push_back("clean temp"); };
        services.closeMainWindow = [this] { steps.push_back("close main"); };
        services.openTransferPanel = [this] { steps.push_back("open panel"); };
        services.clearTargetConnected = [this] { steps.push_back("disconnected"); };
        frame = std::make_unique<CViewerFrame>(source, ViewSettingsCopy{}, viewServices, services);
        frame->show();
    }

    FakeSource source;
    std::vector<std::string> steps;
    std::unique_ptr<CViewerFrame> frame;
};

TEST_F(ViewerFrameTest, ClosingStopsTheReadersBeforeAnyWindowCloses) {
    source.onThumb = [](const std::string&, const plat::Event* cancel) {
        while (plat::waitFor(*cancel, 20) != plat::kWaitSignalled) {
        }
        return -96;
    };
    frame->View().OpenTarget("Card");
    ASSERT_TRUE(QTest::qWaitFor([&] { return frame->View().Model().RunActive(); }, 20000));
    frame->close();
    EXPECT_EQ((std::vector<std::string>{"disconnected", "end check", "viewers closed", "clean temp", "close main"}),
              steps);
    EXPECT_TRUE(frame->View().Model().Items().empty());
}

// The main window's close when the target goes: a job's dialog in front of the
// browser ends first, then the browser closes, once however often it is told.
TEST_F(ViewerFrameTest, TheMainWindowsCloseWaitsForTheDialogInFront) {
    QDialog job(frame.get());
    size_t stepsWhileUp = 99;
    bool closingWhileUp = false;   // the view says nothing more meanwhile
    QTimer::singleShot(0, &job, [&] {
        plat::sendMessage(frame->handle(), plat::kMsgClose, 0, 0);
        stepsWhileUp = steps.size();
        closingWhileUp = frame->Closing();
        job.accept();
    });
    job.exec();
    EXPECT_EQ(stepsWhileUp, 0u);
    EXPECT_TRUE(closingWhileUp);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !frame->isVisible(); }, 20000));
    const std::vector<std::string> closing{"disconnected", "end check", "viewers closed", "clean temp", "close main"};
    EXPECT_EQ(closing, steps);
    plat::sendMessage(frame->handle(), plat::kMsgClose, 0, 0);
    EXPECT_EQ(closing, steps);
}

TEST_F(ViewerFrameTest, AcceptingACameraRequestSwitchesWithoutEndingTheProgram) {
    frame->AcceptCameraRequest();
    EXPECT_EQ((std::vector<std::string>{"viewers closed", "open panel"}), steps);
    EXPECT_FALSE(frame->isVisible());
}

TEST_F(ViewerFrameTest, StatusPanesAndSize) {
    EXPECT_EQ("<62417>", frame->StatusText(0).toStdString());
    frame->ShowStatus(62415);
    EXPECT_EQ("<62415>", frame->StatusText(0).toStdString());
    frame->View().OpenTarget("Card");
    ASSERT_TRUE(QTest::qWaitFor([&] { return frame->View().Model().Idle() && frame->View().Model().Items().size() == 3; },
                                20000));
    frame->RefreshStatusPanes();
    EXPECT_EQ("100ABCDE", frame->StatusText(2).toStdString());
    EXPECT_EQ("<62401>3", frame->StatusText(3).toStdString());
    EXPECT_EQ("<62402>0", frame->StatusText(4).toStdString());
    EXPECT_EQ(QSize(650, 480), frame->minimumSize());
    EXPECT_TRUE(frame->CommandEnabled(32793));
    EXPECT_FALSE(frame->CommandEnabled(32829));   // nothing selected
}

// The menu commands act on the part of the browser that last had the focus:
// Escape out of a menu opened from the keyboard leaves the focus on the menu
// bar, and the next menu still sees the selected pictures (or the folder tree).
// Another control of the window taking the focus leaves no part.
TEST_F(ViewerFrameTest, MenusFollowThePartThatHadTheFocusBeforeTheMenuBar) {
    frame->View().OpenTarget("Card");
    ASSERT_TRUE(QTest::qWaitFor([&] { return frame->View().Model().Idle() && frame->View().Model().Items().size() == 3; },
                                20000));
    frame->activateWindow();
    frame->View().Pane().SelectAll();
    QWidget* bar = frame->menuBar();
    // A control of the window outside the three parts, enabled whatever has
    // the focus (the picture buttons follow the focus and grey without a part).
    QWidget* other = frame->View().HoverButton(kIdThumbSize);
    ASSERT_TRUE(other && other->isVisible() && other->isEnabled());
    using Focus = CViewerView::Focus;
    struct Step {
        const char* what;
        QWidget* focus;
        Focus part;
        bool deleteEnabled;   // the selected pictures, or the folder marked in the tree
        bool markedEnabled;   // selecting in the pane
    };
    const Step steps[] = {
        {"pane", &frame->View().Pane(), Focus::Pane, true, true},
        {"menu bar after the pane", bar, Focus::Pane, true, true},
        {"pane again", &frame->View().Pane(), Focus::Pane, true, true},
        {"tree", &frame->View().Tree(), Focus::Tree, true, false},
        {"menu bar after the tree", bar, Focus::Tree, true, false},
        {"another control", other, Focus::None, false, false},
        {"menu bar after it", bar, Focus::None, false, false},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.focus->setFocus(step.focus == bar ? Qt::MenuBarFocusReason : Qt::OtherFocusReason);
        ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == step.focus; }, 20000));
        EXPECT_EQ(step.part, frame->View().FocusedPart());
        EXPECT_EQ(step.deleteEnabled, frame->CommandEnabled(kCmdBarDelete));
        EXPECT_EQ(step.markedEnabled, frame->CommandEnabled(kCmdSelectTransferMarked));
    }
}

// The browser opened before its card: the card's picture comes into the status
// bar when the card opens and goes when it closes; the folder pane shows the
// folder on show, and nothing once the root is selected.
TEST(ViewerFrameStatusTest, TheStatusBarFollowsTheTargetAndTheFolder) {
    static int argc = 1;
    static char name[] = "browser_view_ui_tests";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance()) new QApplication(argc, argv);
    FakeSource source;
    source.folders = {"100ABCDE", "101ABCDE"};
    source.pictures["A.JPG"] = {};
    source.listed.push_back("A.JPG");
    ViewerViewServices viewServices;
    viewServices.text = [](uint32_t id) { return "<" + std::to_string(id) + ">"; };
    WireRequiredViewServices(viewServices);
    std::atomic<bool> connected{false};
    ViewerFrameServices services;
    services.targetConnected = [&connected] { return connected.load(); };
    CViewerFrame frame(source, ViewSettingsCopy{}, viewServices, services);
    frame.show();
    EXPECT_EQ(0, frame.StatusIcon());
    connected = true;
    frame.View().OpenTarget("Card");
    EXPECT_TRUE(QTest::qWaitFor([&] { return frame.StatusIcon() == 450; }, 20000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return frame.StatusText(2) == "100ABCDE"; }, 20000));
    frame.View().SelectFolder("");
    EXPECT_TRUE(QTest::qWaitFor([&] { return frame.StatusText(2).isEmpty(); }, 20000));
    connected = false;
    EXPECT_TRUE(QTest::qWaitFor([&] { return frame.StatusIcon() == 0; }, 20000));
    frame.View().Model().StopThumbnailRun();
}

}  // namespace
