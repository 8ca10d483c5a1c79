// A long wait of the UI thread: its windows stay alive, nothing of the program
// runs under the waiting caller's feet, what the user does during the wait
// happens after it, and the user's ways out end the wait at once.
#include "platform/msg/MessageBox.h"
#include "platform/msg/Messages.h"
#include "platform/msg/Messaging.h"
#include "platform/msg/MessageReceiver.h"
#include "platform/msg/UiWait.h"
#include "platform/thread/Timing.h"
#include "QtApp.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace plat {
namespace {

using testing::testApp;

constexpr int kStepMs = 20;
constexpr int kBoundMs = 30000;

// A window with two buttons, shown on Qt's offscreen platform; clicks enter as
// a user's do, through the window.
struct Panel {
    QWidget window;
    QPushButton* work = new QPushButton("work", &window);
    QPushButton* exit = new QPushButton("exit", &window);
    std::vector<std::string> log;
    bool closed = false;

    Panel() {
        window.resize(200, 100);
        work->setGeometry(10, 10, 80, 30);
        exit->setGeometry(110, 10, 80, 30);
        QObject::connect(work, &QPushButton::clicked, [this] { log.push_back("work"); });
        QObject::connect(exit, &QPushButton::clicked, [this] { log.push_back("exit"); });
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
    void click(QPushButton* button) {
        QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, button->geometry().center());
    }
};

// Runs the UI's event loop until the condition holds (bounded).
bool settle(const std::function<bool()>& done) {
    const uint32_t start = tickCount();
    while (!done()) {
        if (tickCount() - start > static_cast<uint32_t>(kBoundMs)) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        sleepMs(1);
    }
    return true;
}

TEST(UiWait, NothingRunsDuringTheWaitAndNothingTheUserDidIsLost) {
    testApp();
    Panel panel;
    Panel other;
    std::vector<std::string>& log = panel.log;
    MessageReceiver receiver([&](uint32_t m, WParam w, LParam) -> LResult {
        if (m == kMsgUser) log.push_back("message " + std::to_string(w));
        if (m == kMsgClose) log.push_back("close asked");
        return 0;
    });
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, [&] { log.push_back("timer"); });
    {
        UiWait wait;
        EXPECT_TRUE(UiWait::active());
        ASSERT_TRUE(postMessage(receiver.handle(), kMsgUser, 1, 0));
        EXPECT_TRUE(wait.step(kStepMs));
        panel.click(panel.work);
        ASSERT_TRUE(postMessage(receiver.handle(), kMsgUser, 2, 0));
        timer.start(0);
        // A window asked to close by the program, or closed from its frame, is
        // not the program's end: it waits too.
        ASSERT_TRUE(postMessage(receiver.handle(), kMsgClose, 0, 0));
        other.window.windowHandle()->close();
        for (int i = 0; i < 10; ++i) EXPECT_TRUE(wait.step(kStepMs));
        EXPECT_TRUE(log.empty()) << log.front();
        EXPECT_TRUE(other.window.isVisible());
        // Painting goes on.
        panel.window.update();
        EXPECT_TRUE(wait.step(kStepMs));
    }
    EXPECT_FALSE(UiWait::active());
    ASSERT_TRUE(settle([&] { return log.size() == 5; })) << log.size();
    // The messages and the click in the order they came; the timer comes again.
    const std::vector<std::string> inOrder(log.begin(), log.end());
    std::vector<std::string> withoutTimer;
    for (const std::string& s : inOrder)
        if (s != "timer") withoutTimer.push_back(s);
    EXPECT_EQ(withoutTimer, (std::vector<std::string>{"message 1", "work", "message 2", "close asked"}));
    EXPECT_NE(std::find(log.begin(), log.end(), "timer"), log.end());
    EXPECT_TRUE(settle([&] { return !other.window.isVisible(); }));
    EXPECT_FALSE(programLeaving());
}

// A menu that was open when the wait began (a window's File menu): choosing its
// Exit ends the wait at once, another of its commands waits like any click; each
// is carried out after the wait.
TEST(UiWait, AnExitChosenInAnOpenMenuEndsTheWait) {
    testApp();
    Panel panel;
    for (const bool chooseExit : {false, true}) {
        SCOPED_TRACE(chooseExit ? "Exit" : "another command");
        QMenu menu(&panel.window);
        QAction* other = menu.addAction("other");
        QAction* exit = menu.addAction("exit");
        leavesProgram(exit);
        std::vector<std::string> chosen;
        QObject::connect(other, &QAction::triggered, [&] { chosen.push_back("other"); });
        QObject::connect(exit, &QAction::triggered, [&] { chosen.push_back("exit"); });
        menu.popup(panel.window.mapToGlobal(QPoint(10, 10)));
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&menu));
        {
            UiWait wait;
            EXPECT_TRUE(wait.step(kStepMs));
            QAction* pick = chooseExit ? exit : other;
            QTest::mouseClick(menu.windowHandle(), Qt::LeftButton, {}, menu.actionGeometry(pick).center());
            if (chooseExit) {
                bool ended = false;
                const uint32_t start = tickCount();
                while (!ended && tickCount() - start < static_cast<uint32_t>(kBoundMs)) ended = !wait.step(kStepMs);
                EXPECT_TRUE(ended);
            } else {
                for (int i = 0; i < 10; ++i) EXPECT_TRUE(wait.step(kStepMs));
            }
            EXPECT_TRUE(chosen.empty());
        }
        EXPECT_EQ(programLeaving(), chooseExit);
        EXPECT_TRUE(settle([&] { return !chosen.empty(); }));
        EXPECT_EQ(chosen, std::vector<std::string>{chooseExit ? "exit" : "other"});
        forgetProgramLeaving();
    }
}

TEST(UiWait, TheUsersWaysOutEndTheWaitAndHappenAfterIt) {
    testApp();
    struct Case {
        const char* name;
        bool markWindow;  // the window is the program's main window: closing it ends the program
        std::function<void(Panel&)> act;
        std::string after;  // what the panel shows once the wait is over
        bool leaving;       // the program is on its way out
    };
    const std::vector<Case> cases = {
        {"a click on Exit", false, [](Panel& p) { p.click(p.exit); }, "exit", true},
        {"the main window closed by its frame", true, [](Panel& p) { p.window.windowHandle()->close(); }, "closed", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Panel panel;
        leavesProgram(panel.exit);
        if (c.markWindow) leavesProgram(&panel.window);
        {
            UiWait wait;
            EXPECT_TRUE(wait.step(kStepMs));
            c.act(panel);
            bool ended = false;
            const uint32_t start = tickCount();
            while (!ended && tickCount() - start < static_cast<uint32_t>(kBoundMs)) ended = !wait.step(kStepMs);
            EXPECT_TRUE(ended);
            EXPECT_TRUE(panel.log.empty());
            // It stays ended for the rest of this wait.
            EXPECT_FALSE(wait.step(0));
        }
        ASSERT_TRUE(settle([&] {
            return c.after == "closed" ? !panel.window.isVisible() : !panel.log.empty();
        }));
        if (c.after != "closed") {
            EXPECT_EQ(panel.log, std::vector<std::string>{c.after});
        }
        EXPECT_EQ(programLeaving(), c.leaving);
        // On the way out, every later wait ends at once and no box holds the end up.
        int asked = 0;
        setMessageBoxResponder([&](const MessageBoxRequest&) { return ++asked, kAnswerOk; });
        UiWait next;
        EXPECT_EQ(next.step(kStepMs), !c.leaving);
        MessageBoxRequest request;
        request.text = "Shown only when the program stays";
        EXPECT_EQ(showMessageBox(request), c.leaving ? 0 : kAnswerOk);
        EXPECT_EQ(asked, c.leaving ? 0 : 1);
        setMessageBoxResponder(nullptr);
        forgetProgramLeaving();
    }
}

// A question that comes up during the wait (a worker asks the user through the
// UI thread) is shown and answered during the wait, not held back with the rest.
TEST(UiWait, ABoxAskedForDuringTheWaitTakesItsAnswer) {
    testApp();
    Panel panel;
    // Presses Return in the box once it is there (a queued call, which runs also inside the box's loop).
    std::function<void()> answer = [&] {
        if (QWidget* box = QApplication::activeModalWidget())
            QTest::keyClick(box->windowHandle(), Qt::Key_Return);
        else
            QMetaObject::invokeMethod(qApp, answer, Qt::QueuedConnection);
    };
    UiWait wait;
    std::atomic<int> answered{-1};
    std::thread worker([&] {
        MessageBoxRequest request;
        request.text = "A question of the device's";
        request.buttons = MessageButtons::OkCancel;
        answered = showMessageBox(request);
    });
    QMetaObject::invokeMethod(qApp, answer, Qt::QueuedConnection);
    const uint32_t start = tickCount();
    bool stillWaiting = true;
    while (answered < 0 && stillWaiting && tickCount() - start < static_cast<uint32_t>(kBoundMs))
        stillWaiting = wait.step(kStepMs);
    worker.join();
    EXPECT_TRUE(stillWaiting);
    EXPECT_EQ(answered, kAnswerOk);
    EXPECT_TRUE(panel.log.empty());
}

TEST(UiWait, AWaitOffTheUiThreadOnlySleeps) {
    testApp();
    bool stepped = false;
    bool active = true;
    std::thread worker([&] {
        UiWait wait;
        active = UiWait::active();
        stepped = wait.step(5);
    });
    worker.join();
    EXPECT_TRUE(stepped);
    EXPECT_FALSE(active);
}

}  // namespace
}  // namespace plat
