/*
 * Tests of the transfer progress dialogs and the logic under them. Bar width, animation frame and
 * the busy counter are checked as plain numbers, then the text helpers. The simple and preview
 * dialogs are driven through OnMessage, with FakeTransferJob recording starts, cancels and joins
 * in a shared log. ChattyJob keeps a real worker reporting until it is cancelled, and LeftJob
 * answers the abandon made when a window's loop ends from outside.
 */
#include "viewer/transfer/ui/TransPreviewDlg.h"
#include "viewer/transfer/ui/TransSimpleDlg.h"
#include "viewer/transfer/ui/TransTexts.h"
#include "viewer/transfer/ui/tests/UiTestSupport.h"

#include "platform/msg/MessageBox.h"
#include "platform/msg/Messaging.h"
#include "viewer/shell/common/ViewerMessages.h"

#include <gtest/gtest.h>

#include <QTimer>

#include <atomic>
#include <cstring>

#include "platform/thread/WorkerThread.h"

// ------------------------------------------------------------ the bar and frames

struct WidthCase {
    // Files in the run, files left, percent of the current file, and the expected width.
    int32_t total, left, percent, width;
};

// With 3 files each takes about 62 of the 187 pixels, so 3 left at 50% gives 31 and 2 left at 0%
// gives 62. Overshoot is capped, a zero total or more left than total gives 0, and a huge total
// does not overflow.
TEST(TransProgressLogic, BarWidthStaysWithinTheBar) {
    const WidthCase cases[] = {
        {3, 3, 0, 0},     {3, 3, 50, 31},  {3, 2, 0, 62},   {3, 1, 100, 187},
        {3, 1, 130, 187}, {1, 1, 100, 187}, {0, 0, 0, 0},   {0, 1, 100, 0},
        {2, 5, 0, 0},     {100000, 1, 100, 187},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TransProgressLogic::WidthFor(c.total, c.left, c.percent), c.width)
            << c.total << "/" << c.left << "/" << c.percent;
}

// The cases fit one frame per 12 percent plus one, held between 1 and 9: 11 gives 1, 12 gives 2,
// 96 and above give 9, and negatives give 1.
TEST(TransProgressLogic, FramesRunOneToNineEvenWhenProgressOvershoots) {
    const std::pair<int32_t, int32_t> cases[] = {{0, 1}, {11, 1}, {12, 2}, {95, 8}, {96, 9}, {100, 9}, {108, 9},
                                                 {500, 9}, {-20, 1}};
    for (auto [percent, frame] : cases) EXPECT_EQ(TransProgressLogic::FrameForPercent(percent), frame) << percent;

    TransProgressLogic logic;
    logic.SetTotal(2);
    logic.SetCurrentFile(2);
    EXPECT_FALSE(logic.SetPercent(5));
    EXPECT_TRUE(logic.SetPercent(130));
    EXPECT_EQ(logic.Percent(), 100);
    EXPECT_EQ(logic.Frame(), 9);
}

// An empty run hides the bar until Finish fills it. The busy counter starts at 16, counts down to
// 1 on the sixteenth tick and wraps back to 16.
TEST(TransProgressLogic, EmptyRunEndsWithAFullBarAndBusyCounterWraps) {
    TransProgressLogic logic;
    logic.SetTotal(0);
    EXPECT_EQ(logic.BarWidth(), 0);
    EXPECT_FALSE(logic.BarVisible());
    logic.Finish();
    EXPECT_EQ(logic.BarWidth(), kBarMaxWidth);

    logic.BusyBegin();
    std::vector<int32_t> ticks;
    for (int i = 0; i < 17; ++i) ticks.push_back(logic.BusyTick());
    EXPECT_EQ(ticks.front(), 16);
    EXPECT_EQ(ticks[15], 1);
    EXPECT_EQ(ticks[16], 16);
}

// Places are filled in order: %d with a number and %s with text, while %% gives one %. A value
// such as %n is copied as text, and a %n in the format gives nothing.
TEST(TransTexts, PlacesAreFilledInOrderAndNeverReadAsFormats) {
    EXPECT_EQ(FormatLang("%d left", {int64_t(4)}), "4 left");
    EXPECT_EQ(FormatLang("%s  %d%%", {std::string("a.jpg"), int64_t(50)}), "a.jpg  50%");
    EXPECT_EQ(FormatLang("%s %s", {std::string("x"), std::string("%n")}), "x %n");
    EXPECT_EQ(FormatLang("%s %s %n", {std::string("x"), std::string("y")}), "x y");   // %n is refused
    // PathLeaf splits on either separator and returns a name without one whole.
    EXPECT_EQ(PathLeaf("/tmp/work/IMG_1.JPG"), "IMG_1.JPG");
    EXPECT_EQ(PathLeaf("A:\\DCIM\\IMG_2.JPG"), "IMG_2.JPG");
    EXPECT_EQ(PathLeaf("IMG_3.JPG"), "IMG_3.JPG");
}

// ------------------------------------------------------------ the dialogs

namespace {

BitmapRecord Tile24(int w, int h, uint8_t r, uint8_t g, uint8_t b) {
    BitmapRecord rec;
    // Rows of 24-bit pixels are padded to a multiple of 4 bytes: 8 pixels take 24 bytes, 5 would
    // take 16.
    const size_t stride = ((size_t(w) * 24 + 31) / 32) * 4;
    rec.headerSize = 40;
    rec.size = uint32_t(40 + stride * h);
    rec.width = uint32_t(w);
    rec.height = uint32_t(h);
    rec.block.assign(rec.size, 0);
    // A 40-byte bitmap header: size, width and height as 32-bit fields, then planes at offset 12
    // and bit depth at 14; the rest stays zero.
    const int32_t header[3] = {40, w, h};
    std::memcpy(rec.block.data(), header, sizeof header);
    const uint16_t planes = 1, bits = 24;
    std::memcpy(rec.block.data() + 12, &planes, 2);
    std::memcpy(rec.block.data() + 14, &bits, 2);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* p = rec.block.data() + 40 + stride * y + x * 3;
            p[0] = b, p[1] = g, p[2] = r;
        }
    return rec;
}

class ProgressDialogTest : public UiTest {
protected:
    // Shared, so the test still reads the job's calls after the dialog owns the job.
    std::shared_ptr<JobLog> log = std::make_shared<JobLog>();
    std::unique_ptr<TransferJob> Job(bool startOk = true) { return std::make_unique<FakeTransferJob>(log, startOk); }
};

}  // namespace

// Showing starts the job once, in the dialog's mode and with the dialog's own window as owner.
// Reject and close only ask the run to stop; only the posted end hides the dialog, with the run's
// result, one join and a full bar.
TEST_F(ProgressDialogTest, RunsTheThreadAndEndsOnlyWithItsResult) {
    CTransSimpleDlg dlg(Job(), 2);
    dlg.show();
    ServeEvents();
    ASSERT_EQ(log->starts, 1);
    EXPECT_EQ(log->mode, 2);
    EXPECT_EQ(log->owner, dlg.handle());

    dlg.OnMessage(UM_TRANSFER_TOTAL, 3, 0);
    EXPECT_EQ(dlg.captionText(), "Copying pictures");
    TransferFileReport report;
    report.remaining = 3;
    // The report goes by address in lParam; a local is enough because OnMessage is called
    // directly.
    dlg.OnMessage(UM_TRANSFER_FILE, 0, reinterpret_cast<plat::LParam>(&report));
    EXPECT_EQ(dlg.filesLeftText(), "3 left");
    dlg.OnMessage(UM_TRANSFER_PROGRESS, 50, 0);
    EXPECT_EQ(dlg.logic().BarWidth(), 31);

    // Cancel and the close box only ask the run to stop.
    dlg.reject();
    dlg.close();
    ServeEvents();
    EXPECT_EQ(log->cancels, 2);
    EXPECT_TRUE(dlg.isVisible());

    plat::postMessage(dlg.handle(), UM_TRANSFER_END, TransResult_Stopped, 0);
    ServeEvents();
    EXPECT_FALSE(dlg.isVisible());
    EXPECT_EQ(dlg.result(), TransResult_Stopped);
    EXPECT_EQ(log->joins, 1);
    EXPECT_FALSE(dlg.jobRunning());
    EXPECT_EQ(dlg.logic().BarWidth(), kBarMaxWidth);
}

// wParam 0 begins a busy stretch and 1 ends it; while busy, reject does not reach the job.
TEST_F(ProgressDialogTest, CancelIsRefusedWhileTheWorkerIsBusy) {
    CTransSimpleDlg dlg(Job(), 0);
    dlg.show();
    ServeEvents();
    dlg.OnMessage(UM_TRANSFER_BUSY, 0, 0);
    EXPECT_FALSE(dlg.cancelEnabled());
    dlg.reject();
    EXPECT_EQ(log->cancels, 0);
    dlg.OnMessage(UM_TRANSFER_BUSY, 1, 0);
    EXPECT_TRUE(dlg.cancelEnabled());
    dlg.reject();
    EXPECT_EQ(log->cancels, 1);
    dlg.OnMessage(UM_TRANSFER_END, TransResult_Done, 0);
}

// A job that cannot start shows one message box and ends the dialog as Failed.
TEST_F(ProgressDialogTest, AThreadThatCannotStartIsAFailureNotADoneRun) {
    std::vector<std::string> shown;
    plat::setMessageBoxResponder([&](const plat::MessageBoxRequest& r) {
        shown.push_back(r.text);
        return plat::kAnswerOk;
    });
    CTransPreviewDlg dlg(Job(false), 0);
    dlg.show();
    ServeEvents();
    plat::setMessageBoxResponder({});
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0], "The operation could not be completed.");
    EXPECT_FALSE(dlg.isVisible());
    EXPECT_EQ(dlg.result(), TransResult_Failed);
}

TEST_F(ProgressDialogTest, EmptyRunEndsCleanly) {
    CTransSimpleDlg dlg(Job(), 0);
    dlg.show();
    ServeEvents();
    dlg.OnMessage(UM_TRANSFER_TOTAL, 0, 0);
    dlg.OnMessage(UM_TRANSFER_END, TransResult_Done, 0);
    EXPECT_EQ(dlg.result(), TransResult_Done);
    EXPECT_EQ(dlg.logic().BarWidth(), kBarMaxWidth);
}

// Two 8 by 4 tiles, two across and one down, make a 16 by 4 preview: red on the left, blue at the
// far corner.
TEST_F(ProgressDialogTest, PreviewTakesTheThumbnailAndShowsNameAndPercent) {
    CTransPreviewDlg dlg(Job(), 0);
    dlg.show();
    ServeEvents();
    dlg.OnMessage(UM_TRANSFER_TOTAL, 2, 0);
    TransferFileReport report;
    report.remaining = 2;
    report.path = "/tmp/work/IMG_0001.JPG";
    report.thumbnail = {Tile24(8, 4, 255, 0, 0), Tile24(8, 4, 0, 0, 255)};
    report.across = 2;
    report.down = 1;
    report.thumbnailSetting = 1;
    dlg.OnMessage(UM_TRANSFER_FILE, 0, reinterpret_cast<plat::LParam>(&report));
    EXPECT_TRUE(report.thumbnail.empty());   // moved to the dialog
    ASSERT_EQ(dlg.thumbnail().size(), 2u);
    ASSERT_FALSE(dlg.previewImage().isNull());
    EXPECT_EQ(dlg.previewImage().size(), QSize(16, 4));
    EXPECT_EQ(dlg.previewImage().pixel(0, 0), qRgb(255, 0, 0));
    EXPECT_EQ(dlg.previewImage().pixel(15, 3), qRgb(0, 0, 255));
    // The file text is the path's leaf, two spaces and the percent.
    EXPECT_EQ(dlg.fileText(), "IMG_0001.JPG  0%");

    dlg.OnMessage(UM_TRANSFER_PROGRESS, 140, 0);
    EXPECT_EQ(dlg.fileText(), "IMG_0001.JPG  100%");
    EXPECT_EQ(dlg.logic().Frame(), 9);
    EXPECT_LE(dlg.logic().BarWidth(), kBarMaxWidth);

    TransferFileReport second;
    second.remaining = 1;
    second.path = "/tmp/work/MVI_0002.MOV";
    // A report without a thumbnail clears the preview, and the frame starts again at 1.
    dlg.OnMessage(UM_TRANSFER_FILE, 0, reinterpret_cast<plat::LParam>(&second));
    EXPECT_TRUE(dlg.thumbnail().empty());
    EXPECT_TRUE(dlg.previewImage().isNull());
    EXPECT_EQ(dlg.logic().Frame(), 1);
    dlg.OnMessage(UM_TRANSFER_END, TransResult_Done, 0);
    EXPECT_TRUE(dlg.thumbnail().empty());
}

// The picture is scaled to fit a 96 pixel square at 22, 22 and centred: 160 by 120 becomes 96 by
// 72, placed 12 lower. Small pictures are scaled up, and a zero side gives an empty rect.
TEST(TransPreviewDlg, PreviewIsFittedIntoTheSquareKeepingItsShape) {
    EXPECT_EQ(CTransPreviewDlg::FitPreview(160, 120), QRect(22, 34, 96, 72));
    EXPECT_EQ(CTransPreviewDlg::FitPreview(120, 160), QRect(34, 22, 72, 96));
    EXPECT_EQ(CTransPreviewDlg::FitPreview(50, 50), QRect(22, 22, 96, 96));
    EXPECT_EQ(CTransPreviewDlg::FitPreview(0, 10), QRect());
}

namespace {

// A thread that keeps reporting progress to its dialog until it is cancelled.
class ChattyJob : public TransferJob {
public:
    bool Start(plat::WindowHandle owner, int32_t) override {
        // The flag is checked before each send, so after Cancel at most one more progress message
        // goes out.
        thread_ = std::make_unique<plat::WorkerThread>([this, owner] {
            while (!stop_.load()) plat::sendMessage(owner, UM_TRANSFER_PROGRESS, 10, 0);
            return 0u;
        });
        return thread_->create(plat::WorkerThread::Start::Running);
    }
    void Cancel() override { stop_.store(true); }
    // Waits for the worker, then frees it; nothing happens when no thread was made.
    void Join() override {
        if (thread_) thread_->waitUntilEnded();
        thread_.reset();
    }

private:
    std::atomic<bool> stop_{false};
    std::unique_ptr<plat::WorkerThread> thread_;
};

}  // namespace

// The dialog goes with its thread still reporting, and no end was ever posted.
TEST_F(ProgressDialogTest, ADialogDestroyedMidRunStopsAndJoinsItsThread) {
    auto dlg = std::make_unique<CTransSimpleDlg>(std::make_unique<ChattyJob>(), 0);
    dlg->show();
    ServeEvents();
    dlg->OnMessage(UM_TRANSFER_TOTAL, 1, 0);
    ServeEvents();
    dlg.reset();   // must neither hang nor leave the thread running
    SUCCEED();
}

namespace {

// A run the dialog leaves before its end: what it says when asked to stop.
class LeftJob : public TransferJob {
public:
    LeftJob(std::optional<int32_t> result, int* abandons) : result_(result), abandons_(abandons) {}
    // Starts nothing and posts no end, so the run only stops through Abandon.
    bool Start(plat::WindowHandle, int32_t) override { return true; }
    void Cancel() override {}
    void Join() override {}
    // Counts each call and answers with the result given; nullopt means the run did not stop in
    // time.
    std::optional<int32_t> Abandon(uint32_t boundMs) override {
        EXPECT_GT(boundMs, 0u);
        ++*abandons_;
        return result_;
    }

private:
    std::optional<int32_t> result_;
    int* abandons_;
};

}  // namespace

// The window's loop is ended from outside (the program's end) before the run
// told its end: the run is left and waited for, and only a run that ended by
// itself keeps its result; one stopped here was cut short, so it failed (and a
// camera is told "error", never "transfer finish").
TEST_F(ProgressDialogTest, AWindowEndedFromOutsideTakesTheRunsOwnResultOrFails) {
    const std::pair<std::optional<int32_t>, int> cases[] = {
        {std::nullopt, TransResult_Failed},                 // did not stop in time
        {TransResult_Stopped, TransResult_Failed},          // stopped because the window went
        {TransResult_Done, TransResult_Done},               // had ended just before
        {TransResult_Skipped, TransResult_Skipped},
        {TransResult_SourceGone, TransResult_SourceGone},
    };
    for (const auto& [run, expected] : cases) {
        int abandons = 0;
        CTransSimpleDlg dlg(std::make_unique<LeftJob>(run, &abandons), 2);
        QTimer::singleShot(50, &dlg, [&dlg] { dlg.hide(); });   // ends exec() without the run's end
        EXPECT_EQ(expected, dlg.exec()) << (run ? *run : -1);
        // The run is left exactly once, and the dialog lets go of it.
        EXPECT_EQ(1, abandons);
        EXPECT_FALSE(dlg.jobRunning());
    }
}
