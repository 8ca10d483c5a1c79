// The browser as a user sees it: drawn buttons that light up under the mouse,
// the selected frame, the rubber band, the busy animation, and a window that
// still reaches its last picture after it was made narrower.
#include "viewer/browser/view/InfoEdit.h"
#include "viewer/browser/view/ThumbPaneWnd.h"
#include "viewer/browser/view/ViewerView.h"
#include "viewer/browser/view/tests/RequiredViewServices.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTest>

#include <atomic>
#include <set>

#include "viewer/browser/view/tests/FakeSource.h"
#include "viewer/shell/common/ViewTables.h"
#include "viewer/shell/ui/BmpBtnViewer.h"

namespace {

// Creates the QApplication only when none exists, so every test in the process shares one. argc
// and argv are static because QApplication keeps referring to them for its whole life, and locals
// would dangle after the first call.
void EnsureApp() {
    static int argc = 1;
    static char name[] = "browser_view_ui_tests";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance()) new QApplication(argc, argv);
}

// A colour counts as bluish only when blue exceeds red by more than 60. For example, (40, 90, 200)
// passes because 200 > 100, while grey (128, 128, 128) fails.
bool Bluish(const QColor& c) { return c.blue() > c.red() + 60; }

// Counts the pixels that differ from the top-left one, so a uniformly filled image gives 0. The
// image must not be empty, since pixel(0, 0) is read first.
int VariedPixels(const QImage& image) {
    int varied = 0;
    const QRgb first = image.pixel(0, 0);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) varied += image.pixel(x, y) != first;
    return varied;
}

// Delivers the event synchronously. A move carries no button of its own, while press and release
// carry the left one. `held` gives the buttons down during the event, so a move with LeftButton
// held is a drag, and a release passes NoButton.
void SendMouse(QWidget* w, QEvent::Type type, QPoint at, Qt::MouseButtons held) {
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, QPointF(at), QPointF(w->mapToGlobal(at)), button, held, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &event);
}

class BrowserArt : public ::testing::Test {
protected:
    // Fills the fake source with one folder and `pictures` files named IMG_1000.JPG upward, then
    // builds, shows and opens the view. Each test calls it once, before any use of `view`.
    void Open(int pictures, QSize size) {
        EnsureApp();
        source.folders = {"100ABCDE"};
        for (int i = 0; i < pictures; ++i) {
            const std::string name = "IMG_" + std::to_string(1000 + i) + ".JPG";
            source.pictures[name] = {};
            source.listed.push_back(name);
        }
        ViewerViewServices services;
        // The text service answers one id with "9" and every other id with its number in angle
        // brackets, so any text the view looks up still comes out distinct.
        services.text = [](uint32_t id) { return id == 62202 ? std::string("9") : "<" + std::to_string(id) + ">"; };
        // Ignores every box decision, so no dialog blocks a test.
        services.box = [](const BoxDecision&, const std::string&) {};
        WireRequiredViewServices(services);
        ViewSettingsCopy settings;
        // The thumbnail size decides the cell side, through ThumbSizeToCellSize in CellOnScreen.
        settings.thumbSize = 96;
        settings.viewInfo = 0;
        view = std::make_unique<CViewerView>(source, settings, services);
        view->resize(size);
        view->show();
        view->OpenTarget("Card");
    }

    // Polls for up to 20 s until the model is idle, no reader is busy, and the last cell has a
    // position. It returns false on timeout, which every caller asserts on.
    bool Settled() {
        return QTest::qWaitFor([&] {
            BrowserViewModel& m = view->Model();
            return m.Idle() && !m.Readers().Busy() && !m.Items().empty() &&
                   m.Items().cell(m.Items().size() - 1).placed;
        }, 20000);
    }

    // Where cell i is drawn in the pane now.
    QRect CellOnScreen(size_t i) {
        const ItemCell& c = view->Model().Items().cell(i);
        const int side = ThumbSizeToCellSize(view->Model().ThumbSize());
        // Turns content coordinates into pane coordinates by subtracting the scroll offset. For
        // example, a cell at top 700 with offset 500 is drawn at y = 200.
        return QRect(c.left, c.top - view->Pane().ScrollOffset(), side, side);
    }

    FakeSource source;
    std::unique_ptr<CViewerView> view;
};

TEST_F(BrowserArt, ClickedPictureShowsTheSelectedFrameAndTheOthersDoNot) {
    Open(7, QSize(900, 600));
    ASSERT_TRUE(Settled());
    const QRect first = CellOnScreen(0), second = CellOnScreen(1);
    QTest::mouseClick(&view->Pane(), Qt::LeftButton, {}, second.center());
    // Polls for up to 5 s for the count rather than reading it at once.
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->Model().Counts().selected == 1; }, 5000));
    const QImage shot = view->Pane().grab().toImage();
    // The frame's edge, left of the thumbnail, halfway down the cell.
    EXPECT_TRUE(Bluish(shot.pixelColor(second.left() + 1, second.center().y())))
        << shot.pixelColor(second.left() + 1, second.center().y()).name().toStdString();
    // left + 1 is one pixel inside the cell's left edge, where a selected cell shows bluish.
    EXPECT_FALSE(Bluish(shot.pixelColor(first.left() + 1, first.center().y())));
    // Every placed cell has its frame: its edge differs from the pane's colour.
    EXPECT_NE(shot.pixelColor(first.left() + 1, first.center().y()), shot.pixelColor(first.left() - 3, 2));
}

TEST_F(BrowserArt, RubberBandIsDrawnWhileDraggedAndSelectsWhatItCovers) {
    Open(7, QSize(900, 600));
    ASSERT_TRUE(Settled());
    CThumbPaneWnd* pane = &view->Pane();
    // The band starts at (4, 4), so its left edge is column x = 4, the column scanned below.
    const QPoint from(4, 4);
    const QPoint to = CellOnScreen(2).center();
    SendMouse(pane, QEvent::MouseButtonPress, from, Qt::LeftButton);
    SendMouse(pane, QEvent::MouseMove, to, Qt::LeftButton);
    ASSERT_TRUE(pane->BandShown());
    const QImage during = pane->grab().toImage();
    // The band's edge runs down the left side of the pane, below the first cell's top.
    int bandPixels = 0;
    // Scans column 4 from the start y to the end y. Only a quarter of it has to be bluish, which
    // leaves room for pixels along the band that are not bluish.
    for (int y = from.y(); y < to.y(); ++y)
        bandPixels += Bluish(during.pixelColor(from.x(), y));
    EXPECT_GT(bandPixels, (to.y() - from.y()) / 4);
    SendMouse(pane, QEvent::MouseButtonRelease, to, Qt::NoButton);
    EXPECT_FALSE(pane->BandShown());
    const BrowserItems& items = view->Model().Items();
    // Each item with index up to 2 must be selected and every later one must not. The streamed
    // index names the item that fails.
    for (size_t i = 0; i < items.size(); ++i) EXPECT_EQ(i <= 2, items.item(i).selected != 0) << i;
    const QImage after = pane->grab().toImage();
    // After the release, the band's column must no longer be bluish.
    EXPECT_FALSE(Bluish(after.pixelColor(from.x(), (from.y() + to.y()) / 2))) << "the band stays on the screen";
    EXPECT_TRUE(Bluish(after.pixelColor(CellOnScreen(2).left() + 1, CellOnScreen(2).center().y())));
}

// A band held below the pane keeps scrolling it, tick by tick, with no mouse
// move; releasing the button ends it and selects what the band covered.
TEST_F(BrowserArt, RubberBandHeldBelowThePaneScrollsOnByItself) {
    // With 40 pictures in a 500-pixel-high view, the content is taller than the pane, so it can
    // scroll.
    Open(40, QSize(900, 500));
    ASSERT_TRUE(Settled());
    CThumbPaneWnd* pane = &view->Pane();
    const int32_t top = pane->ScrollOffset();
    SendMouse(pane, QEvent::MouseButtonPress, QPoint(4, 4), Qt::LeftButton);
    // One move to 20 pixels below the pane's bottom, with the button held. No later move is sent,
    // so any scrolling that follows comes from the pane itself.
    SendMouse(pane, QEvent::MouseMove, QPoint(pane->width() / 2, pane->height() + 20), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return pane->ScrollOffset() >= top + 90; }, 10000))
        << "offset " << pane->ScrollOffset();
    SendMouse(pane, QEvent::MouseButtonRelease, QPoint(pane->width() / 2, pane->height() + 20), Qt::NoButton);
    // Records the offset at the release, then waits 300 ms; an unchanged offset shows the
    // scrolling has stopped.
    const int32_t stopped = pane->ScrollOffset();
    QTest::qWait(300);
    EXPECT_EQ(pane->ScrollOffset(), stopped) << "the pane scrolls on after the release";
    EXPECT_GT(view->Model().Counts().selected, 0);
}

TEST_F(BrowserArt, NarrowedWindowStillScrollsToTheLastPicture) {
    Open(60, QSize(1400, 900));
    ASSERT_TRUE(Settled());
    view->resize(650, 455);
    // Lets the resize take effect before the scroll bar is looked up and checked.
    QCoreApplication::processEvents();
    auto* bar = view->findChild<QScrollBar*>();
    ASSERT_NE(bar, nullptr);
    ASSERT_TRUE(bar->isEnabled());
    // Jumps to the bar's maximum; at that offset, cell 59 must lie wholly within the pane's
    // height.
    bar->triggerAction(QAbstractSlider::SliderToMaximum);
    QCoreApplication::processEvents();
    const QRect last = CellOnScreen(59);
    const int paneHeight = view->Pane().height();
    EXPECT_GE(last.top(), 0);
    EXPECT_LE(last.bottom(), paneHeight) << "the last picture lies below the reachable range";
    const QImage shot = view->Pane().grab().toImage();
    // (2, 2) is taken as the pane's background colour; a drawn cell must differ from it.
    EXPECT_NE(shot.pixelColor(last.left() + 1, last.center().y()), shot.pixelColor(2, 2))
        << "the last cell is not drawn where it should be";
    // The information box is inside the view at this size too.
    auto* info = view->findChild<CInfoEdit*>();
    ASSERT_NE(info, nullptr);
    EXPECT_TRUE(info->isVisible());
    EXPECT_LE(info->geometry().bottom(), view->height());
    EXPECT_GT(info->height(), 60);
}

TEST_F(BrowserArt, ButtonsHavePicturesThatLightUpUnderTheMouse) {
    Open(3, QSize(900, 600));
    view->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
    const int32_t ids[] = {1017, 1075, 1027, 1030, 1033, 1039, 1041, 1044, 1046, 1011, 1004, 1061};
    std::set<qint64> faces;
    for (int32_t id : ids) {
        BmpBtnViewer* button = view->HoverButton(id);
        ASSERT_NE(button, nullptr) << id;
        const QImage face = button->grab().toImage();
        // A face counts as drawn when more than an eighth of its pixels differ from its corner.
        // For example, a 40 × 40 face needs over 200 such pixels.
        EXPECT_GT(VariedPixels(face), face.width() * face.height() / 8) << "button " << id << " is blank";
        faces.insert(face.cacheKey());
    }
    // Settings and help are always enabled (a disabled button keeps its disabled picture).
    BmpBtnViewer* settings = view->HoverButton(kIdSettings);
    BmpBtnViewer* help = view->HoverButton(kIdHelp);
    const QImage settingsResting = settings->grab().toImage();
    const QImage helpResting = help->grab().toImage();
    // Calls the hover entry point directly rather than moving the pointer, so the test does not
    // depend on the pointer's position.
    settings->MouseEntered();
    EXPECT_TRUE(settings->IsHot());
    EXPECT_NE(settings->grab().toImage(), settingsResting);
    help->MouseEntered();   // the next button: the first rests before the second lights up
    EXPECT_FALSE(view->HoverButton(kIdSave)->isEnabled());
    EXPECT_FALSE(settings->IsHot());
    // Image equality compares pixels, so the resting look must come back exactly.
    EXPECT_EQ(settings->grab().toImage(), settingsResting);
    EXPECT_NE(help->grab().toImage(), helpResting);
    help->MouseLeft();
    EXPECT_EQ(help->grab().toImage(), helpResting);
}

TEST_F(BrowserArt, BusyAnimationRunsWhileThePicturesAreRead) {
    std::atomic<bool> release{false};
    // Every thumbnail read blocks until `release` is set, which keeps the view busy for as long as
    // the animation is watched.
    source.onThumb = [&](const std::string&, const plat::Event*) {
        while (!release.load()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return 0;
    };
    Open(3, QSize(900, 600));
    std::set<int32_t> frames;
    const bool turned = QTest::qWaitFor([&] {
        // Samples the frame shown at each poll; three distinct values show that the animation
        // advances.
        frames.insert(view->BusyFrameShown());
        return frames.size() >= 3;
    }, 20000);
    // Set before any assertion, so the blocked reads end even when the animation check failed, and
    // Settled can then finish.
    release = true;
    EXPECT_TRUE(turned) << "the busy animation stands still";
    ASSERT_TRUE(Settled());
    // Once everything is read, frame 1 is the one shown.
    EXPECT_EQ(1, view->BusyFrameShown());
}

}  // namespace
