#include "platform/testing/ProgramRun.h"
#include "platform/testing/XDisplay.h"

#include <gtest/gtest.h>

#include <csignal>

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

}  // namespace
}  // namespace plat::testing
