#include "viewer/browser/picture_viewer/BltInFormView.h"
#include "viewer/browser/picture_viewer/BltInFrameWnd.h"
#include "viewer/browser/picture_viewer/BltInImageWnd.h"
#include "viewer/browser/picture_viewer/BltInViewerThread.h"
#include "platform/msg/MessageReceiver.h"
#include "viewer/browser/JobAccess.h"
#include "viewer/browser/picture_viewer/ViewerFrameList.h"

#include "platform/msg/Messaging.h"
#include "viewer/browser/ImageBuffer.h"
#include "viewer/shell/common/ViewerMessages.h"
#include "viewer/sources/tests/LibraryFixture.h"
#include "outside/imagefile/tests/LargeJpeg.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QPointer>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include <vector>

namespace {

QApplication& App() {
    static int argc = 1;
    static char name[] = "picture_viewer_tests";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

std::unique_ptr<PictureRecord> Picture(int32_t w, int32_t h) {
    std::vector<uint8_t> pixels(size_t(w) * h * 3, 0x80);
    ImageDescription d;
    d.width = w;
    d.height = h;
    d.colorModel = 3;
    CImageBuffer buffer;
    std::unique_ptr<PictureRecord> record;
    EXPECT_EQ(MakePictureRecord(buffer, false, "/card/100VOREL/A.JPG", d, pixels.size(), pixels.data(), record), 1);
    return record;
}

BltInFrameServices Services(CViewerFrameList* frames) {
    BltInFrameServices s;
    s.frames = frames;
    s.screen = [] {
        ScreenMetrics m;
        m.screenWidth = 1024;
        m.screenHeight = 768;
        return m;
    };
    return s;
}

TEST(ViewerFrame, OpensRegisteredAndLeavesTheListWhenClosed) {
    App();
    CViewerFrameList frames;
    QPointer<CBltInFrameWnd> frame = OpenViewerFrame(Picture(400, 300), "100VOREL\\A.JPG", Services(&frames));
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->FirstSize().startZoom, 100);
    EXPECT_EQ(frame->FirstSize().width, kViewerMinWidth);
    EXPECT_EQ(frames.Count(), 1u);
    EXPECT_EQ(frames.Find("100VOREL\\A.JPG"), frame->Handle());
    EXPECT_FALSE(frame->Form()->RotateEnabled());
    frame->Form()->ZoomIn();
    EXPECT_EQ(frame->Form()->Zoom(), 150);
    frame->close();
    EXPECT_EQ(frames.Count(), 0u);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(frame);
}

TEST(ViewerFrame, MessagesFromTheBrowserAndTheOpenJob) {
    App();
    CViewerFrameList frames;
    QPointer<CBltInFrameWnd> frame = OpenViewerFrame(Picture(400, 300), "100VOREL\\A.JPG", Services(&frames));
    ASSERT_TRUE(frame);
    plat::sendMessage(frame->Handle(), UM_ACCESS_STATE, 1, 0);
    EXPECT_TRUE(frame->Form()->RotateEnabled());
    plat::sendMessage(frame->Handle(), UM_ACCESS_STATE, 0, 0);
    EXPECT_FALSE(frame->Form()->RotateEnabled());
    // The same rotation again only brings the window forward.
    const std::string path = "/nowhere/A.JPG";
    EXPECT_EQ(plat::sendMessage(frame->Handle(), kViewerShowPicture, plat::WParam(&path), 0), 0);
    EXPECT_TRUE(frame);
    delete frame.data();
    EXPECT_EQ(frames.Count(), 0u);
}

void WriteNoPicture(const std::string& path) { std::ofstream(path) << "not a picture"; }

void WriteTooLarge(const std::string& path) {
    LibraryRoot::writeJpeg(path, 64, 64);
    jqfltest::claimSize(path, 30000, 20000);
}

// Cut off in the middle of its picture data, as a damaged card leaves a file:
// the browser may still show its thumbnail.
void WriteDamaged(const std::string& path) {
    LibraryRoot::writeJpeg(path, 400, 300);
    std::filesystem::resize_file(path, std::filesystem::file_size(path) / 2);
}

// A new rotation that cannot be loaded: without the library the browser reports
// it and the picture stays; a file the library does not read is this picture's
// own failure, said in one box (with the reason when there is one), and only
// this viewer closes.
TEST(ViewerFrame, AFailedNewRotationKeepsThePictureOrClosesWithAMessage) {
    App();
    struct Case {
        const char* what;
        bool library;
        void (*write)(const std::string& path);
        int32_t result;
        std::vector<uint32_t> boxes;
        size_t viewersLeft;
    };
    const Case cases[] = {
        {"no image-file library", false, nullptr, 6, {}, 1},
        {"a file the library does not read", true, WriteNoPicture, 107, {61690}, 0},
        {"a picture larger than the viewer holds", true, WriteTooLarge, 108, {61696}, 0},
        {"a damaged picture", true, WriteDamaged, 109, {61697}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::unique_ptr<LibraryRoot> library = c.library ? std::make_unique<LibraryRoot>() : nullptr;
        const std::filesystem::path dir = library ? library->folder("card") : std::filesystem::temp_directory_path();
        const std::string path = (dir / "VORL0001.JPG").string();
        if (c.write) c.write(path);
        CViewerFrameList frames;
        std::vector<uint32_t> boxes;
        BltInFrameServices services = Services(&frames);
        services.errorBox = [&](uint32_t id) { boxes.push_back(id); };
        QPointer<CBltInFrameWnd> frame = OpenViewerFrame(Picture(400, 300), "100VOREL\\A.JPG", services);
        ASSERT_TRUE(frame);
        const PictureRecord* before = frame->Picture();
        EXPECT_EQ(c.result, plat::sendMessage(frame->Handle(), kViewerShowPicture, plat::WParam(&path), 1));
        EXPECT_EQ(c.boxes, boxes);
        EXPECT_EQ(c.viewersLeft, frames.Count());
        if (c.viewersLeft) {
            EXPECT_EQ(frame->Picture(), before);
            EXPECT_EQ(frame->Form()->Turns(), 0);
        }
        delete frame.data();
    }
}

TEST(ViewerFrame, SwappedPictureTakesItsTurns) {
    App();
    CViewerFrameList frames;
    QPointer<CBltInFrameWnd> frame = OpenViewerFrame(Picture(400, 300), "100VOREL\\A.JPG", Services(&frames));
    ASSERT_TRUE(frame);
    // the new picture is a tall one, white above and black below, small enough
    // to be shown whole in the middle of the pane
    std::vector<uint8_t> pixels(size_t(120) * 160 * 3, 0);
    std::fill(pixels.begin(), pixels.begin() + pixels.size() / 2, 0xFF);
    ImageDescription d;
    d.width = 120;
    d.height = 160;
    d.colorModel = 3;
    CImageBuffer buffer;
    std::unique_ptr<PictureRecord> tall;
    ASSERT_EQ(1, MakePictureRecord(buffer, false, "/card/100VOREL/A.JPG", d, pixels.size(), pixels.data(), tall));
    frame->SwapPicture(std::move(tall), 1);
    EXPECT_EQ(frame->Form()->Turns(), 1);
    EXPECT_EQ(frame->Picture()->width, 120u);
    EXPECT_TRUE(frame->Form()->PaintingAllowed().load());
    // What the pane draws is the new picture, not the old grey one: white rows
    // over black rows.
    const QImage shown = frame->Form()->Pane()->grab().toImage();
    int64_t whiteRows = 0, whiteCount = 0, blackRows = 0, blackCount = 0;
    for (int y = 0; y < shown.height(); ++y)
        for (int x = 0; x < shown.width(); ++x) {
            const QRgb p = shown.pixel(x, y);
            if (qRed(p) > 250 && qGreen(p) > 250 && qBlue(p) > 250) whiteRows += y, ++whiteCount;
            if (qRed(p) < 5 && qGreen(p) < 5 && qBlue(p) < 5) blackRows += y, ++blackCount;
        }
    ASSERT_GT(whiteCount, 120 * 60) << "the new picture's white half is not drawn";
    ASSERT_GT(blackCount, 120 * 60) << "the new picture's black half is not drawn";
    EXPECT_LT(whiteRows / whiteCount, blackRows / blackCount);
    delete frame.data();
}

class NoPictures : public JobAccess {
public:
    bool IsFile(const std::string&, const std::string&) override { return false; }
    int32_t GetFullPath(const std::string&, const std::string&, std::string*) override { return -99; }
    int32_t CopyFile(const std::string&, const std::string&) override { return -90; }
    int32_t DeleteFile(const std::string&, const std::string&) override { return 0; }
    int32_t DeleteFolder(const std::string&) override { return 0; }
    int32_t GetThumbnail(const std::string&, const std::string&, std::unique_ptr<PictureRecord>&, int32_t,
                         int32_t) override {
        return 1;
    }
    int32_t LastResult() override { return 0; }
    bool SuspendDeviceCheck() override { return true; }
    int32_t ResumeDeviceCheck() override { return 0; }
    uint64_t FreeSpace(const std::string&) override { return 0; }
    int Ask(plat::WindowHandle, const std::string&, const std::string&, plat::MessageButtons,
            plat::MessageIcon) override {
        return 0;
    }
    OverwriteAnswer AskOverwrite(plat::WindowHandle, const std::string&, bool) override {
        return OverwriteAnswer::Cancel;
    }
};

struct Seen {
    std::vector<std::pair<uint32_t, plat::WParam>> messages;
    std::unique_ptr<plat::MessageReceiver> receiver = std::make_unique<plat::MessageReceiver>(
        [this](uint32_t m, plat::WParam w, plat::LParam) {
            messages.emplace_back(m, w);
            return plat::LResult(0);
        });
};

// Every way the open job ends reaches the progress dialog, including the early
// ones, and the browser hears of failures.
TEST(ViewerOpenThread, EveryEndReachesTheDialog) {
    App();
    struct Case {
        std::vector<ViewerOpenItem> items;
        plat::WParam done;
        uint32_t toView;  // 0: nothing
    } cases[] = {
        {{}, 1, 0},
        {{{"A.JPG", true, false, 0}}, 0, UM_FILE_MISSING},
    };
    for (const Case& c : cases) {
        Seen progress, view;
        NoPictures access;
        CViewerFrameList frames;
        BrowserViewerHost host(&frames, view.receiver->handle(), progress.receiver->handle(), nullptr);
        ViewerOpenJob job;
        job.access = &access;
        job.host = &host;
        job.items = c.items;
        job.folder = "100VOREL";
        job.tempFolder = "/tmp";
        CBltInViewerThread thread(view.receiver->handle());
        thread.Setup(progress.receiver->handle(), plat::Event::create(plat::Event::Reset::Auto, false), job);
        ASSERT_EQ(thread.Begin(), 1);
        while (progress.messages.empty()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        thread.Join();
        QCoreApplication::processEvents();
        EXPECT_EQ(progress.messages.back().first, UM_WORKER_DONE);
        EXPECT_EQ(progress.messages.back().second, c.done);
        if (c.toView) {
            ASSERT_EQ(view.messages.size(), 1u);
            EXPECT_EQ(view.messages[0].first, c.toView);
        } else {
            EXPECT_TRUE(view.messages.empty());
        }
    }
}

// The browser closes its viewers when the card goes, also while one of them
// turns its picture: the wait ends, nothing of the frame is touched again and
// the long operation is still ended.
TEST(ViewerFrame, ClosedWhileItsPictureTurnsEndsCleanly) {
    App();
    // The form's own check finds the file; the turn's thread then waits on it.
    class SlowPath : public NoPictures {
    public:
        int32_t GetFullPath(const std::string&, const std::string&, std::string* path) override {
            if (calls.fetch_add(1) == 0) {
                *path = "/card/100VOREL/A.JPG";
                return 0;
            }
            while (!release.load()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
            return -99;
        }
        std::atomic<int> calls{0};
        std::atomic<bool> release{false};
    } access;
    CViewerFrameList frames;
    int ended = 0;
    BltInFrameServices services = Services(&frames);
    services.access = &access;
    services.endLongOperation = [&] { ++ended; };
    services.errorBox = [](uint32_t) {};
    QPointer<CBltInFrameWnd> frame = OpenViewerFrame(Picture(400, 300), "100VOREL\\A.JPG", services);
    ASSERT_TRUE(frame);
    plat::sendMessage(frame->Handle(), UM_ACCESS_STATE, 1, 0);
    std::thread releaser;
    QTimer::singleShot(100, [&] {
        frame->close();
        releaser = std::thread([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            access.release = true;
        });
    });
    frame->Form()->Rotate(true);
    if (releaser.joinable()) releaser.join();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(frame);
    EXPECT_EQ(ended, 1);
    EXPECT_EQ(frames.Count(), 0u);
}

// A picture whose file cannot be found is not turned: the user reads 61644 at
// once, the browser gets its readers back, and the viewer stays as it was.
TEST(ViewerFrame, ATurnOfAPictureWithNoFileSaysSoBeforeAnyWait) {
    App();
    NoPictures access;
    CViewerFrameList frames;
    int stopped = 0, ended = 0;
    std::vector<uint32_t> boxes;
    BltInFrameServices services = Services(&frames);
    services.access = &access;
    services.stopReaders = [&] { ++stopped; };
    services.endLongOperation = [&] { ++ended; };
    services.errorBox = [&](uint32_t id) { boxes.push_back(id); };
    QPointer<CBltInFrameWnd> frame = OpenViewerFrame(Picture(400, 300), "100VOREL\\A.JPG", services);
    ASSERT_TRUE(frame);
    plat::sendMessage(frame->Handle(), UM_ACCESS_STATE, 1, 0);
    const PictureRecord* before = frame->Picture();
    frame->Form()->Rotate(true);
    EXPECT_EQ(boxes, std::vector<uint32_t>{61644});
    EXPECT_EQ(stopped, 1);
    EXPECT_EQ(ended, 1);
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->Picture(), before);
    EXPECT_EQ(frame->Form()->Turns(), 0);
    delete frame.data();
}

// A print from the viewer stops the browser's readers, which disables every
// viewer's turns; when the print is over the browser is told the long operation
// ended, so the turns and print come back.
TEST(ViewerFrame, AfterAPrintTheViewerCanTurnAndPrintAgain) {
    App();
    class OnePath : public NoPictures {
    public:
        int32_t GetFullPath(const std::string&, const std::string&, std::string* path) override {
            *path = "/card/100VOREL/A.JPG";
            return 0;
        }
    } access;
    CViewerFrameList frames;
    QPointer<CBltInFrameWnd> frame;
    std::vector<std::string> printed;
    BltInFrameServices services = Services(&frames);
    services.access = &access;
    services.printPicture = [&](const std::string& path, int32_t) {
        printed.push_back(path);
        plat::sendMessage(frame->Handle(), UM_ACCESS_STATE, 0, 0);   // the readers stopped for the print
    };
    services.endLongOperation = [&] { plat::sendMessage(frame->Handle(), UM_ACCESS_STATE, 1, 0); };
    frame = OpenViewerFrame(Picture(400, 300), "100VOREL\\A.JPG", services);
    ASSERT_TRUE(frame);
    plat::sendMessage(frame->Handle(), UM_ACCESS_STATE, 1, 0);
    frame->PrintPicture();
    EXPECT_EQ(printed, std::vector<std::string>{"/card/100VOREL/A.JPG"});
    EXPECT_TRUE(frame->Form()->RotateEnabled());
    delete frame.data();
}

// Zooming in and zooming out show different cursors, and neither is a plain arrow.
TEST(ViewerFrame, ZoomInAndZoomOutCursorsDiffer) {
    App();
    CViewerFrameList frames;
    QPointer<CBltInFrameWnd> frame = OpenViewerFrame(Picture(400, 300), "100VOREL\\A.JPG", Services(&frames));
    ASSERT_TRUE(frame);
    CBltInImageWnd* pane = frame->Form()->Pane();
    ASSERT_NE(pane, nullptr);
    pane->ApplyCursor(PaneCursor::ZoomIn);
    const QImage in = pane->cursor().pixmap().toImage();
    pane->ApplyCursor(PaneCursor::ZoomOut);
    const QImage out = pane->cursor().pixmap().toImage();
    EXPECT_EQ(pane->cursor().shape(), Qt::BitmapCursor);
    ASSERT_FALSE(in.isNull());
    ASSERT_FALSE(out.isNull());
    EXPECT_NE(in, out);
    delete frame.data();
}

// The browser raises the viewer the user asked for once its open dialog is
// gone: the one opened last, or an open one brought forward again; a viewer
// closed since is not raised.
TEST(ViewerFrame, TheViewerShownLastIsTheOneRaisedAfterTheOpenDialog) {
    App();
    CViewerFrameList frames;
    QPointer<CBltInFrameWnd> first = OpenViewerFrame(Picture(400, 300), "100VOREL\\A.JPG", Services(&frames));
    QPointer<CBltInFrameWnd> second = OpenViewerFrame(Picture(400, 300), "100VOREL\\B.JPG", Services(&frames));
    ASSERT_TRUE(first && second);
    EXPECT_EQ(frames.TakeLastShown(), second->Handle());
    EXPECT_FALSE(frames.TakeLastShown());   // taken once
    first->BringToFront();                  // the same picture asked for again
    EXPECT_EQ(frames.TakeLastShown(), first->Handle());
    second->BringToFront();
    delete second.data();
    EXPECT_FALSE(frames.TakeLastShown());
    EXPECT_EQ(plat::sendMessage(first->Handle(), kViewerBringToFront, 0, 0), 0);
    EXPECT_EQ(frames.TakeLastShown(), first->Handle());
    delete first.data();
}

}  // namespace
