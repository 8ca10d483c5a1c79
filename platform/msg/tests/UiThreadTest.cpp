/*
 * Tests message boxes asked for from workers and from the UI thread. A responder answers in place
 * of a person where only the request and the calling context matter; a repeating timer clicks the
 * real QMessageBox where the button pressed or the window flags matter. Tests that install a
 * responder remove it with an empty one.
 */
#include "QtApp.h"

#include "platform/msg/MessageBox.h"
#include "platform/msg/MessageReceiver.h"
#include "platform/msg/UiThread.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QAbstractButton>
#include <QMessageBox>
#include <QTimer>
#include <QWidget>

#include <atomic>
#include <thread>

using namespace plat;
using plat::testing::testApp;

TEST(UiThread, WorkersMessageBoxIsAnsweredWhileTheUiThreadIsInAnotherModalDialog) {
    testApp();
    QDialog settings;
    std::atomic<bool> answeredOnUi{false}, insideTheDialog{false};
    MessageBoxRequest seen;
    // The responder runs where the box would, so the thread it sees and the modal widget it finds
    // show where showMessageBox did its work.
    setMessageBoxResponder([&](const MessageBoxRequest& request) {
        answeredOnUi = isUiThread();
        insideTheDialog = QApplication::activeModalWidget() == &settings;
        seen = request;
        return kAnswerNo;
    });
    int answer = 0;
    std::thread worker;
    // The worker starts from inside settings.exec(), so the UI thread is already in the dialog's
    // loop when the box is asked for. The worker then ends exec by accepting the dialog through
    // runOnUiThread.
    QTimer::singleShot(0, &settings, [&] {
        worker = std::thread([&] {
            MessageBoxRequest request;
            request.text = "Overwrite?";
            request.buttons = MessageButtons::YesNo;
            request.icon = MessageIcon::Exclamation;
            request.defaultButton = 2;
            answer = showMessageBox(request);
            runOnUiThread([&] { settings.accept(); });
        });
    });
    settings.exec();
    worker.join();
    setMessageBoxResponder({});
    EXPECT_EQ(answer, kAnswerNo);
    EXPECT_TRUE(answeredOnUi.load());
    EXPECT_TRUE(insideTheDialog.load());
    EXPECT_EQ(seen.text, "Overwrite?");
    // The request reaches the responder unchanged, default button included.
    EXPECT_EQ(seen.defaultButton, 2);
}

TEST(UiThread, RealBoxFromAWorkerGivesTheButtonPressed) {
    testApp();
    int answer = 0;
    std::atomic<bool> done{false};
    std::thread worker([&] {
        MessageBoxRequest request;
        request.text = "Cancel the transfer?";
        request.buttons = MessageButtons::OkCancel;
        request.icon = MessageIcon::Stop;
        answer = showMessageBox(request);
        done = true;
    });
    // Press Cancel on the box once it is up.
    QTimer presser;
    // The timer fires every 5 ms until the box is up; the box is modal on the UI thread, so
    // activeModalWidget finds it.
    QObject::connect(&presser, &QTimer::timeout, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            EXPECT_EQ(box->text(), "Cancel the transfer?");
            box->button(QMessageBox::Cancel)->click();
        }
    });
    presser.start(5);
    while (!done.load()) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    worker.join();
    // Cancel comes back as kAnswerCancel through the OkCancel button table.
    EXPECT_EQ(answer, kAnswerCancel);
}

TEST(UiThread, ModalWorkOnTheUiThreadItselfRunsDirectly) {
    testApp();
    EXPECT_TRUE(isUiThread());
    // On the UI thread the function is called directly and its result is returned as it is.
    EXPECT_EQ(runModalOnUiThread([] { return 1170; }), 1170);
    int fromWorker = 0;
    std::atomic<bool> done{false};
    std::thread worker([&] {
        // From a worker the function runs on the UI thread, which 1171 shows. The main loop must
        // keep processing events for it to run.
        fromWorker = runModalOnUiThread([] { return isUiThread() ? 1171 : -5; });
        done = true;
    });
    while (!done.load()) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    worker.join();
    EXPECT_EQ(fromWorker, 1171);
}

namespace plat {
namespace {

// A box that must be seen first brings its minimised owner back and raises it;
// an ordinary box leaves the owner as it is.
TEST(UiThread, TopmostBoxRestoresItsOwnerFirst) {
    testApp();
    QWidget window;
    // The receiver gives the window a handle, and ownerWindow turns that handle back into the
    // window.
    MessageReceiver receiver([](uint32_t, WParam, LParam) -> LResult { return 0; }, &window);
    window.showMinimized();
    bool minimisedWhenAsked = true;
    setMessageBoxResponder([&](const MessageBoxRequest&) {
        minimisedWhenAsked = window.isMinimized();
        return kAnswerOk;
    });
    MessageBoxRequest request;
    request.owner = receiver.handle();
    request.text = "The card withdrew the request.";
    showMessageBox(request);
    // An ordinary box leaves the owner minimised.
    EXPECT_TRUE(minimisedWhenAsked);
    request.topmost = true;
    showMessageBox(request);
    // The owner was restored before the responder was called.
    EXPECT_FALSE(minimisedWhenAsked);
    EXPECT_TRUE(window.isVisible());
    setMessageBoxResponder({});
}

// A box that comes up while a top-most box waits takes the input from it, so it
// is top-most as well: under the first box the user would face buttons that do
// nothing. Over an ordinary box it stays ordinary.
TEST(UiThread, ABoxOverATopmostBoxIsTopmostToo) {
    testApp();
    for (bool firstTopmost : {true, false}) {
        SCOPED_TRACE(firstTopmost ? "over a top-most box" : "over an ordinary box");
        MessageBoxRequest first;
        first.text = "The device was removed.";
        first.topmost = firstTopmost;
        MessageBoxRequest second;
        second.text = "A device is already open.";
        // secondOnTop starts opposite to the expected value, so the check fails if the second box
        // is never looked at.
        bool secondSeen = false, secondOnTop = !firstTopmost;
        // The second box comes from the first box's own loop, as a device's arrival would.
        QTimer::singleShot(20, [&] { showMessageBox(second); });
        QTimer presser;
        QObject::connect(&presser, &QTimer::timeout, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box) return;
            if (box->text() == QString::fromStdString(second.text)) {
                secondSeen = true;
                secondOnTop = box->windowFlags().testFlag(Qt::WindowStaysOnTopHint);
                box->button(QMessageBox::Ok)->click();
            } else if (secondSeen && box->text() == QString::fromStdString(first.text)) {
                box->button(QMessageBox::Ok)->click();
            }
        });
        presser.start(5);
        EXPECT_EQ(showMessageBox(first), kAnswerOk);
        EXPECT_TRUE(secondSeen);
        // A top-most first box is the active modal widget, so keepAboveTopmost makes the second
        // box top-most too.
        EXPECT_EQ(secondOnTop, firstTopmost);
    }
}

}  // namespace
}  // namespace plat
