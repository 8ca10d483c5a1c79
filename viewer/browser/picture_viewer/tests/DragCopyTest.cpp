/*
 * Tests the drag-out copy of pictures against a card held in a temporary folder. A job copies the
 * selected pictures into a work folder and leaves them read-only. It keeps a work copy whose
 * content still matches the card, skips a picture that is gone, and stops before copying once its
 * cancel event is set. A data object built over the shared state offers the planned paths before
 * the copy and the made ones after. The last two tests script the drag's result and run the whole
 * drag from a widget.
 */
#include "viewer/browser/picture_viewer/DragCopy.h"
#include "viewer/browser/picture_viewer/DragOut.h"

#include "viewer/browser/JobAccess.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QWidget>
#include <QUrl>

#include <fstream>
#include <set>

namespace fs = std::filesystem;

namespace {

// JobAccess over a real folder tree: card is the root that paths are built from, and copies counts
// CopyFile calls. The other members give fixed answers: thumbnails fail with 1, and an overwrite
// question is cancelled.
class CardAccess : public JobAccess {
public:
    std::string card;
    int copies = 0;
    bool IsFile(const std::string& folder, const std::string& file) override {
        return fs::exists(fs::path(card) / folder / file);
    }
    int32_t GetFullPath(const std::string& folder, const std::string& file, std::string* path) override {
        *path = (fs::path(card) / folder / file).string();
        return 0;
    }
    int32_t CopyFile(const std::string& from, const std::string& to) override {
        ++copies;
        std::error_code ec;
        // Overwrites an existing target, so a stale work copy can be replaced; a failure gives
        // -90, the same value the data object test feeds to Finish as a failed job.
        return fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec) ? 0 : -90;
    }
    int32_t DeleteFile(const std::string&, const std::string&) override { return 0; }
    int32_t DeleteFolder(const std::string&) override { return 0; }
    int32_t GetThumbnail(const std::string&, const std::string&, std::unique_ptr<PictureRecord>&, int32_t,
                         int32_t) override {
        return 1;
    }
    int32_t LastResult() override { return 0; }
    bool SuspendDeviceCheck() override { return true; }
    int32_t ResumeDeviceCheck() override { return 0; }
    uint64_t FreeSpace(const std::string&) override { return 1u << 30; }
    int Ask(plat::WindowHandle, const std::string&, const std::string&, plat::MessageButtons,
            plat::MessageIcon) override {
        return 0;
    }
    OverwriteAnswer AskOverwrite(plat::WindowHandle, const std::string&, bool) override {
        return OverwriteAnswer::Cancel;
    }
};

class DragCopyTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id in the name keeps two test processes from sharing one folder.
        root = fs::temp_directory_path() / ("picview_drag_" + std::to_string(::getpid()));
        fs::create_directories(root / "card" / "100VOREL");
        fs::create_directories(root / "work");
        Write("A.JPG", "first card");
        Write("B.JPG", "b");
        access.card = (root / "card").string();
        job.access = &access;
        job.folder = "100VOREL";
        job.workFolder = (root / "work").string();
        // A and B are selected and C is not, which is why the tests expect two copies and no C.JPG
        // in the work folder.
        job.items = {{"A.JPG", true, false}, {"B.JPG", true, true}, {"C.JPG", false, false}};
    }
    void TearDown() override {
        std::error_code ec;
        // The copies are left read-only, so every entry gets its owner rights back before the tree
        // is removed.
        for (auto& e : fs::recursive_directory_iterator(root, ec))
            fs::permissions(e.path(), fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(root, ec);
    }
    void Write(const std::string& name, const std::string& text) {
        std::ofstream(root / "card" / "100VOREL" / name) << text;
    }
    std::string Work(const std::string& name) {
        std::ifstream in(root / "work" / name);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    fs::path root;
    CardAccess access;
    DragCopyJob job;
};

TEST_F(DragCopyTest, CopiesSelectedPicturesReadOnly) {
    EXPECT_EQ(DragCopyThreadProc(job), 0);
    // Two copies for the two selected items; the unselected C is never copied.
    EXPECT_EQ(access.copies, 2);
    EXPECT_EQ(Work("A.JPG"), "first card");
    EXPECT_FALSE(fs::exists(root / "work" / "C.JPG"));
    EXPECT_EQ(fs::status(root / "work" / "A.JPG").permissions() & fs::perms::owner_write, fs::perms::none);
}

TEST_F(DragCopyTest, AMatchingCopyIsKeptAStaleOneReplaced) {
    ASSERT_EQ(DragCopyThreadProc(job), 0);
    ASSERT_EQ(DragCopyThreadProc(job), 0);
    // The second run finds both work copies matching the card, so copies stays at 2.
    EXPECT_EQ(access.copies, 2);  // nothing copied again
    // New content on the card makes the work copy of A stale, so the third run copies it again
    // (copies goes to 3).
    Write("A.JPG", "the next card's picture");
    ASSERT_EQ(DragCopyThreadProc(job), 0);
    EXPECT_EQ(access.copies, 3);
    EXPECT_EQ(Work("A.JPG"), "the next card's picture");
}

TEST_F(DragCopyTest, CancelStopsBeforeCopying) {
    // The event is created with true, and the job is expected to stop before its first copy.
    job.cancel = plat::Event::create(plat::Event::Reset::Auto, true);
    EXPECT_EQ(DragCopyThreadProc(job), kDragCancelled);
    EXPECT_EQ(access.copies, 0);
}

TEST_F(DragCopyTest, GonePictureIsSkipped) {
    // With B gone only A is copied, and the job still returns 0.
    fs::remove(root / "card" / "100VOREL" / "B.JPG");
    EXPECT_EQ(DragCopyThreadProc(job), 0);
    EXPECT_EQ(access.copies, 1);
}

// The data object tells a target where the copies will be before the copy (a
// file manager reads while the pictures are carried), the copies made after it,
// and nothing after a cancel or a failure; it needs nothing but the shared
// state, which outlives it.
TEST_F(DragCopyTest, DataObjectOffersWhatTheCopyWillMakeThenWhatItMade) {
    const std::vector<std::string> planned = {(root / "work" / "A.JPG").string(), (root / "work" / "B.JPG").string()};
    auto state = std::make_shared<DragCopyState>(job);
    auto* data = new CImageDataObject(state);
    auto paths = [&] {
        std::vector<std::string> out;
        for (const QUrl& u : data->urls()) out.push_back(u.toLocalFile().toStdString());
        return out;
    };
    EXPECT_EQ(paths(), planned);
    EXPECT_EQ(access.copies, 0);
    fs::remove(root / "card" / "100VOREL" / "B.JPG");
    // Finish takes the job's result; after it the offered list shrinks to what was actually made.
    state->Finish(DragCopyThreadProc(state->Job()));
    EXPECT_EQ(paths(), std::vector<std::string>{planned[0]});
    delete data;
    // The offered list lives on in the shared state after the data object is deleted.
    EXPECT_EQ(state->Offered().size(), 1u);

    // Both a cancel and a failed copy leave the data object offering no paths.
    for (const int32_t failure : {kDragCancelled, -90}) {
        DragCopyState ended(job);
        ended.Finish(failure);
        EXPECT_TRUE(CImageDataObject(std::make_shared<DragCopyState>(ended)).urls().isEmpty()) << failure;
    }
}

TEST_F(DragCopyTest, ADropCopiesBehindTheWaitDialogAndEndsTheLongOperation) {
    static int argc = 1;
    static char name[] = "picture_viewer_tests";
    static char* argv[] = {name, nullptr};
    // One QApplication per process, created only if none exists and kept for the other tests.
    if (!QApplication::instance()) new QApplication(argc, argv);
    QWidget pane;
    std::vector<int32_t> states;
    int failures = 0;
    // The next drag ends as Dropped without a user, so the copy runs behind the wait dialog.
    plat::scriptNextDrag(plat::DragResult::Dropped);
    const plat::DragResult result =
        DragPicturesOut(&pane, job, [&](int32_t s) { states.push_back(s); }, [&](int32_t) { ++failures; });
    EXPECT_EQ(result, plat::DragResult::Dropped);
    EXPECT_EQ(access.copies, 2);
    EXPECT_EQ(Work("A.JPG"), "first card");
    EXPECT_EQ(failures, 0);
    ASSERT_FALSE(states.empty());
    EXPECT_EQ(states.front(), 0);
    EXPECT_EQ(states.back(), 1);
}

TEST_F(DragCopyTest, EscapeCopiesNothing) {
    static int argc = 1;
    static char name[] = "picture_viewer_tests";
    static char* argv[] = {name, nullptr};
    if (!QApplication::instance()) new QApplication(argc, argv);
    QWidget pane;
    plat::scriptNextDrag(plat::DragResult::Cancelled);
    // Both callbacks may be null; a cancelled drag starts no copy.
    EXPECT_EQ(DragPicturesOut(&pane, job, nullptr, nullptr), plat::DragResult::Cancelled);
    EXPECT_EQ(access.copies, 0);
}

}  // namespace
