/*
 * Drives BrowserViewModel against a FakeSource folder and a RecordingHost that logs each host call
 * as a text line, so tests can check both the model's items and the order of what it told the
 * view. The model's posting function only queues work. DrainOnce waits for the reader workers,
 * then runs what they posted on the test thread, and Settle repeats that until a drain finds
 * nothing, so each test decides how far a run gets. Grid positions checked here come from a
 * 400-wide pane and 64-pixel thumbnails unless a test changes them.
 */
#include "viewer/browser/view/BrowserViewModel.h"

#include <gtest/gtest.h>

#include <deque>

#include "viewer/browser/view/tests/FakeSource.h"

namespace {

using Lines = std::vector<std::string>;

// Turns each host call into a text line; UpdateButtons, ResetStatusText and FolderListed record
// nothing, so they never show up in the log.
class RecordingHost : public BrowserViewHost {
public:
    Lines lines;
    // Read back through PaneWidth; a test that changes it must call Reflow before the new width
    // matters.
    int32_t width = 400;

    int32_t PaneWidth() override { return width; }
    void ResetPane() override { lines.push_back("reset pane"); }
    void ItemPlaced(size_t i) override { lines.push_back("placed " + std::to_string(i)); }
    void ItemsChanged() override { lines.push_back("items changed"); }
    void BusyAnimation(bool on) override { lines.push_back(on ? "busy on" : "busy off"); }
    void UpdateButtons() override {}
    void BroadcastAccessState(int32_t f) override { lines.push_back("access " + std::to_string(f)); }
    void ResetStatusText() override {}
    void SelectionChanged(int32_t i) override { lines.push_back("selection " + std::to_string(i)); }
    void ReportError(int32_t c) override { lines.push_back("error " + std::to_string(c)); }
    void ReportLibraryResult(int32_t k) override { lines.push_back("library " + std::to_string(k)); }
    void TargetMessage(int32_t id) override { lines.push_back("target " + std::to_string(id)); }
    void TargetChanged(int32_t status) override { lines.push_back("changed " + std::to_string(status)); }
    void FolderListed(const std::string&) override {}

    bool Has(const std::string& line) const {
        for (const std::string& l : lines)
            if (l == line) return true;
        return false;
    }
    // Where line was first recorded (the count of lines when never).
    size_t At(const std::string& line) const {
        for (size_t i = 0; i < lines.size(); ++i)
            if (lines[i] == line) return i;
        // Returning the count for an absent line ranks it after every recorded one, which is why
        // the tests assert Has before comparing places with At.
        return lines.size();
    }
};

class ModelTest : public ::testing::Test {
protected:
    FakeSource source;
    RecordingHost host;
    std::mutex queueMutex;
    std::deque<std::function<void()>> queue;
    // Members are built in declaration order, so source, host, the mutex and the queue exist
    // before the model is handed them; the lambda only queues work, and nothing posted runs until
    // a drain.
    BrowserViewModel model{source, host, [this](std::function<void()> work) {
                               std::lock_guard<std::mutex> lock(queueMutex);
                               queue.push_back(std::move(work));
                           }};

    // The map entry gives the picture its scripted results and the listing gives its place, so
    // list order is the order items get.
    void Add(const std::string& name, FakePicture p = {}) {
        source.pictures[name] = p;
        source.listed.push_back(name);
    }

    // Lets the workers end and handles what they posted; false when nothing was.
    bool DrainOnce() {
        model.Readers().WaitUntilDone();
        // The queue is swapped out under the lock and run outside it, because posted work may post
        // more and would deadlock on the non-recursive mutex if run while it is held.
        std::deque<std::function<void()>> work;
        {
            std::lock_guard<std::mutex> lock(queueMutex);
            work.swap(queue);
        }
        for (auto& w : work) w();
        return !work.empty();
    }
    void Settle() {
        while (DrainOnce()) {
        }
    }

    void OpenFolder(int32_t count) {
        // Names run IMG_0000.JPG upward, the names later tests add and erase by.
        for (int32_t i = 0; i < count; ++i) Add("IMG_000" + std::to_string(i) + ".JPG");
        ASSERT_TRUE(model.StartFileListRead("100ABCDE", 0));
        Settle();
    }
};

TEST_F(ModelTest, FolderIsListedAndEveryThumbnailPlacedInTheGrid) {
    OpenFolder(5);
    ASSERT_EQ(5u, model.Items().size());
    for (size_t i = 0; i < 5; ++i) EXPECT_TRUE(model.Items().cell(i).placed) << i;
    EXPECT_EQ(15, model.Items().cell(4).left);   // row 2, column 1 of four
    EXPECT_EQ(130, model.Items().cell(4).top);
    // pictureX is the cell's left plus 3 (15 + 3).
    EXPECT_EQ(18, model.Items().cell(4).pictureX);
    EXPECT_EQ(133 + 8, model.Items().cell(4).pictureY);   // 64 x 48, centred down
    // The fake gives each thumbnail read one block, so a non-empty list means a thumbnail was
    // stored.
    EXPECT_FALSE(model.Items().item(0).record->blocks.empty());
    EXPECT_TRUE(model.Idle());
    // The pane starts over at the top before the first thumbnail is placed.
    ASSERT_TRUE(host.Has("placed 0"));
    EXPECT_LT(host.At("reset pane"), host.At("placed 0"));
    // The run ends by announcing access state 1 as its last host call.
    EXPECT_EQ("access 1", host.lines.back());
}

TEST_F(ModelTest, ReportsOfAStoppedRunAreDropped) {
    Add("A.JPG");
    Add("B.JPG");
    ASSERT_TRUE(model.StartFileListRead("100ABCDE", 0));
    // Only the listing's report is handled here, so the thumbnail run has just begun.
    ASSERT_TRUE(DrainOnce());          // the list is ready: the run starts
    model.Readers().WaitUntilDone();   // its reads and "finished" are queued, unhandled
    // The run is stopped while its reads and its finish are still in the queue, so the settle
    // below handles reports of a stopped run.
    model.StopThumbnailRun();
    host.lines.clear();
    Settle();
    EXPECT_TRUE(host.lines.empty());
    EXPECT_TRUE(model.Items().empty());
    EXPECT_TRUE(model.Idle());
}

TEST_F(ModelTest, DroppedPictureGivesItsPlaceToTheNext) {
    Add("A.JPG");
    Add("B.JPG", {});
    Add("C.JPG");
    // Set after Add, so the picture is listed but IsFile answers 0 for it.
    source.pictures["B.JPG"].exists = false;
    ASSERT_TRUE(model.StartFileListRead("100ABCDE", 0));
    Settle();
    ASSERT_EQ(2u, model.Items().size());
    EXPECT_EQ("C.JPG", model.Items().item(1).fileName);
    // The survivor is renumbered and placed in the next free cell: columns are 85 apart, 15, 100,
    // 185.
    EXPECT_EQ(1, model.Items().cell(1).index);
    EXPECT_EQ(100, model.Items().cell(1).left);   // second column
    EXPECT_TRUE(model.Items().cell(1).placed);
}

TEST_F(ModelTest, PictureWithoutAThumbnailKeepsItsPlaceAndTheRunGoesOn) {
    Add("A.JPG");
    Add("B.MOV");
    Add("C.JPG");
    source.pictures["B.MOV"].thumbResult = 7;   // a clip the library cannot read
    ASSERT_TRUE(model.StartFileListRead("100ABCDE", 0));
    Settle();
    ASSERT_EQ(3u, model.Items().size());
    for (size_t i = 0; i < 3; ++i) EXPECT_TRUE(model.Items().cell(i).placed) << i;
    EXPECT_TRUE(model.Items().item(1).record->blocks.empty());   // its cell shows the type's icon
    EXPECT_EQ(100, model.Items().cell(1).left);
    EXPECT_EQ(185, model.Items().cell(2).left);
    EXPECT_FALSE(host.Has("library 3"));
    EXPECT_TRUE(model.Idle());
}

TEST_F(ModelTest, TargetChangeFoundByAReaderIsHandedToTheView) {
    Add("A.JPG");
    Add("B.JPG");
    source.pictures["B.JPG"].exists = false;
    // CheckSource answers 106 for this run; with B.JPG gone, the view is expected to get that
    // status as "changed 106".
    source.sourceCheck = 106;
    ASSERT_TRUE(model.StartFileListRead("100ABCDE", 0));
    Settle();
    EXPECT_TRUE(host.Has("changed 106"));
    // The animation is stopped just before the last host call.
    EXPECT_EQ("busy off", host.lines[host.lines.size() - 2]);
}

TEST_F(ModelTest, ChangedFilesKeepTheSelectionAndReadThumbnailsAgain) {
    OpenFolder(3);
    model.Items().item(2).selected = true;
    // Selection is set on the item directly, so the count is recomputed by hand before the files
    // change.
    model.RecountSelection(false);
    Add("IMG_0003.JPG");
    source.pictures.erase("IMG_0000.JPG");
    // With the first picture removed, IMG_0002.JPG moves from index 2 to 1 and keeps its selection
    // across the reread.
    source.listed.erase(source.listed.begin());
    host.lines.clear();
    model.OnTargetFilesChanged();
    Settle();
    ASSERT_EQ(3u, model.Items().size());
    EXPECT_EQ("IMG_0002.JPG", model.Items().item(1).fileName);
    EXPECT_TRUE(model.Items().item(1).selected);
    EXPECT_TRUE(host.Has("selection -1"));   // cleared while the folder is read again
    EXPECT_TRUE(host.Has("selection 1"));    // and shown again for its new place
    EXPECT_EQ(1, model.Counts().selected);
    for (size_t i = 0; i < 3; ++i) EXPECT_TRUE(model.Items().cell(i).placed);
}

// While a drag's copy reads the source no reader starts: the change found
// meanwhile is read when the hold ends.
TEST_F(ModelTest, AChangeFoundWhileReadersAreHeldIsReadWhenTheHoldEnds) {
    OpenFolder(2);
    Add("IMG_0002.JPG");
    host.lines.clear();
    model.HoldReaders(true);
    model.OnTargetFilesChanged();
    // False means nothing was posted: no reader ran while held.
    EXPECT_FALSE(DrainOnce());
    EXPECT_FALSE(host.Has("busy on"));
    EXPECT_EQ(2u, model.Items().size());
    model.HoldReaders(false);
    Settle();
    EXPECT_EQ(3u, model.Items().size());
    EXPECT_TRUE(model.Idle());
}

TEST_F(ModelTest, NarrowerPaneReflowsPlacedItems) {
    OpenFolder(3);
    host.width = 200;   // two columns of 85
    // Width 200 leaves room for two cells of 85, so item 2 wraps to row 2 and gets the same left
    // and top as item 4 had at width 400.
    model.Reflow();
    EXPECT_EQ(15, model.Items().cell(2).left);
    EXPECT_EQ(130, model.Items().cell(2).top);
    EXPECT_EQ(133 + 8, model.Items().cell(2).pictureY);
}

TEST_F(ModelTest, FatalReadStopsTheAnimationAndReportsOnce) {
    Add("A.JPG");
    Add("B.JPG", {});
    // The scripted failure code is returned from the thumbnail read of B.JPG.
    source.pictures["B.JPG"].thumbResult = 6;
    ASSERT_TRUE(model.StartFileListRead("100ABCDE", 0));
    Settle();
    EXPECT_TRUE(host.Has("library 4"));
    EXPECT_EQ("busy off", host.lines[host.lines.size() - 2]);
    EXPECT_FALSE(host.Has("access 1"));   // the box decides what comes next
}

TEST_F(ModelTest, ListFailureIsReportedAsAnError) {
    // GetFileList copies the names and then returns this code, so the listing fails after filling
    // the list.
    source.listResult = -101;
    ASSERT_TRUE(model.StartFileListRead("100ABCDE", 0));
    Settle();
    EXPECT_EQ("error -101", host.lines.back());
    EXPECT_TRUE(model.Items().empty());
}

TEST_F(ModelTest, SizeChangeReadsTheThumbnailsAgain) {
    OpenFolder(2);
    // The new size only takes effect when the run is restarted: at 128 cells are 149 apart.
    model.SetThumbSize(128);
    host.lines.clear();
    model.RestartThumbnailRun();
    Settle();
    ASSERT_TRUE(host.Has("placed 0"));
    EXPECT_LT(host.At("reset pane"), host.At("placed 0"));
    EXPECT_EQ(164, model.Items().cell(1).left);                     // 2 x 149 - 134
    EXPECT_TRUE(model.Items().cell(1).placed);
}

}  // namespace
