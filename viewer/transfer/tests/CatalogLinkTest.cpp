// The catalog client against the real catalog application, started as its own process.
#include "viewer/transfer/CatalogLink.h"

#include "outside/quillbase/CatalogFile.h"
#include "platform/com/ComClasses.h"
#include "platform/testing/TempRoot.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr const char* kClassId = "{3E7C1A50-9B2D-4F61-8A47-5D0C9E2B7F18}";

std::string texts(uint32_t id) {
    switch (id) {
    case 62203: return "Quillbase";
    case 62204: return "Folderview";
    case 62205: return "Albumist";
    case 62206: return "Albumist Window";
    default: return {};
    }
}

class CatalogLinkTest : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("QUILLBASE_IDLE_MS", "1500", 1);
        program = plat::testing::buildDir() / "outside/quillbase/Quillbase";
        ASSERT_TRUE(fs::exists(program));
        ASSERT_EQ(plat::hr::Ok, plat::registerLocalServer(kClassId, program));
        // The application's own path: the program under the name the settings hold.
        app = (root.path() / "Program Files" / "Quillbase").string();
        fs::create_directories(fs::path(app).parent_path());
        fs::copy_file(program, app);
        fs::permissions(app, fs::perms::owner_all);
        catalog = (root.path() / "Catalogs" / "trip.ccf").string();
        fs::create_directories(fs::path(catalog).parent_path());
    }
    std::string picture(const std::string& name) {
        const fs::path p = root.path() / "Pictures" / name;
        fs::create_directories(p.parent_path());
        std::ofstream(p) << name;
        return p.string();
    }

    plat::testing::TempRoot root;
    fs::path program;
    std::string app, catalog;
};

TEST_F(CatalogLinkTest, OpenChecksApplicationAndTarget) {
    CCatalogLink link(texts);
    std::ofstream(catalog) << "";
    const std::string folder = (root.path() / "Pictures").string();
    fs::create_directories(folder);
    const std::string folderApp = (root.path() / "Program Files" / "folderview").string();
    std::ofstream(folderApp) << "#!/bin/sh\n";
    struct Case {
        std::string application, target;
        int32_t expected;
    } cases[] = {
        {"", catalog, -127},
        {app, "", -125},
        {(root.path() / "Program Files" / "Other").string(), catalog, -128},
        {(root.path() / "Program Files" / "missing" / "Quillbase").string(), catalog, -128},
        {app, catalog + ".none", -126},
        {app, folder, -126},
        {app, catalog, 0},
        {folderApp, folder, 0},     // a folder application, matched without regard to case
        {folderApp, catalog, -126},
    };
    for (const auto& c : cases) EXPECT_EQ(c.expected, link.OpenDatabase(c.application, c.target)) << c.application;
    fs::permissions(catalog, fs::perms::owner_read | fs::perms::group_read);
    EXPECT_EQ(-126, link.OpenDatabase(app, catalog));   // a read-only catalog counts as missing
    EXPECT_EQ(61631u, link.ResultToMessageId(-126));
    EXPECT_EQ(61628u, link.ResultToMessageId(-128));
    EXPECT_EQ(61602u, link.ResultToMessageId(-1));
}

TEST_F(CatalogLinkTest, CreatesACatalogAndAddsPicturesToIt) {
    CCatalogLink link(texts);
    ASSERT_EQ(0, link.CreateCatalog(app, catalog));
    ASSERT_TRUE(fs::exists(catalog));
    EXPECT_EQ(-117, link.CreateCatalog(app, catalog));

    ASSERT_EQ(0, link.OpenDatabase(app, catalog));
    const std::string a = picture("A.JPG"), b = picture("B.JPG");
    EXPECT_EQ(0, link._CatalogAsset(a));
    EXPECT_EQ(0, link._CatalogAsset(b));
    EXPECT_EQ(-121, link._CatalogAsset(a + ".gone"));
    EXPECT_EQ(0, link.CloseDatabase());

    auto file = quillbase::CatalogFile::open(catalog);
    ASSERT_TRUE(file);
    EXPECT_EQ((std::vector<std::string>{a, b}), file->assets());
}

// Before a transfer copies anything the catalog is reached in its program: a
// catalog file the program cannot open, or a program that does not serve, is
// known then. A catalog deleted and made again under its name while the program
// still runs gets the next pictures (not the handle on the file that is gone).
TEST_F(CatalogLinkTest, TheCatalogIsReachedBeforehandAndAReplacedOneIsFoundAgain) {
    {
        // A program under the catalog program's name that never serves it.
        const std::string mute = (root.path() / "Mute" / "Quillbase").string();
        fs::create_directories(fs::path(mute).parent_path());
        std::ofstream(mute) << "#!/bin/sh\nexit 0\n";
        fs::permissions(mute, fs::perms::owner_all);
        ASSERT_EQ(plat::hr::Ok, plat::registerLocalServer(kClassId, mute));
        CCatalogLink link(texts);
        link.SetStartTimeout(500);
        std::ofstream(catalog) << "";
        ASSERT_EQ(0, link.OpenDatabase(mute, catalog));
        EXPECT_NE(0, link.ReachCatalog());
        fs::remove(catalog);
        ASSERT_EQ(plat::hr::Ok, plat::registerLocalServer(kClassId, program));
    }
    {
        CCatalogLink link(texts);
        std::ofstream(catalog) << "not a catalog at all, not even a database";
        ASSERT_EQ(0, link.OpenDatabase(app, catalog));   // the paths are fine
        EXPECT_EQ(-124, link.ReachCatalog());
        fs::remove(catalog);
    }
    CCatalogLink link(texts);
    ASSERT_EQ(0, link.CreateCatalog(app, catalog));
    ASSERT_EQ(0, link.OpenDatabase(app, catalog));
    ASSERT_EQ(0, link.ReachCatalog());
    const std::string a = picture("A.JPG"), b = picture("B.JPG");
    ASSERT_EQ(0, link._CatalogAsset(a));
    // The user makes the catalog anew; the program (still running) has the old one open.
    fs::remove(catalog);
    ASSERT_TRUE(quillbase::CatalogFile::create(catalog));
    ASSERT_EQ(0, link.ReachCatalog());
    EXPECT_EQ(0, link._CatalogAsset(b));
    auto file = quillbase::CatalogFile::open(catalog);
    ASSERT_TRUE(file);
    EXPECT_EQ(std::vector<std::string>{b}, file->assets());
}

TEST_F(CatalogLinkTest, FolderApplicationsCatalogueNothing) {
    CCatalogLink link(texts);
    const std::string folderApp = (root.path() / "Program Files" / "Folderview").string();
    std::ofstream(folderApp) << "";
    ASSERT_EQ(0, link.OpenDatabase(folderApp, (root.path() / "Program Files").string()));
    EXPECT_EQ(-115, link._CatalogAsset(picture("A.JPG")));
}

}  // namespace

namespace {

// The catalog program's process, started by a link.
pid_t processOf(const fs::path& program) {
    for (const auto& e : fs::directory_iterator("/proc")) {
        const std::string name = e.path().filename().string();
        if (name.empty() || !std::all_of(name.begin(), name.end(), ::isdigit)) continue;
        std::error_code ec;
        if (fs::read_symlink(e.path() / "exe", ec) == program && !ec) return static_cast<pid_t>(std::stol(name));
    }
    return 0;
}

// A new catalog, reached through `link`, which starts its program (it waits
// long for clients); the program's process, or 0.
pid_t startProgram(CCatalogLink& link, const std::string& app, const std::string& catalog) {
    setenv("QUILLBASE_IDLE_MS", "60000", 1);
    if (link.CreateCatalog(app, catalog) != 0 || link.OpenDatabase(app, catalog) != 0 || link.ReachCatalog() != 0)
        return 0;
    return processOf(app);
}

// Stopped for the test's scope (and killed after, for the next test's sake).
struct Stopped {
    explicit Stopped(pid_t p) : pid(p) { ::kill(pid, SIGSTOP); }
    ~Stopped() {
        ::kill(pid, SIGKILL);
        ::kill(pid, SIGCONT);
    }
    void wake() { ::kill(pid, SIGCONT); }
    pid_t pid;
};

}  // namespace

// A catalog program that stops answering (stopped by the system, hung) is
// waited for one bound in all, however the link meets it: when reaching it
// before the run, while it takes a batch, by a link that did not start it. Then
// it is given up, and the link's next calls do not wait for it again. A hang
// (the calls used to wait several bounds, and a blocking connection to a full
// queue for ever) is the failure here.
TEST_F(CatalogLinkTest, AStoppedCatalogProgramIsWaitedForOneBoundAndThenGivenUp) {
    CCatalogLink starter(texts);
    const pid_t pid = startProgram(starter, app, catalog);
    ASSERT_NE(0, pid);
    Stopped stopped(pid);
    const std::string a = picture("A.JPG");
    for (const bool batch : {false, true}) {
        SCOPED_TRACE(batch ? "a batch" : "reaching it");
        CCatalogLink link(texts);   // not the link that started it
        link.SetAnswerBound(500);
        ASSERT_EQ(0, link.OpenDatabase(app, catalog));
        EXPECT_EQ(-124, batch ? link.CatalogAssets({a}) : link.ReachCatalog());
        EXPECT_TRUE(link.GivenUp());
        EXPECT_EQ(-124, link.CatalogAssets({a}));
    }
    // The link that started it, with more connections than the program's queue holds.
    starter.SetAnswerBound(500);
    std::vector<std::unique_ptr<CCatalogLink>> many;
    for (int i = 0; i < 70; ++i) {
        many.push_back(std::make_unique<CCatalogLink>(texts));
        many.back()->SetAnswerBound(100);
        ASSERT_EQ(0, many.back()->OpenDatabase(app, catalog));
        EXPECT_EQ(-124, many.back()->ReachCatalog());
    }
    EXPECT_EQ(-124, starter.CatalogAssets({a}));
    EXPECT_TRUE(starter.GivenUp());
}

// A program given up may answer again (it was stopped for a while): asked
// afresh, it takes the pictures, and the catalog holds them.
TEST_F(CatalogLinkTest, AProgramGivenUpThatAnswersAgainTakesThePicturesWhenAskedAfresh) {
    CCatalogLink link(texts);
    link.SetAnswerBound(500);
    const pid_t pid = startProgram(link, app, catalog);
    ASSERT_NE(0, pid);
    Stopped stopped(pid);
    const std::string a = picture("A.JPG"), b = picture("B.JPG");
    EXPECT_EQ(-124, link.CatalogAssets({a, b}));
    ASSERT_TRUE(link.GivenUp());
    EXPECT_EQ(-124, link.CatalogAssetsAfresh({a, b}));   // still stopped
    stopped.wake();
    EXPECT_EQ(0, link.CatalogAssetsAfresh({a, b}));
    EXPECT_FALSE(link.GivenUp());
    auto file = quillbase::CatalogFile::open(catalog);
    ASSERT_TRUE(file);
    EXPECT_EQ((std::vector<std::string>{a, b}), file->assets());
}
