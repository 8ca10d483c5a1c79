#include "platform/testing/ProgramRun.h"
#include "platform/testing/TempRoot.h"
#include "platform/testing/XDisplay.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>

namespace plat::testing {
namespace {

// The harness itself: a program's output, its status after a signal, and a
// display with a window manager that xdotool can talk to.
TEST(ProgramRunTest, RunsWaitsAndSignalsAProgramOnADisplayOfItsOwn) {
    XDisplay display;
    if (!display.ok()) GTEST_SKIP() << display.error();
    bool succeeded = false;
    EXPECT_EQ(display.xdotool({"get_num_desktops"}, &succeeded).empty(), false);
    EXPECT_TRUE(succeeded);

    ProgramRun::Options onDisplay;
    onDisplay.args = {"-c", "echo \"$DISPLAY $QT_QPA_PLATFORM $EXTRA\"; exit 3"};
    onDisplay.env = {{"EXTRA", "x"}};
    onDisplay.display = &display;
    ProgramRun said("/bin/sh", onDisplay);
    ASSERT_EQ(said.waitExit(30000), 3);
    EXPECT_EQ(said.output(), display.name() + " xcb x\n");

    ProgramRun::Options offscreen;
    offscreen.args = {"600"};
    ProgramRun sleeper("/bin/sleep", offscreen);
    EXPECT_FALSE(sleeper.waitExit(100).has_value());
    EXPECT_TRUE(sleeper.running());
    sleeper.signal(SIGTERM);
    EXPECT_EQ(sleeper.waitExit(30000), 128 + SIGTERM);
}

// A search of the display walks every window; windows that come and go under it
// (boxes closing, the window manager's frames) must never make a window that
// stays look gone, or a test takes a box it never answered for answered.
TEST(ProgramRunTest, AWindowThatStaysIsFoundWhileOthersComeAndGo) {
    XDisplay display;
    if (!display.ok()) GTEST_SKIP() << display.error();
    ProgramRun::Options onDisplay;
    onDisplay.display = &display;
    onDisplay.args = {"-title", "stays", "a window that stays"};
    ProgramRun stays("/usr/bin/xmessage", onDisplay);
    ASSERT_FALSE(display.waitForWindow("^stays$").empty()) << stays.output();
    onDisplay.args = {"-c", "while :; do timeout 0.2 xmessage -title goes goes; done"};
    ProgramRun churn("/bin/sh", onDisplay);
    ASSERT_FALSE(display.waitForWindow("^goes$").empty()) << churn.output();

    int missed = 0;
    for (int i = 0; i < 100; ++i)
        if (display.findWindows("^stays$").size() != 1) ++missed;
    EXPECT_EQ(missed, 0);
    EXPECT_FALSE(display.waitForNoWindow("^stays$", 2000));
}

// A long line is written in one call but can be read while it is only partly
// there: a caller that reads the line once it is found must see all of it, so
// only a line ended by its newline counts.
TEST(ProgramRunTest, WaitForLineCountsOnlyAWholeLine) {
    TempRoot root;
    const auto log = root.path() / "boxes.log";
    std::ofstream(log) << "box: : first\nbox: : These pictures are not in the catalog: /a/TRIP_1.JPG";
    EXPECT_TRUE(waitForLine(log, "first", 30000));
    EXPECT_FALSE(waitForLine(log, "not in the catalog", 200));
    std::ofstream(log, std::ios::app) << " /a/TRIP_2.JPG\n";
    EXPECT_TRUE(waitForLine(log, "not in the catalog", 30000));
}

}  // namespace
}  // namespace plat::testing
