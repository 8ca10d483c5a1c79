// The browser's menus driven from the keyboard as a user drives them: the real
// Lumora installed into a root of its own, on an X display of the test's own
// with a window manager, over a card of real photographs. A menu opened with
// its Alt key and closed with Escape leaves the keyboard on the menu bar; the
// menu opened next must still act on the selected pictures.
#include "platform/testing/CardProgramTest.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace plat::testing;

namespace {

const char* const kBrowser = "^Lumora 4 Browser$";
const std::string kDeleteQuestion = "Delete the selected pictures?";

class MenuKeysProgramTest : public CardProgramTest {
protected:
    // Keys to whatever has the keyboard now (no window activated first: that
    // would close an open menu).
    bool Keys(const std::string& keys) const
    {
        bool succeeded = false;
        display_.xdotool({"key", "--clearmodifiers", keys}, &succeeded);
        return succeeded;
    }
    // A key, then until the viewer shows that many windows (a menu is one).
    bool KeysUntilWindows(const ProgramRun& viewer, const std::string& keys, size_t count) const
    {
        return Keys(keys) && waitUntil([&] { return display_.windowsOfProcess(viewer.pid()).size() == count; }, 5000);
    }
};

// Every picture selected; Edit opened with Alt+E and closed with Escape; Edit
// opened again, and its Delete taken by its letter asks about the pictures,
// instead of the whole menu standing greyed out until a second Escape.
TEST_F(MenuKeysProgramTest, AMenuClosedWithEscapeLeavesTheNextMenuWorking)
{
    ASSERT_TRUE(InsertCard());
    ProgramRun viewer(Program("Lumora"), OnDisplay({"-FromAutoPlay", "E:\\"}, {{"VOREL_OS_VERSION", "2.5.1.2600"}}));
    const std::string browser = display_.waitForWindow(kBrowser, kBound);
    ASSERT_FALSE(browser.empty()) << viewer.output();
    const size_t windows = display_.windowsOfProcess(viewer.pid()).size();
    ASSERT_GT(windows, 0u);
    // The picture commands are enabled once the thumbnails are read: until then
    // the round is tried again from a clean state.
    const bool asked = waitUntil([&] {
        display_.xdotool({"windowactivate", "--sync", browser});
        Keys("Escape");
        Keys("Escape");
        return Keys("ctrl+a") && KeysUntilWindows(viewer, "alt+e", windows + 1) &&
               KeysUntilWindows(viewer, "Escape", windows) && KeysUntilWindows(viewer, "alt+e", windows + 1) &&
               Keys("d") && waitUntil([&] { return BoxesSaying(kDeleteQuestion) > 0; }, 5000);
    }, kBound, 0);
    EXPECT_TRUE(asked) << "Delete stays greyed out in the menu opened after Escape\n" << viewer.output();
    EXPECT_EQ(BoxesSaying(kDeleteQuestion), 1);
}

}  // namespace
