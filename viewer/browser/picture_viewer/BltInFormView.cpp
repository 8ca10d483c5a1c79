/*
 * Holds the viewer's client area: the picture pane, one scroll bar per axis and four buttons to
 * zoom and turn the picture. Zoom steps go through ZoomState. DoLayout then asks ComputeLayout for
 * a new ViewerLayout and writes it into the bars and the pane, so the layout stays the one record
 * of where each axis is. A user's bar action is undone and replayed through Scroll, which works
 * out the real target with ScrollTarget. settingBars_ is raised around every value the code writes
 * into a bar, so OnBar ignores those changes. Turning reloads the picture on a worker thread
 * behind a modal wait dialog, then hands the result to the frame.
 */
#include "viewer/browser/picture_viewer/BltInFormView.h"

#include "viewer/browser/picture_viewer/BltInBmpBtn.h"
#include "viewer/browser/picture_viewer/BltInFrameWnd.h"
#include "viewer/browser/picture_viewer/BltInImageWnd.h"
#include "viewer/browser/picture_viewer/BltInViewerThread.h"
#include "viewer/shell/ui/UiText.h"
#include "viewer/browser/JobAccess.h"
#include "viewer/art/ProgramArt.h"
#include "viewer/shell/common/HelpRequest.h"
#include "viewer/shell/ui/WaitMsgDlg.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QPointer>
#include <QScrollBar>
#include <QWheelEvent>

namespace {

// Scroll bar thickness in pixels; PlaceChildren takes it, plus kButton, off both the pane's width
// and its height.
constexpr int kBar = 16;
constexpr uint32_t kFormHelpId = 176;   // the form's own help when no button is lit
// One button cell: each button is drawn 4 pixels smaller than this, and the next one starts this
// far to the right.
constexpr int kButton = 28;

enum : uint32_t {
    kTextRotateLeft = 62580,
    kTextRotateRight = 62581,
    kTextZoomOut = 62582,
    kTextZoomIn = 62583,
    kTextRotating = 62235,
    kMsgRotateFailed = 61649,
    kMsgNoLocalPath = 61644,
};

// Maps a slider action to the viewer's own request; any action not listed, such as a thumb drag,
// becomes a thumb track.
ScrollRequest RequestOf(int action) {
    switch (action) {
        case QAbstractSlider::SliderSingleStepSub: return ScrollRequest::LineBack;
        case QAbstractSlider::SliderSingleStepAdd: return ScrollRequest::LineForward;
        case QAbstractSlider::SliderPageStepSub: return ScrollRequest::PageBack;
        case QAbstractSlider::SliderPageStepAdd: return ScrollRequest::PageForward;
        case QAbstractSlider::SliderToMinimum: return ScrollRequest::Top;
        case QAbstractSlider::SliderToMaximum: return ScrollRequest::Bottom;
        default: return ScrollRequest::ThumbTrack;
    }
}

}  // namespace

// Both bars start disabled and stay so until a layout enables them; the zoom buttons take their
// state from the zoom set up from startZoom.
CBltInFormView::CBltInFormView(CBltInFrameWnd* frame, int32_t startZoom)
    : QWidget(frame), frame_(frame), zoom_(ZoomState::At(startZoom)) {
    setFocusPolicy(Qt::StrongFocus);
    pane_ = new CBltInImageWnd(this);
    hbar_ = new QScrollBar(Qt::Horizontal, this);
    vbar_ = new QScrollBar(Qt::Vertical, this);
    for (QScrollBar* bar : {hbar_, vbar_}) {
        const bool vertical = bar == vbar_;
        bar->setEnabled(false);
        // The lambda records which bar fired, so both bars share OnBar.
        connect(bar, &QAbstractSlider::actionTriggered, this, [this, vertical](int action) { OnBar(vertical, action); });
    }
    // Creation order does not decide placement: PlaceChildren lays the buttons out left to right
    // as rotate left, rotate right, zoom out, zoom in.
    zoomOut_ = MakeButton(kCtlZoomOut, 3, kTextZoomOut, "-");
    zoomIn_ = MakeButton(kCtlZoomIn, 2, kTextZoomIn, "+");
    rotateRight_ = MakeButton(kCtlRotateRight, 1, kTextRotateRight, "R");
    rotateLeft_ = MakeButton(kCtlRotateLeft, 0, kTextRotateLeft, "L");
    connect(zoomOut_, &QToolButton::clicked, this, [this] { ZoomOut(); });
    connect(zoomIn_, &QToolButton::clicked, this, [this] { ZoomIn(); });
    connect(rotateRight_, &QToolButton::clicked, this, [this] { Rotate(true); });
    connect(rotateLeft_, &QToolButton::clicked, this, [this] { Rotate(false); });
    // Both rotate buttons wait for the end of the browser's long operation.
    EnableRotate(false);
    UpdateZoomButtons();
}

// Painting is marked as not allowed before the child widgets are torn down.
CBltInFormView::~CBltInFormView() { painting_.store(false); }

// The object name is the control id as text, and the tooltip is the language text under that same
// id; statusText is what the frame's hint pane shows while the button is lit.
CBltInBmpBtn* CBltInFormView::MakeButton(int32_t id, int32_t set, uint32_t statusText, const char* glyph) {
    auto* button = new CBltInBmpBtn(id, set, statusText, this);
    button->setObjectName(QString::number(id));
    button->setAccessibleName(QString::fromLatin1(glyph));
    button->setToolTip(LangQText(uint32_t(id)));
    button->SetStatusSink([this](uint32_t text) { frame_->SetStatusText(text); });
    return button;
}

// Only stores the values; the record stays owned by the frame, and bars and pane follow only after
// a DoLayout, as SwapPicture and OpenViewerFrame call with forced set.
void CBltInFormView::SetPicture(const PictureRecord* record, int32_t turns) {
    record_ = record;
    turns_ = turns;
}

bool CBltInFormView::ZoomInButtonEnabled() const { return zoomIn_->isEnabled(); }
bool CBltInFormView::ZoomOutButtonEnabled() const { return zoomOut_->isEnabled(); }
// The two rotate buttons are only ever switched together, so the right one stands for both.
bool CBltInFormView::RotateEnabled() const { return rotateRight_->isEnabled(); }
bool CBltInFormView::ScrollBarEnabled() const { return hbar_->isEnabled() || vbar_->isEnabled(); }

void CBltInFormView::EnableRotate(bool enabled) {
    rotateRight_->setEnabled(enabled);
    rotateLeft_->setEnabled(enabled);
}

void CBltInFormView::UnhighlightButtons() {
    for (CBltInBmpBtn* b : {zoomOut_, zoomIn_, rotateRight_, rotateLeft_}) b->Unhighlight();
}

void CBltInFormView::UpdateZoomButtons() {
    zoomIn_->setEnabled(zoom_.zoomInAllowed);
    zoomOut_->setEnabled(zoom_.zoomOutAllowed);
}

// Does nothing when ZoomState refuses the step; otherwise it refreshes the buttons, lays out
// unforced, repaints the pane and updates the frame's zoom pane.
void CBltInFormView::ZoomIn() {
    if (!zoom_.ZoomIn()) return;
    UpdateZoomButtons();
    DoLayout(false);
    pane_->update();
    frame_->UpdatePanes();
}

void CBltInFormView::ZoomOut() {
    if (!zoom_.ZoomOut()) return;
    UpdateZoomButtons();
    DoLayout(false);
    pane_->update();
    frame_->UpdatePanes();
}

// Example: a 400×300 form gives a 356×256 pane, the horizontal bar under it, the vertical bar to
// its right, and buttons 24 pixels square from x=4 at y=274, 28 apart. Neither pane side drops
// below 1.
void CBltInFormView::PlaceChildren() {
    const int w = width();
    const int h = height();
    const int paneW = std::max(1, w - kBar - kButton);
    const int paneH = std::max(1, h - kBar - kButton);
    pane_->setGeometry(0, 0, paneW, paneH);
    hbar_->setGeometry(0, paneH, paneW, kBar);
    vbar_->setGeometry(paneW, 0, kBar, paneH);
    int x = 4;
    for (CBltInBmpBtn* b : {rotateLeft_, rotateRight_, zoomOut_, zoomIn_}) {
        b->setGeometry(x, paneH + kBar + 2, kButton - 4, kButton - 4);
        x += kButton;
    }
}

// The range ends at barMaximum, and the page step is whatever the zoomed size has beyond it, at
// least 1: a zoomed size of 1000 with barMaximum 600 gives a page of 400.
void CBltInFormView::SetBar(QScrollBar* bar, const AxisLayout& axis) {
    bar->setRange(0, std::max(0, axis.barMaximum));
    bar->setPageStep(std::max(1, axis.zoomedSize - axis.barMaximum));
    bar->setValue(axis.barPosition);
    bar->setEnabled(axis.enabled);
}

// Needs both a picture and a pane. When ComputeLayout returns false, the old layout and the bars
// are left as they were.
void CBltInFormView::DoLayout(bool forced) {
    if (!record_ || !pane_) return;
    ViewerLayout next;
    if (!ComputeLayout(*record_, zoom_.zoom, pane_->width(), pane_->height(), forced, layout_, &next)) return;
    layout_ = next;
    // While this is raised, OnBar ignores bar actions, so the values written here are not taken
    // for user scrolling.
    settingBars_ = true;
    SetBar(hbar_, layout_.horizontal);
    SetBar(vbar_, layout_.vertical);
    settingBars_ = false;
    pane_->SetDragScroll(layout_.dragScroll);
    pane_->SetOrigin(layout_.horizontal.position, layout_.vertical.position);
}

// Works on one axis: a disabled bar or an unchanged target does nothing. Otherwise position and
// barPosition move together, and the pane scrolls to both axes' positions.
void CBltInFormView::Scroll(bool vertical, ScrollRequest request, int32_t thumb) {
    QScrollBar* bar = vertical ? vbar_ : hbar_;
    AxisLayout& axis = vertical ? layout_.vertical : layout_.horizontal;
    if (!bar->isEnabled()) return;
    const int32_t current = axis.position;
    const int32_t next = ScrollTarget(request, vertical, current, thumb, pane_->height(), axis.barMaximum);
    if (next == current) return;
    axis.position = next;
    axis.barPosition = next;
    settingBars_ = true;
    bar->setValue(next);
    settingBars_ = false;
    pane_->ScrollTo(layout_.horizontal.position, layout_.vertical.position);
}

// Records the slider position and the axis position as they stand now. The rest is queued, so it
// runs after the bar has applied its own move.
void CBltInFormView::OnBar(bool vertical, int action) {
    if (settingBars_) return;
    QScrollBar* bar = vertical ? vbar_ : hbar_;
    const int32_t thumb = bar->sliderPosition();
    const AxisLayout& axis = vertical ? layout_.vertical : layout_.horizontal;
    // The bar moves itself; the form decides where it ends.
    QMetaObject::invokeMethod(this, [this, vertical, action, thumb, was = axis.position] {
        QScrollBar* b = vertical ? vbar_ : hbar_;
        settingBars_ = true;
        b->setValue(was);
        settingBars_ = false;
        Scroll(vertical, RequestOf(action), thumb);
    }, Qt::QueuedConnection);
}

// Children are placed first, because DoLayout reads the pane's new size.
void CBltInFormView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    PlaceChildren();
    DoLayout(false);
}

// Any negative vertical delta is one line forward, and anything else, including zero, is one line
// back, whatever its size.
void CBltInFormView::wheelEvent(QWheelEvent* event) {
    if (!vbar_->isEnabled()) return;
    Scroll(true, event->angleDelta().y() < 0 ? ScrollRequest::LineForward : ScrollRequest::LineBack);
}

// Control alone over the pane offers zoom in, and Alt alone offers zoom out, with a no-zoom cursor
// at the limit. In every other case zoom modes are off. With neither key held, the cursor is an
// arrow when no bar scrolls, otherwise a closed or open hand depending on the left button.
void CBltInFormView::ModesForKeys(Qt::KeyboardModifiers modifiers) {
    const bool control = modifiers & Qt::ControlModifier;
    const bool alt = modifiers & Qt::AltModifier;
    const bool overPane = pane_->underMouse();
    if (control && !alt && overPane) {
        pane_->SetZoomModes(zoom_.zoomInAllowed, false);
        pane_->ApplyCursor(zoom_.zoomInAllowed ? PaneCursor::ZoomIn : PaneCursor::NoZoom);
    } else if (alt && !control && overPane) {
        pane_->SetZoomModes(false, zoom_.zoomOutAllowed);
        pane_->ApplyCursor(zoom_.zoomOutAllowed ? PaneCursor::ZoomOut : PaneCursor::NoZoom);
    } else {
        pane_->SetZoomModes(false, false);
        if (!control && !alt) {
            const bool held = QGuiApplication::mouseButtons() & Qt::LeftButton;
            pane_->ApplyCursor(!ScrollBarEnabled() ? PaneCursor::Arrow
                                                   : held ? PaneCursor::ClosedHand : PaneCursor::OpenHand);
        }
    }
}

// Page keys scroll the vertical axis and F1 asks for help; those keys stop here, while all others
// refresh the modifier modes and go on to QWidget.
void CBltInFormView::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
        case Qt::Key_PageUp: Scroll(true, ScrollRequest::PageBack); return;
        case Qt::Key_PageDown: Scroll(true, ScrollRequest::PageForward); return;
        case Qt::Key_F1: RequestHelp(HelpControlId()); return;
        default: break;
    }
    ModesForKeys(event->modifiers());
    QWidget::keyPressEvent(event);
}

void CBltInFormView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    PaintViewerArt(painter, rect(), kButton);
}

// The first lit button, checked as zoom out, zoom in, rotate right, rotate left, gives the help
// id.
uint32_t CBltInFormView::HelpControlId() const {
    for (CBltInBmpBtn* b : {zoomOut_, zoomIn_, rotateRight_, rotateLeft_})
        if (b->Highlighted()) return static_cast<uint32_t>(b->ControlId());
    return kFormHelpId;
}

// Letting go of Control or Alt runs the same check, so the cursor comes back.
void CBltInFormView::keyReleaseEvent(QKeyEvent* event) {
    ModesForKeys(event->modifiers());
    QWidget::keyReleaseEvent(event);
}

// Returns before stopping the readers when turning is off or there is no record or access. After
// stopReaders, each path calls endLongOperation exactly once, if it is set.
void CBltInFormView::Rotate(bool clockwise) {
    if (!RotateEnabled() || !record_) return;
    const BltInFrameServices& services = frame_->Services();
    if (!services.access) return;
    const int32_t turns = NextQuarterTurns(turns_, clockwise);
    if (services.stopReaders) services.stopReaders();
    // A picture with no local file (its card or camera gone) cannot be turned:
    // the browser gets its readers back and the user is told before any wait.
    std::string folder, file, path;
    if (!SplitViewerTitle(frame_->Title(), &folder, &file) || services.access->GetFullPath(folder, file, &path) != 0) {
        if (services.endLongOperation) services.endLongOperation();
        if (services.errorBox) services.errorBox(kMsgNoLocalPath);
        return;
    }
    // The frame may be closed while the wait runs (the browser closes its
    // viewers when the card goes): the dialog is the frame's child on the heap,
    // and nothing of the form is touched once it is gone.
    const std::function<void()> endLongOperation = services.endLongOperation;
    // alive turns null if the form is destroyed during the modal wait, and the copied
    // endLongOperation can still be called then.
    QPointer<CBltInFormView> alive(this);
    // Held in a QPointer, so the delete below does nothing if the frame took the dialog with it.
    QPointer<CWaitMsgDlg> wait = new CWaitMsgDlg(0, LangText(kTextRotating), false, frame_);
    CBltInRotateThread job(services.access, frame_->Title(), turns, wait->handle());
    bool ok = false;
    // If the thread does not start, no dialog is shown and ok stays false, which leads to the
    // failure box.
    if (job.Start()) {
        ok = wait->DoModal() == QDialog::Accepted;
        // Joined before the job's picture and result are read and before the job leaves scope.
        job.Join();
    }
    delete wait.data();
    // A hidden form counts as gone too: only the long operation ends, and no box is shown.
    if (!alive || !isVisible()) {
        if (endLongOperation) endLongOperation();
        return;
    }
    std::unique_ptr<PictureRecord> picture = job.TakePicture();
    const int32_t result = job.Result();
    if (endLongOperation) endLongOperation();
    // Success needs an accepted dialog, a zero result and a picture; the frame then takes the
    // picture along with the new turn count.
    if (ok && result == 0 && picture) {
        frame_->SwapPicture(std::move(picture), turns);
        return;
    }
    // A missing library is reported as 4 and a failing one as 3, before the general failure box;
    // the viewer then closes.
    if ((result == kViewerNoLibrary || result == kViewerLibraryFails) && services.libraryResult)
        services.libraryResult(result == kViewerNoLibrary ? 4 : 3);
    if (services.errorBox) services.errorBox(kMsgRotateFailed);
    if (frame_->isVisible()) frame_->close();
}
