/*
 * Runs the program's start and end through the shell fixture, checking what each start opens, says
 * and stores. StartApp gives an application already started; MakeApp only builds one, so a test
 * can see InitInstance return false. The fixture records windows opened in windows_, message boxes
 * in boxes_ and card or camera work in parts_. ExitInstance comes last, and the copy that started
 * first empties the installation's temp folder there.
 */
#include "viewer/shell/tests/ShellTestSupport.h"

#include "viewer/shell/MainFrame.h"
#include "viewer/shell/common/MessageIdRecord.h"
#include "viewer/shell/common/RegistryNames.h"
#include "viewer/shell/common/ViewerMessages.h"

#include "platform/desktop/Desktop.h"
#include "platform/registry/Registry.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace fs = std::filesystem;

using AppStartTest = ShellFixture;

// The default start: the panel opens, not the browser, in language index 1 with id 0x0409.
TEST_F(AppStartTest, StartsWithoutMonitorAndOpensThePanel)
{
    auto app = StartApp();
    ASSERT_NE(app->MainFrame(), nullptr);
    EXPECT_EQ(windows_->panelOpens, 1);
    EXPECT_EQ(windows_->browserOpens, 0);
    EXPECT_EQ(app->GetLanguageIndex(), 1);
    EXPECT_EQ(app->GetLanguageId(), 0x0409);
    EXPECT_FALSE(app->PreviousInstanceFound());
    // The start makes the installation folder the working directory.
    EXPECT_EQ(fs::current_path(), installDir_);
    // The hidden frame is listed under its title (the monitor looks for it).
    auto frame = plat::findTopLevelByTitlePrefix("Lumora", plat::TitleCase::Insensitive);
    ASSERT_TRUE(frame.has_value());
    // No last target: the start without the monitor ends quietly.
    EXPECT_FALSE(app->targetOpen);
    EXPECT_TRUE(boxes_.empty());
    EXPECT_EQ(app->ExitInstance(), 0);
}

// Each case breaks one thing in a good installation, and all get the same box in the fallback
// language.
TEST_F(AppStartTest, InstallationFailuresShowNotInstalled)
{
    const struct {
        const char* what;
        std::function<void(ShellFixture*)> breakIt;
    } cases[] = {
        {"version 4.3", [](ShellFixture* f) { f->SetUpVersion("4.3"); }},
        {"language ITA", [](ShellFixture* f) { f->SetUpLanguage("ITA"); }},
        {"no Catalogs", [](ShellFixture* f) { f->RemoveFolder("Catalogs"); }},
    };
    for (const auto& c : cases) {
        // The good installation is set up again on each pass, so one case's break does not carry
        // into the next.
        SetUpVersion("4.3.1");
        SetUpLanguage("usa");
        fs::create_directories(installDir_ / "Catalogs");
        boxes_.clear();
        c.breakIt(this);
        auto app = MakeApp({});
        EXPECT_FALSE(app->InitInstance()) << c.what;
        ASSERT_EQ(boxes_.size(), 1u) << c.what;
        // Spoken in the fallback language even when the language itself was refused.
        EXPECT_EQ(boxes_[0].text, "Lumora 4 is not installed correctly. Please install it again.") << c.what;
        EXPECT_EQ(boxes_[0].icon, plat::MessageIcon::Stop);
        app->ExitInstance();
    }
}

// A last version part of two digits is accepted, and "ger" in lower case still gives language
// index 3.
TEST_F(AppStartTest, Version4310PassesAndLanguageIsCaseInsensitive)
{
    SetUpVersion("4.3.10");
    SetUpLanguage("ger");
    auto app = StartApp();
    EXPECT_EQ(app->GetLanguageIndex(), 3);
    EXPECT_TRUE(boxes_.empty());
    app->ExitInstance();
}

TEST_F(AppStartTest, UnsupportedSystemAndFullDisk)
{
    // MakeApp's second argument of 6 makes InitInstance refuse with box 61603.
    auto old = MakeApp({}, 6);
    EXPECT_FALSE(old->InitInstance());
    EXPECT_TRUE(BoxShown(61603));
    old->ExitInstance();

    boxes_.clear();
    // With no free space reported, the start stops with box 61601.
    freeSpace_ = false;
    auto full = MakeApp({});
    EXPECT_FALSE(full->InitInstance());
    EXPECT_TRUE(BoxShown(61601));
    full->ExitInstance();
}

// A user store damaged beyond reading (random bytes over it) resets every
// setting: the start says so once and goes on with the defaults. The damaged
// file is kept aside and a fresh store takes its place: a setting chosen now is
// stored, and the next start reads it and says nothing.
TEST_F(AppStartTest, UnreadableUserSettingsAreSaidOnceAndTheStartGoesOn)
{
    SetUserDword("Software\\VOREL\\Lumora\\Settings\\StartUp", "StartType", 1);
    const fs::path file = plat::Registry::hiveFile(plat::Hive::CurrentUser);
    // Removing the -wal and -shm companions leaves only the overwritten main file for the next
    // start to read.
    for (const char* journal : {"-wal", "-shm"}) fs::remove(file.string() + journal);
    std::string damaged;
    // A fixed 8192-byte pattern, the same on every run, so the kept copy can be compared byte for
    // byte at the end.
    for (int i = 0; i < 8192; ++i) damaged.push_back(static_cast<char>((i * 7919) % 251));
    std::ofstream(file, std::ios::binary | std::ios::trunc) << damaged;
    auto app = StartApp();
    ASSERT_NE(app->MainFrame(), nullptr);
    EXPECT_EQ(windows_->panelOpens, 1);   // the default start, not the stored one
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0].text, UsaText(61700));
    EXPECT_EQ(boxes_[0].icon, plat::MessageIcon::Exclamation);
    // The chosen start type goes into the fresh store that replaced the damaged one.
    app->Settings()->StartType = 1;
    EXPECT_TRUE(app->Settings()->SaveSettings());
    app->ExitInstance();
    app.reset();

    boxes_.clear();
    // With -FromWakely, a stored StartType of 1 opens the browser, so browserOpens shows that the
    // value was read back.
    auto next = StartApp({"-FromWakely"});
    EXPECT_TRUE(boxes_.empty());
    EXPECT_EQ(next->Settings()->StartType, 1u);
    EXPECT_EQ(windows_->browserOpens, 1);   // the stored start
    next->ExitInstance();
    int kept = 0;
    for (const auto& entry : fs::directory_iterator(file.parent_path())) {
        // Only files whose names begin with "user.db.damaged-" are counted.
        if (entry.path().filename().string().rfind("user.db.damaged-", 0) != 0) continue;
        std::ifstream in(entry.path(), std::ios::binary);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), damaged);
        ++kept;
    }
    // Exactly one damaged copy was kept, and it holds the damaged bytes.
    EXPECT_EQ(kept, 1);
}

// A stored CheckWeb of 1 is cleared at start when no uploader is installed; once one is installed,
// it is kept.
TEST_F(AppStartTest, UploaderDecidesTheTransferDestinations)
{
    const std::string transfer = "Software\\VOREL\\Lumora\\Settings\\Transfer";
    SetUserDword(transfer, "CheckWeb", 1);
    auto without = StartApp();
    EXPECT_FALSE(without->WebUploadAvailable());
    EXPECT_EQ(without->Settings()->CheckWeb, 0u);
    EXPECT_EQ(without->Settings()->CheckLocal, 1u);
    without->ExitInstance();
    without.reset();

    InstallUploader();
    // Written again so that the second start reads 1 whatever the first start left in the store.
    SetUserDword(transfer, "CheckWeb", 1);
    auto with = StartApp();
    EXPECT_TRUE(with->WebUploadAvailable());
    EXPECT_EQ(with->WebUploadFolder(), (installDir_ / "Brovane").string());
    EXPECT_EQ(with->Settings()->CheckWeb, 1u);
    with->ExitInstance();
}

TEST_F(AppStartTest, StartTypeOneOpensTheBrowserMaximisedByZoom)
{
    SetUserDword(kStartUpKey, kStartTypeValue, 1);
    // A Zoom of 1 in PrevViewInfo makes the browser open maximised.
    SetUserDword("Software\\VOREL\\Lumora\\PrevViewInfo", "Zoom", 1);
    auto app = StartApp({"-FromWakely"});
    EXPECT_EQ(windows_->browserOpens, 1);
    EXPECT_TRUE(windows_->lastMaximised);
    app->ExitInstance();
}

TEST_F(AppStartTest, UnusableCommandLinesEndTheProgram)
{
    // An unknown option, a bare file name and -Embedding each end the start without any box.
    for (const char* arg : {"-Bogus", "picture.jpg", "-Embedding"}) {
        auto app = MakeApp({arg});
        EXPECT_FALSE(app->InitInstance()) << arg;
        EXPECT_TRUE(boxes_.empty()) << arg;
        app->ExitInstance();
    }
}

TEST_F(AppStartTest, AutoPlayDriveOpensInTheFirstCopy)
{
    auto app = StartApp({"-FromAutoPlay", "E:\\"}, 9);
    // The drive is stored as "E:" under message-id slot 4.
    EXPECT_EQ(UserString(MessageIdSubKey(4), "Name"), "E:");
    // PumpUntil runs the event loop until the condition holds, because the target opens after the
    // start returns.
    ASSERT_TRUE(PumpUntil([&] { return app->targetOpen; }));
    EXPECT_EQ(app->currentIndex, 4);
    plat::LParam index = -1;
    // The panel is told which index was opened, in the message's LParam.
    ASSERT_TRUE(PumpUntil([&] { return windows_->panel && windows_->panel->got(UM_TARGET_OPENED, &index); }));
    EXPECT_EQ(index, 4);
    EXPECT_EQ(parts_->cardCreations, 1);
    app->ExitInstance();
}

TEST_F(AppStartTest, ModeThreeNamesACamera)
{
    auto app = StartApp({"-FromWakely", "-W310.kx3", "-Snapwren310"});
    ASSERT_TRUE(PumpUntil([&] { return app->targetOpen; }));
    EXPECT_EQ(app->currentIndex, 26);
    // The controller file named by -W is looked up under the common files' Vorel/DornMods folder,
    // and -Snapwren310 becomes the capability.
    EXPECT_EQ(std::string(parts_->lastControllerRecord.Name),
              (root_.path() / "Common Files").string() + "/Vorel/DornMods/W310.kx3");
    EXPECT_STREQ(parts_->lastControllerRecord.Capability, "Snapwren310");
    EXPECT_EQ(parts_->lastTitle1, "Lumora 4 Transfer");
    EXPECT_EQ(parts_->lastTitle2, "Lumora 4 Browser");
    app->ExitInstance();
}

TEST_F(AppStartTest, SecondCopyInTheSameRootEndsWithoutCleaning)
{
    auto first = StartApp();
    // A file is left in temp to show whether the second copy cleans it up.
    std::ofstream(installDir_ / "temp" / "keep.tmp") << "x";
    auto second = MakeApp({"-FromWakely"});
    EXPECT_FALSE(second->InitInstance());
    // The second copy finds the first and ends without a box, leaving temp as it was.
    EXPECT_TRUE(second->PreviousInstanceFound());
    EXPECT_TRUE(boxes_.empty());
    second->ExitInstance();
    EXPECT_TRUE(fs::exists(installDir_ / "temp" / "keep.tmp"));
    second.reset();
    // The first copy cleans at its end.
    first->ExitInstance();
    EXPECT_FALSE(fs::exists(installDir_ / "temp" / "keep.tmp"));
}

TEST_F(AppStartTest, DeviceNotificationsDoNotMarkAPreviousInstance)
{
    auto app = StartApp();
    // The own panel is found by the window search on every notification...
    EXPECT_TRUE(app->FindPreviousInstance());
    // ...but only start-up decides that another copy ran.
    EXPECT_FALSE(app->PreviousInstanceFound());
    std::ofstream(installDir_ / "temp" / "scratch") << "x";
    app->ExitInstance();
    // Since the start found no other copy, this copy still empties temp at its end.
    EXPECT_FALSE(fs::exists(installDir_ / "temp" / "scratch"));
}
