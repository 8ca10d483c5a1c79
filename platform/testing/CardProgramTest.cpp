/*
 * Each card-based program test gets its world set up, driven and torn down here. SetUp skips when
 * the display is not usable or fewer than three photographs turn up, installs the suite into the
 * test's root, fills the card folder with numbered copies of the photographs and a hidden marker,
 * writes the viewer's start settings through vreg, and points the message log and the leak
 * suppressions at files in the root through the environment. TearDown pulls the card, ends the
 * root's programs and unsets both variables again. StartBrowser stores the browser's window in
 * browser_, which OpenFromFileMenu then sends its keys to.
 */
#include "platform/testing/CardProgramTest.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>

namespace fs = std::filesystem;

namespace plat::testing {

void CardProgramTest::SetUp()
{
    if (!display_.ok())
        GTEST_SKIP() << display_.error();
    std::vector<fs::path> photographs;
    if (options_.photographs > 0) {
        photographs = wallpaperPhotographs(options_.photographs);
        // Asking for photographs but finding fewer than three skips the test; the count asked for
        // is only an upper bound.
        if (photographs.size() < 3)
            GTEST_SKIP() << "no photographs: plasma-workspace-wallpapers is not installed";
    }
    std::string error;
    ASSERT_TRUE(installSuite(root_.path(), &error)) << error;
    card_ = root_.path() / "card";
    fs::create_directories(PictureFolder());
    int n = 0;
    for (const fs::path& p : photographs) {
        char name[32];
        // The counter starts at one and is zero-padded to four digits: the first copy is
        // VORL0001.JPG, the twelfth VORL0012.JPG.
        std::snprintf(name, sizeof name, "VORL%04d.JPG", ++n);
        fs::copy_file(p, PictureFolder() / name);
    }
    // The card's own hidden marker, as the camera writes it.
    std::ofstream(card_ / "Vorel001.dsc").flush();
    ASSERT_TRUE(Tool("vdrive", {"attrib", "+h", (card_ / "Vorel001.dsc").string()}));
    // The browser opens first, showing the pictures alone so that the pane has
    // the keys, unless the test steers the browser's first layout.
    ASSERT_TRUE(Tool("vreg", {"set", "HKCU\\Software\\VOREL\\Lumora\\Settings\\StartUp", "StartType", "dword", "1"}));
    if (options_.picturesAlone) {
        ASSERT_TRUE(Tool("vreg", {"set", "HKCU\\Software\\VOREL\\Lumora\\PrevViewInfo", "ViewInfo", "dword", "3"}));
    }
    boxes_ = root_.path() / "boxes.log";
    setenv("VOREL_MESSAGE_LOG", boxes_.c_str(), 1);
    const fs::path suppressions = root_.path() / "leaks.supp";
    // Leaks reported inside these two libraries are suppressed for every program started after
    // this, since LSAN_OPTIONS is inherited.
    std::ofstream(suppressions) << "leak:libfontconfig.so\nleak:libdbus-1.so\n";
    setenv("LSAN_OPTIONS", ("suppressions=" + suppressions.string()).c_str(), 1);
}

void CardProgramTest::TearDown()
{
    PullCard();
    killProgramsInRoot(root_.path());
    unsetenv("VOREL_MESSAGE_LOG");
    unsetenv("LSAN_OPTIONS");
}

bool CardProgramTest::Tool(const std::string& name, std::vector<std::string> args)
{
    // vreg is taken from the build's registry folder; any other name, such as vdrive, is taken
    // from its fs folder.
    const fs::path tool = buildDir() / "platform" / (name == "vreg" ? "registry" : "fs") / name;
    args.insert(args.begin(), tool.string());
    int status = -1;
    // The status starts at -1, so a run that never reports one counts as a failure.
    runToEnd(args, {}, kBound, &status);
    return status == 0;
}

std::unique_ptr<ProgramRun> CardProgramTest::StartBrowser(const EnvList& env)
{
    auto run = std::make_unique<ProgramRun>(Program("Lumora"), OnDisplay({"-FromWakely", "-E:"}, env));
    // The title must match exactly; after 120 s with no such window the id stays empty.
    browser_ = display_.waitForWindow("^Lumora 4 Browser$", 120000);
    return run;
}

ProgramRun::Options CardProgramTest::OnDisplay(std::vector<std::string> args, EnvList env) const
{
    ProgramRun::Options o;
    o.args = std::move(args);
    o.env = std::move(env);
    o.display = &display_;
    return o;
}

int CardProgramTest::BoxesSaying(const std::string& text) const
{
    int n = 0;
    for (const std::string& line : Boxes())
        n += line.find(text) != std::string::npos ? 1 : 0;
    return n;
}

bool CardProgramTest::Press(const std::string& window, const std::string& keys) const
{
    bool succeeded = false;
    // The keys are sent only if activating the window succeeded, so they never go to whatever
    // window had the focus before.
    display_.xdotool({"windowactivate", "--sync", window}, &succeeded);
    if (succeeded)
        display_.xdotool({"key", "--clearmodifiers", keys}, &succeeded);
    return succeeded;
}

std::string CardProgramTest::OpenFromFileMenu(const std::string& item, const std::string& titleRegex) const
{
    std::string window;
    // Each try selects every picture, opens the File menu and presses the item's key, then waits 3
    // s for the window; the whole loop gives up after kFileMenuBound.
    waitUntil([&] {
        display_.key(browser_, "ctrl+a");
        display_.key(browser_, "alt+f");
        display_.key(browser_, item);
        window = display_.waitForWindow(titleRegex, 3000);
        return !window.empty();
    }, kFileMenuBound);
    return window;
}

}  // namespace plat::testing
