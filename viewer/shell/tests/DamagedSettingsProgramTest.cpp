// The viewer on a user settings file that a crash of the disk or a bad copy has
// damaged, run as a user runs it: installed into a root of its own, on an X
// display of the test's own with a window manager. The first start says once, in
// a box on the screen, that the settings could not be read; the damaged file is
// kept aside, a setting stored afterwards stays, and the next start reads it and
// says nothing.
#include "platform/testing/CardProgramTest.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace fs = std::filesystem;
using namespace plat::testing;

namespace {

const std::string kSettingsUnreadable = "Your saved settings could not be read.";

using DamagedSettingsProgramTest = CardProgramTest;

TEST_F(DamagedSettingsProgramTest, TheNoticeComesOnceAndSettingsAreStoredAgain)
{
    const fs::path hive = root_.path() / "registry" / "user.db";
    for (const char* log : {"-wal", "-shm"})
        fs::remove(hive.string() + log);
    std::string damaged;
    for (int i = 0; i < 16384; ++i)
        damaged.push_back(static_cast<char>((i * 7919) % 251));
    std::ofstream(hive, std::ios::binary | std::ios::trunc) << damaged;
    ASSERT_TRUE(InsertCard());

    {
        SCOPED_TRACE("the first start");
        ProgramRun viewer(Program("Lumora"), OnDisplay({"-FromWakely", "-E:"}));
        ASSERT_TRUE(viewer.started());
        ASSERT_TRUE(waitUntil([&] { return BoxesSaying(kSettingsUnreadable) == 1; }, kBound)) << viewer.output();
        // The box is on the screen, under the program's name, and goes with Enter.
        std::string box;
        ASSERT_TRUE(waitUntil([&] {
            for (const std::string& id : display_.windowsOfProcess(viewer.pid()))
                if (display_.windowTitle(id) == "Lumora")
                    box = id;
            return !box.empty();
        }, kBound)) << viewer.output();
        ASSERT_TRUE(Press(box, "Return"));
        ASSERT_TRUE(waitUntil([&] {
            for (const std::string& id : display_.windowsOfProcess(viewer.pid()))
                if (id == box)
                    return false;
            return true;
        }, kBound));
        viewer.signal(SIGTERM);
        ASSERT_TRUE(viewer.waitExit(kBound).has_value()) << viewer.output();
    }

    // A setting stored now stays: the viewer opens its browser first.
    ASSERT_TRUE(Tool("vreg", {"set", "HKCU\\Software\\VOREL\\Lumora\\Settings\\StartUp", "StartType", "dword", "1"}));
    {
        SCOPED_TRACE("the next start");
        auto viewer = StartBrowser();
        EXPECT_FALSE(browser_.empty()) << viewer->output();
    }
    EXPECT_EQ(BoxesSaying(kSettingsUnreadable), 1);

    int kept = 0;
    for (const auto& entry : fs::directory_iterator(hive.parent_path())) {
        if (entry.path().filename().string().rfind("user.db.damaged-", 0) != 0)
            continue;
        std::ifstream in(entry.path(), std::ios::binary);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), damaged);
        ++kept;
    }
    EXPECT_EQ(kept, 1);
}

}  // namespace
