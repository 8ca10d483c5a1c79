/*
 * Tests the picture-open job, the memory-share reader and the rotate job against two recording
 * fakes: FakeAccess answers file questions from a set of names under a temp root, and FakeHost
 * stands in for the browser's viewers and loader. The fixture builds one job over a temp folder
 * with three items; each test adjusts the fakes or the job, calls ViewerThreadProc or
 * RotateThreadProc once per run, and then checks the returned code and what the host recorded
 * (titles handed over, programs started, progress steps).
 */
#include "viewer/browser/picture_viewer/ViewerJobs.h"

#include "viewer/browser/JobAccess.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>

namespace fs = std::filesystem;

namespace {

// File access with no real card: existence comes from the files set, full paths are built under
// root, and copy and resume results are set by the test.
class FakeAccess : public JobAccess {
public:
    // Keys join folder and file with a slash, so the fixture's A.JPG in 100VOREL is stored as
    // "100VOREL/A.JPG".
    std::set<std::string> files;  // "folder/file"
    std::string root;
    int32_t copyResult = 0;
    int32_t resumeResult = 0;
    int suspended = 0;
    bool IsFile(const std::string& folder, const std::string& file) override { return files.count(folder + "/" + file); }
    int32_t GetFullPath(const std::string& folder, const std::string& file, std::string* path) override {
        *path = root + "/" + folder + "/" + file;
        return 0;
    }
    int32_t CopyFile(const std::string& from, const std::string& to) override {
        if (copyResult) return copyResult;
        // The copy holds the source path as its text, which is enough for the movie test's
        // existence and permission checks.
        std::ofstream(to) << from;
        return 0;
    }
    int32_t DeleteFile(const std::string&, const std::string&) override { return 0; }
    int32_t DeleteFolder(const std::string&) override { return 0; }
    int32_t GetThumbnail(const std::string&, const std::string&, std::unique_ptr<PictureRecord>&, int32_t,
                         int32_t) override {
        return 1;
    }
    int32_t LastResult() override { return 0; }
    // The counter is incremented before the comparison, so every call returns true and suspended
    // counts the calls.
    bool SuspendDeviceCheck() override { return ++suspended > 0; }
    int32_t ResumeDeviceCheck() override { return resumeResult; }
    // 1u << 30 is 1073741824 bytes, so free space never stops these jobs.
    uint64_t FreeSpace(const std::string&) override { return 1u << 30; }
    int Ask(plat::WindowHandle, const std::string&, const std::string&, plat::MessageButtons,
            plat::MessageIcon) override {
        return 0;
    }
    OverwriteAnswer AskOverwrite(plat::WindowHandle, const std::string&, bool) override {
        return OverwriteAnswer::Cancel;
    }
};

class FakeHost : public ViewerOpenHost {
public:
    bool opening = true;
    // A title present here counts as already open, and its value is the answer ShowInOpenViewer
    // passes back.
    std::map<std::string, int32_t> openViewers;  // title -> answer
    std::vector<std::string> handed;
    std::vector<std::pair<std::string, std::string>> started;
    int32_t loadResult = 0;
    double memory = 0.9;
    std::vector<int32_t> steps;
    bool OpeningRequested() override { return opening; }
    bool ShowInOpenViewer(const std::string& title, const std::string&, int32_t, int32_t* answer) override {
        auto it = openViewers.find(title);
        if (it == openViewers.end()) return false;
        *answer = it->second;
        return true;
    }
    // A handed title becomes an open viewer with answer 0, so a later item with the same title
    // would be shown again instead of loaded; a null record makes it return false.
    bool HandOverPicture(std::unique_ptr<PictureRecord> record, const std::string& title) override {
        handed.push_back(title);
        openViewers[title] = 0;
        return record != nullptr;
    }
    // A nonzero loadResult is returned before any record is made, so the output stays empty on
    // every failure; on success rotation equals the requested turns, which the rotate test reads
    // back.
    int32_t LoadPicture(const std::string&, int32_t turns, std::unique_ptr<PictureRecord>& out) override {
        if (loadResult) return loadResult;
        out = std::make_unique<PictureRecord>();
        out->rotation = turns;
        return 0;
    }
    int32_t StartProgram(const std::string& program, const std::string& argument) override {
        started.emplace_back(program, argument);
        return 0;
    }
    double AvailableMemory() override { return memory; }
    void StepDone(int32_t progress) override { steps.push_back(progress); }
};

class ViewerOpenTest : public ::testing::Test {
protected:
    // getpid keeps parallel test processes out of each other's folders. The three items have
    // different flag combinations, and the first test shows only A.JPG handed to a viewer and only
    // C.MOV started.
    void SetUp() override {
        temp = fs::temp_directory_path() / ("picview_open_" + std::to_string(::getpid()));
        fs::create_directories(temp);
        job.access = &access;
        job.host = &host;
        job.folder = "100VOREL";
        job.tempFolder = temp.string();
        access.root = temp.string();
        access.files = {"100VOREL/A.JPG", "100VOREL/B.JPG", "100VOREL/C.MOV"};
        job.items = {{"A.JPG", true, false, 0}, {"B.JPG", false, false, 0}, {"C.MOV", true, true, 0}};
    }
    // The movie copy is made without owner write, so owner permissions are added back on
    // everything before remove_all; the error_code overloads keep cleanup from throwing.
    void TearDown() override {
        std::error_code ec;
        fs::permissions(temp, fs::perms::owner_all, fs::perm_options::add, ec);
        for (auto& e : fs::recursive_directory_iterator(temp, ec))
            fs::permissions(e.path(), fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(temp, ec);
    }
    fs::path temp;
    FakeAccess access;
    FakeHost host;
    ViewerOpenJob job;
};

// The player is an existing file with owner permissions, so it passes as the movie program. The
// copy lands in tempFolder/temp/100VOREL/C.MOV, and the steps 10 and 20 come from the two items
// acted on, A.JPG and C.MOV, none from B.JPG.
TEST_F(ViewerOpenTest, StillsGoToViewersAndMoviesToAReadOnlyCopy) {
    const fs::path player = temp / "player";
    std::ofstream(player) << "#!/bin/sh\n";
    fs::permissions(player, fs::perms::owner_all);
    job.settings.DinamicSoft = player.string();
    EXPECT_EQ(ViewerThreadProc(job), 0);
    ASSERT_EQ(host.handed.size(), 1u);
    EXPECT_EQ(host.handed[0], "100VOREL\\A.JPG");
    ASSERT_EQ(host.started.size(), 1u);
    const fs::path copy = temp / "temp" / "100VOREL" / "C.MOV";
    EXPECT_EQ(host.started[0].first, player.string());
    EXPECT_EQ(host.started[0].second, copy.string());
    EXPECT_TRUE(fs::exists(copy));
    EXPECT_EQ(fs::status(copy).permissions() & fs::perms::owner_write, fs::perms::none);
    EXPECT_EQ(host.steps, (std::vector<int32_t>{10, 20}));
}

// With the movie dropped and A.JPG already open, the job reshows it, returns 0 and hands nothing
// over.
TEST_F(ViewerOpenTest, AnOpenViewerIsShownAgainAndCountsAsOpened) {
    host.openViewers["100VOREL\\A.JPG"] = 0;
    job.items.pop_back();
    EXPECT_EQ(ViewerThreadProc(job), 0);
    EXPECT_TRUE(host.handed.empty());
}

// Every case runs on its own host and job copy. None reaches the movie, so started stays empty;
// only answer 7 from an open viewer is passed on, while 107 ends as 0.
TEST_F(ViewerOpenTest, Failures) {
    struct Case {
        const char* what;
        double memory;
        int32_t load;
        int32_t viewerAnswer;  // -1: no open viewer
        bool opening;
        int32_t expected;
    } cases[] = {
        {"memory at the floor", 0.4, 0, -1, true, kViewerNoMemory},
        {"out of memory loading", 0.9, 1, -1, true, kViewerNoMemory},
        {"library missing", 0.9, 6, -1, true, 6},
        {"decoder fails", 0.9, 3, -1, true, kViewerCannotShow},
        // the library's own codes for one file never end the program
        {"not a picture the library reads", 0.9, 7, -1, true, kViewerCannotShow},
        // ...and say why, when they know
        {"damaged picture", 0.9, 5, -1, true, kViewerDamaged},
        {"picture too large to hold", 0.9, 13, -1, true, kViewerTooLarge},
        {"open viewer reports library failing", 0.9, 0, 7, true, 7},
        {"open viewer reports other failure", 0.9, 0, 107, true, 0},
        {"browser gave up", 0.9, 0, -1, false, kViewerNoWorkFolder},
    };
    for (const Case& c : cases) {
        FakeHost h;
        h.memory = c.memory;
        h.loadResult = c.load;
        h.opening = c.opening;
        if (c.viewerAnswer >= 0) h.openViewers["100VOREL\\A.JPG"] = c.viewerAnswer;
        ViewerOpenJob j = job;
        j.host = &h;
        EXPECT_EQ(ViewerThreadProc(j), c.expected) << c.what;
        EXPECT_TRUE(h.started.empty()) << c.what;
    }
}

// With A.JPG missing the job stops with kViewerNotFound; with the file back, a resume result of
// -114 becomes kViewerNoWorkFolder.
TEST_F(ViewerOpenTest, MissingPictureAndFailedResume) {
    access.files.erase("100VOREL/A.JPG");
    EXPECT_EQ(ViewerThreadProc(job), kViewerNotFound);
    access.files.insert("100VOREL/A.JPG");
    access.resumeResult = -114;
    EXPECT_EQ(ViewerThreadProc(job), kViewerNoWorkFolder);
}

// ViewerSoft set to 1 with a StaticSoft path that does not exist gives kViewerNoStillProgram; the
// movie is dropped so only the still path is tested.
TEST_F(ViewerOpenTest, StillProgramMustExist) {
    job.settings.ViewerSoft = 1;
    job.settings.StaticSoft = (temp / "none").string();
    job.items.pop_back();
    EXPECT_EQ(ViewerThreadProc(job), kViewerNoStillProgram);
}

// A cancel that is already true ends the job with 0 before any picture is handed over.
TEST_F(ViewerOpenTest, CancelStopsBeforeTheNextPicture) {
    job.cancelled = [] { return true; };
    EXPECT_EQ(ViewerThreadProc(job), 0);
    EXPECT_TRUE(host.handed.empty());
}

// The expected 0.4 equals (MemAvailable 300 + SwapFree 500) / (MemTotal 1000 + SwapTotal 1000);
// empty text yields 1.0.
TEST(ViewerMemory, MeminfoShare) {
    const std::string text =
        "MemTotal: 1000 kB\nMemFree: 10 kB\nMemAvailable: 300 kB\nSwapTotal: 1000 kB\nSwapFree: 500 kB\n";
    EXPECT_DOUBLE_EQ(MemoryAvailableFromMeminfo(text), 0.4);
    EXPECT_DOUBLE_EQ(MemoryAvailableFromMeminfo(""), 1.0);
}

// Load code 1 maps to kViewerNoMemory and leaves the output empty, and 7 maps to
// kViewerCannotShow. In the last call loadResult is still 7, yet the failed resume (-114) decides
// the result.
TEST(ViewerRotate, LoadsAtTheNewTurnsWithoutTouchingTheWindow) {
    FakeAccess access;
    FakeHost host;
    std::unique_ptr<PictureRecord> out;
    EXPECT_EQ(RotateThreadProc(access, "100VOREL\\A.JPG", 3, out, &host), 0);
    ASSERT_TRUE(out);
    EXPECT_EQ(out->rotation, 3);
    host.loadResult = 1;
    std::unique_ptr<PictureRecord> none;
    EXPECT_EQ(RotateThreadProc(access, "100VOREL\\A.JPG", 1, none, &host), kViewerNoMemory);
    EXPECT_FALSE(none);
    host.loadResult = 7;   // the library does not read this file
    EXPECT_EQ(RotateThreadProc(access, "100VOREL\\A.JPG", 1, none, &host), kViewerCannotShow);
    access.resumeResult = -114;
    EXPECT_EQ(RotateThreadProc(access, "100VOREL\\A.JPG", 1, none, &host), kViewerNoWorkFolder);
}

}  // namespace
