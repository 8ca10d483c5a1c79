// Start-up of the upload program: the install folder, one copy per user, and the window
// presenting a queue read at start.
#include "Caravel/src/UploaderDlg.h"
#include "Caravel/src/ui/ContextHelp.h"
#include "Caravel/src/ui/ExtraPages.h"
#include "Caravel/src/ui/UploaderApp.h"
#include "Caravel/src/ui/UploaderArt.h"
#include "Caravel/src/ui/UploaderWindow.h"

#include "platform/fs/ProfileFile.h"
#include "platform/registry/Registry.h"
#include "platform/shell/HelpTopic.h"
#include "platform/shell/HelpWindow.h"
#include "platform/testing/TempRoot.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QListWidget>
#include <QRadioButton>
#include <QTest>
#include <QTextBrowser>

#include <filesystem>
#include <fstream>
#include <set>

using namespace caravel;
namespace fs = std::filesystem;

namespace {

// The one QApplication for every test in this file; each Qt test calls this before creating
// widgets.
QApplication& App()
{
    // Static because QApplication keeps referring to argc and argv for as long as it lives.
    static int argc = 1;
    static char name[] = "caravel_tests";
    static char* argv[] = {name, nullptr};
    // Kept to the end: the test's key presses leave an input device that must
    // not outlive the application when statics are destroyed.
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

}  // namespace

TEST(UploaderApp, InstallFolderGetsOneSeparator)
{
    // With or without a trailing slash, the same folder results: "/opt/pf" and "/opt/pf/" both
    // give "/opt/pf/Vorel/Skylet/", never a doubled separator.
    for (const char* value : {"/opt/pf", "/opt/pf/"}) {
        // A fresh root for each value, so the second pass again starts with no setting.
        plat::testing::TempRoot root;
        // With no ProgramFilesDir value stored, the install folder is the empty string.
        EXPECT_EQ(CUploaderApp::GetInstallDir(), "");
        plat::RegKey key;
        ASSERT_EQ(plat::Registry::create(plat::Hive::LocalMachine, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion", &key),
                  plat::RegResult::Ok);
        key.setString("ProgramFilesDir", value);
        EXPECT_EQ(CUploaderApp::GetInstallDir(), "/opt/pf/Vorel/Skylet/") << value;
    }
}

TEST(UploaderApp, AloneWhenNoOtherCopyRuns)
{
    plat::testing::TempRoot root;
    App();
    EXPECT_TRUE(CUploaderApp::CheckSingleInstance());  // this test program is not named caravel
}

TEST(UploaderApp, WindowShowsTheQueueReadAtStart)
{
    plat::testing::TempRoot root;
    App();
    // The queue file names two sources, but only a.jpg is written to disk; b.RWQ does not exist.
    const fs::path pic = root.path() / "a.jpg", queue = root.path() / "vorelQ";
    std::ofstream(pic) << "x";
    plat::writeProfileString(queue, "FileParameters", "Source1", pic.string());
    plat::writeProfileString(queue, "FileParameters", "Source2", (root.path() / "b.RWQ").string());
    // The count carries a trailing space, as in the queue files the tests write.
    plat::writeProfileString(queue, "General", "TotalItems", "2 ");
    plat::RegKey key;
    ASSERT_EQ(plat::Registry::create(plat::Hive::CurrentUser, kUploaderKey, &key), plat::RegResult::Ok);
    key.setString("QueuedDataFile", queue.string());

    UploaderWindow window;
    CUploaderDlg logic(&window, UploaderSettings(plat::KeyContainer(root.path() / "keys/u.key")),
                       (root.path() / "work").string());
    // The window needs its logic before OnInitDialog fills it.
    window.SetLogic(&logic);
    logic.OnInitDialog();
    // the refusal's message box is answered by closing it
    QMetaObject::invokeMethod(
        &window,
        [] {
            // Queued, so this runs only once an event loop turns, which is while the box opened
            // during ReadUploadQueue is waiting for an answer.
            for (QWidget* w : QApplication::topLevelWidgets())
                if (w->inherits("QMessageBox"))
                    w->close();
        },
        Qt::QueuedConnection);
    logic.ReadUploadQueue();
    auto* list = window.findChild<QListWidget*>();
    ASSERT_NE(list, nullptr);
    // Of the two sources, a single row remains, and it is the picture that exists.
    ASSERT_EQ(list->count(), 1);
    EXPECT_EQ(list->item(0)->text(), "a.jpg");
}

// The window carries its own icon, big and small, and shows its banner above the controls.
TEST(UploaderApp, TheWindowHasItsIconAndItsBanner)
{
    plat::testing::TempRoot root;
    App();
    UploaderWindow window;
    const QIcon icon = window.windowIcon();
    ASSERT_FALSE(icon.isNull());
    // Each standard icon size must come out at that exact width.
    for (const int side : {16, 32, 48}) {
        const QImage small = icon.pixmap(side, side).toImage();
        EXPECT_EQ(small.width(), side);
        // Samples a point below the centre: for side 32 that is (16, 24).
        EXPECT_NE(small.pixelColor(side / 2, side / 2 + side / 4).alpha(), 0) << side;  // drawn, not empty
    }
    const QLabel* banner = nullptr;
    for (const QLabel* label : window.findChildren<QLabel*>())
        if (!label->pixmap().isNull())
            banner = label;
    ASSERT_NE(banner, nullptr);
    const QImage picture = banner->pixmap().toImage();
    // Dividing by the device pixel ratio compares logical size, so a high-density screen still
    // matches kBannerSize.
    EXPECT_EQ(picture.size() / picture.devicePixelRatio(), kBannerSize);
    // a drawing, not a plain field: many colours across it
    std::set<QRgb> colours;
    // Every third pixel in each direction is enough to tell a drawing from a flat fill.
    for (int y = 0; y < picture.height(); y += 3)
        for (int x = 0; x < picture.width(); x += 3)
            colours.insert(picture.pixel(x, y));
    EXPECT_GT(colours.size(), 8u);
}

TEST(UploaderApp, SizePageChecksItsCodeAndReportsClicks)
{
    App();
    // Codes 1 to 4 check the radios 0 to 3; an unknown code such as 9 checks the first.
    const std::pair<int32_t, int> cases[] = {{1, 0}, {2, 1}, {3, 2}, {4, 3}, {9, 0}};
    for (auto [code, index] : cases) {
        int32_t changed = 0;
        CSizeDlg page(nullptr, code, [&changed](int32_t c) { changed = c; });
        const auto radios = page.findChildren<QRadioButton*>();
        ASSERT_EQ(radios.size(), 4);
        EXPECT_TRUE(radios[index]->isChecked()) << code;
        // Clicking the fourth radio reports code 4 through the callback and in SizeCode, whatever
        // code the page started with.
        radios[3]->click();
        EXPECT_EQ(changed, 4);
        EXPECT_EQ(page.SizeCode(), 4);
    }
}

namespace {

// A program-files folder with the upload program's help folder as installed.
std::string InstallHelp(const plat::testing::TempRoot& root)
{
    const fs::path programFiles = root.path() / "Program Files";
    const fs::path help = programFiles / "Vorel/Skylet/help";
    fs::create_directories(help);
    // Copies every page from the help source folder given to the build.
    for (const auto& page : fs::directory_iterator(fs::path(CARAVEL_HELP_SOURCE)))
        fs::copy_file(page.path(), help / page.path().filename());
    plat::RegKey key;
    EXPECT_EQ(plat::Registry::create(plat::Hive::LocalMachine, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion", &key),
              plat::RegResult::Ok);
    key.setString("ProgramFilesDir", programFiles.string());
    // The install folder under that program-files folder, whose help folder now holds the copied
    // pages.
    return CUploaderApp::GetInstallDir();
}

}  // namespace

TEST(UploaderApp, EveryControlOfTheHelpTablesHasItsPopup)
{
    plat::testing::TempRoot root;
    const std::string installDir = InstallHelp(root);
    // Every control id of the help tables must have a non-empty popup text.
    for (int32_t id : {3000, 3010, 3020, 3030, 3040, 3050, 3060, 3070, 1000, 1010, 1020, 1030, 1040, 2000, 2010, 2020,
                       2030})
        EXPECT_FALSE(PopupText(installDir, id).empty()) << id;
    // An id that has no topic gives an empty string, as does a missing install folder.
    EXPECT_EQ(PopupText(installDir, 4242), "");
    EXPECT_EQ(PopupText((root.path() / "nowhere").string(), 3000), "");
}

TEST(UploaderApp, PopupFileReading)
{
    struct Case {
        const char* file;
        int32_t id;
        const char* text;
    } cases[] = {
        {".topic 10\r\nFirst line\r\nsecond line\r\n\r\n.topic 20\r\nOther\r\n", 10, "First line\nsecond line"},
        {".topic 10\nA\n.topic 20\nB", 20, "B"},
        {"text before any topic\n.topic 5\nFive\n", 5, "Five"},
        {".topic x\nNo number\n.topic 7\nSeven\n", 7, "Seven"},
        {".topic 7\n\n\nSpaced\n\n", 7, "Spaced"},
    };
    for (const Case& c : cases) {
        const auto popups = ParsePopupTexts(c.file);
        const auto it = popups.find(c.id);
        ASSERT_NE(it, popups.end()) << c.file;
        EXPECT_EQ(it->second, c.text) << c.file;
    }
    // A file whose only topic has no number yields no entries.
    EXPECT_TRUE(ParsePopupTexts(".topic x\nNo number\n").empty());
}

TEST(UploaderApp, F1OpensTheUploadDialogsPage)
{
    plat::testing::TempRoot root;
    App();
    InstallHelp(root);
    CUploaderApp app;
    // InitInstance opens the upload window; help must already be installed for F1 to find its
    // page.
    ASSERT_TRUE(app.InitInstance());
    QWidget* window = QApplication::activeWindow();
    // Prefers the upload window among the top-level widgets and falls back to whichever window is
    // active.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (dynamic_cast<UploaderWindow*>(w)) window = w;
    ASSERT_NE(window, nullptr);
    window->activateWindow();
    // Waits for activation so that the simulated F1 reaches this window.
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    QTest::keyClick(window, Qt::Key_F1);
    plat::HelpWindow* help = plat::currentHelpWindow();
    ASSERT_NE(help, nullptr);
    // The source is printed on failure to show which page opened instead.
    EXPECT_TRUE(help->browser()->source().toString().endsWith("maindlg.htm")) << help->browser()->source().toString().toStdString();
    EXPECT_TRUE(help->browser()->toPlainText().contains("Image Uploader"));
    // Ends the instance that InitInstance started.
    app.ExitInstance();
}
