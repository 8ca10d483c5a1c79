/*
 * Paints the form view's picture and turns mouse input on it into panning, zooming and the pane's
 * context menu. The widget itself keeps only its scroll origin, the two zoom modes and the drag
 * anchor. Picture, zoom, layout and button states are read from the owning form on each event
 * through Input(). Panning is handed to the form as thumb-track scroll requests instead of moving
 * the origin here. Menu commands go to the form or to its frame.
 */
#include "viewer/browser/picture_viewer/BltInImageWnd.h"

#include "platform/gdi/Surface.h"
#include "viewer/browser/PictureDrawing.h"
#include "viewer/browser/picture_viewer/BltInFormView.h"
#include "viewer/browser/picture_viewer/BltInFrameWnd.h"
#include "viewer/shell/ui/UiText.h"
#include "viewer/sources/PictureRecords.h"

#include <QContextMenuEvent>
#include <QCursor>
#include <QGuiApplication>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>

namespace {

// Command ids of the context menu; each id is also the language text id of its menu entry.
enum PaneCommand : int32_t {
    kCmdClose = 32832,
    kCmdRotateRight = 32834,
    kCmdRotateLeft = 32835,
    kCmdZoomIn = 32836,
    kCmdZoomOut = 32837,
    kCmdPrint = 32838,
};

// A magnifier with a plus or a minus in its glass: the user sees before the
// click which way it zooms. The hot spot is the glass's centre.
QCursor ZoomCursor(bool in) {
    // A transparent pixmap, so only the drawn magnifier shows. The glass spans 2.5 to 20.5, so its
    // centre (11.5, 11.5) matches the hot spot (11, 11) given at the end.
    QPixmap art(32, 32);
    art.fill(Qt::transparent);
    {
        // The painter lives in its own block, so painting has ended before the pixmap is turned
        // into a cursor.
        QPainter p(&art);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF glass(2.5, 2.5, 18, 18);
        p.setBrush(Qt::white);
        p.setPen(QPen(Qt::black, 2));
        p.drawEllipse(glass);
        // The handle is a thicker round-capped stroke. It starts near the rim at 45 degrees, where
        // 11.5 + 9 × 0.707 is about 18.
        p.setPen(QPen(Qt::black, 4, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(18, 18), QPointF(28, 28));
        p.setPen(QPen(Qt::black, 2));
        // The horizontal bar is drawn for both cursors; the vertical bar turns it into a plus only
        // for zoom in.
        p.drawLine(QPointF(7, 11.5), QPointF(16, 11.5));
        if (in) p.drawLine(QPointF(11.5, 7), QPointF(11.5, 16));
    }
    return QCursor(art, 11, 11);
}

QCursor CursorOf(PaneCursor c) {
    switch (c) {
        case PaneCursor::OpenHand: return QCursor(Qt::OpenHandCursor);
        case PaneCursor::ClosedHand: return QCursor(Qt::ClosedHandCursor);
        case PaneCursor::NoZoom: return QCursor(Qt::ForbiddenCursor);
        case PaneCursor::ZoomIn: {
            // Each magnifier is built once, on first use, and then reused.
            static const QCursor zoomIn = ZoomCursor(true);
            return zoomIn;
        }
        case PaneCursor::ZoomOut: {
            static const QCursor zoomOut = ZoomCursor(false);
            return zoomOut;
        }
        // Arrow falls through to the shared default, so any value not listed also gets the arrow.
        case PaneCursor::Arrow: break;
    }
    return QCursor(Qt::ArrowCursor);
}

}  // namespace

// Mouse tracking makes mouseMoveEvent fire with no button held, so the cursor follows modifier and
// zoom state. The opaque attribute tells Qt that paintEvent covers every pixel itself.
CBltInImageWnd::CBltInImageWnd(CBltInFormView* form) : QWidget(form), form_(form) {
    setObjectName("picture");
    setMouseTracking(true);
    setAttribute(Qt::WA_OpaquePaintEvent);
}

// Jumps to a new origin and repaints the whole widget, unlike ScrollTo, which moves the pixels
// already shown.
void CBltInImageWnd::SetOrigin(int32_t x, int32_t y) {
    originX_ = x;
    originY_ = y;
    update();
}

// Shifts the shown pixels by the origin change, and Qt repaints only the uncovered strip. Example:
// origin x 100 to 130 gives dx = -30, so the content moves 30 pixels left. An unchanged origin
// scrolls nothing.
void CBltInImageWnd::ScrollTo(int32_t x, int32_t y) {
    const int32_t dx = originX_ - x;
    const int32_t dy = originY_ - y;
    originX_ = x;
    originY_ = y;
    if (dx || dy) scroll(dx, dy);
}

void CBltInImageWnd::SetZoomModes(bool zoomIn, bool zoomOut) {
    zoomInMode_ = zoomIn;
    zoomOutMode_ = zoomOut;
}

void CBltInImageWnd::ApplyCursor(PaneCursor cursor) { setCursor(CursorOf(cursor)); }

// A snapshot of modifier keys and the form's zoom and scroll state, used by SetCursorFor and the
// mouse handlers.
PaneInput CBltInImageWnd::Input(Qt::KeyboardModifiers modifiers) const {
    PaneInput in;
    in.control = modifiers & Qt::ControlModifier;
    in.alt = modifiers & Qt::AltModifier;
    in.zoomInAllowed = form_->ZoomFlags().zoomInAllowed;
    in.zoomOutAllowed = form_->ZoomFlags().zoomOutAllowed;
    in.zoomInButtonEnabled = form_->ZoomInButtonEnabled();
    in.zoomOutButtonEnabled = form_->ZoomOutButtonEnabled();
    in.scrollable = form_->ScrollBarEnabled();
    return in;
}

void CBltInImageWnd::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    // The damaged area is cleared first because the widget is marked opaque. When there is no
    // picture, or the form's painting flag is off, the cleared area stays blank.
    painter.fillRect(event->rect(), palette().window());
    const PictureRecord* record = form_->Picture();
    if (!record || !form_->PaintingAllowed().load()) return;
    plat::gdi::PageMetrics metrics;
    metrics.width = width();
    metrics.height = height();
    plat::gdi::Surface surface(&painter, metrics);
    const QRect r = event->rect();
    // The damaged rect is moved into picture coordinates by adding the origin. QRect's right() and
    // bottom() are inclusive, hence the +1. Example: (0,0)-(99,49) at origin (200,30) gives
    // 200,30,300,80.
    const DrawRect clip{r.left() + originX_, r.top() + originY_, r.right() + 1 + originX_, r.bottom() + 1 + originY_};
    // The zoom is a percentage, so 150 becomes a scale of 1.5.
    DrawPictureTiles(surface, *record, form_->PaintingAllowed(), clip, form_->Zoom() / 100.0, originX_, originY_);
}

void CBltInImageWnd::enterEvent(QEnterEvent* event) {
    QWidget::enterEvent(event);
    form_->UnhighlightButtons();
    // No mouse event carries modifiers on entry, so the live keyboard state is queried instead.
    ApplyCursor(SetCursorFor(Input(QGuiApplication::queryKeyboardModifiers())));
}

void CBltInImageWnd::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    const PaneInput in = Input(event->modifiers());
    // A plain left press on a scrollable picture starts a pan. The anchor is the picture point
    // under the pointer (origin plus position). With Control or Alt held, or nothing to scroll,
    // only the cursor changes, and zooming waits for the release.
    if (!in.control && !in.alt && in.scrollable) {
        dragging_ = true;
        ApplyCursor(PaneCursor::ClosedHand);
        anchorX_ = originX_ + int32_t(event->position().x());
        anchorY_ = originY_ + int32_t(event->position().y());
        return;
    }
    ApplyCursor(SetCursorFor(in));
}

void CBltInImageWnd::mouseMoveEvent(QMouseEvent* event) {
    const PaneInput in = Input(event->modifiers());
    if (dragging_ && (event->buttons() & Qt::LeftButton) && in.scrollable && !in.control && !in.alt) {
        ApplyCursor(PaneCursor::ClosedHand);
        // The new origin keeps the anchored picture point under the pointer. Example: anchor 250
        // (origin 200 + pointer 50) with the pointer now at 20 gives x = 230. The result is
        // clamped to 0..barMaximum, with a negative maximum taken as 0. An axis without an enabled
        // bar keeps its origin.
        const int32_t x = anchorX_ - int32_t(event->position().x());
        const int32_t y = anchorY_ - int32_t(event->position().y());
        const ViewerLayout& l = form_->Layout();
        const int32_t nx = l.horizontal.enabled ? std::clamp(x, 0, std::max(0, l.horizontal.barMaximum)) : originX_;
        const int32_t ny = l.vertical.enabled ? std::clamp(y, 0, std::max(0, l.vertical.barMaximum)) : originY_;
        // The first argument picks the axis (false horizontal, true vertical). Routing through the
        // form keeps its scroll bars in step with the origin.
        form_->Scroll(false, ScrollRequest::ThumbTrack, nx);
        form_->Scroll(true, ScrollRequest::ThumbTrack, ny);
        return;
    }
    // While a drag's conditions no longer hold, the closed hand stays and nothing moves until the
    // release.
    if (!dragging_) ApplyCursor(SetCursorFor(in));
}

void CBltInImageWnd::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QWidget::mouseReleaseEvent(event);
    dragging_ = false;
    const PaneInput in = Input(event->modifiers());
    ApplyCursor(SetCursorFor(in));
    // Zoom out is tried first, and zoom in only when zoom out does not apply. Neither runs at its
    // kZoomMin or kZoomMax limit.
    if (zoomOutMode_ && in.zoomOutAllowed && form_->Zoom() != kZoomMin) form_->ZoomOut();
    else if (zoomInMode_ && in.zoomInAllowed && form_->Zoom() != kZoomMax) form_->ZoomIn();
}

void CBltInImageWnd::contextMenuEvent(QContextMenuEvent* event) {
    // Right-clicks with Control or Alt held get no menu.
    if (event->modifiers() & (Qt::ControlModifier | Qt::AltModifier)) return;
    ShowContextMenu(event->globalPos());
}

void CBltInImageWnd::ShowContextMenu(const QPoint& at) {
    QMenu menu(this);
    auto add = [&](int32_t id, uint32_t textId) {
        QAction* a = menu.addAction(LangQText(textId));
        a->setData(id);
        return a;
    };
    // Menu texts are the language texts of the command ids.
    add(kCmdClose, kCmdClose);
    menu.addSeparator();
    QAction* right = add(kCmdRotateRight, kCmdRotateRight);
    QAction* left = add(kCmdRotateLeft, kCmdRotateLeft);
    menu.addSeparator();
    QAction* in = add(kCmdZoomIn, kCmdZoomIn);
    QAction* out = add(kCmdZoomOut, kCmdZoomOut);
    menu.addSeparator();
    QAction* print = add(kCmdPrint, kCmdPrint);
    // At most one zoom entry is disabled, and zoom out is checked first.
    if (!form_->ZoomFlags().zoomOutAllowed) out->setEnabled(false);
    else if (!form_->ZoomFlags().zoomInAllowed) in->setEnabled(false);
    // Both rotations and print share the form's rotate flag.
    const bool rotate = form_->RotateEnabled();
    right->setEnabled(rotate);
    left->setEnabled(rotate);
    print->setEnabled(rotate);
    // exec runs a nested event loop until an entry is chosen or the menu is dismissed; the window
    // is then activated again.
    QAction* chosen = menu.exec(at);
    activateWindow();
    if (!chosen) return;
    CBltInFrameWnd* frame = form_->Frame();
    switch (chosen->data().toInt()) {
        // Close and rotation are queued, so they run after this call has returned. Closing can
        // delete the frame and this widget with it. Zoom and print run at once.
        case kCmdClose: QMetaObject::invokeMethod(frame, "close", Qt::QueuedConnection); break;
        case kCmdRotateRight: QMetaObject::invokeMethod(form_, [f = form_] { f->Rotate(true); }, Qt::QueuedConnection); break;
        case kCmdRotateLeft: QMetaObject::invokeMethod(form_, [f = form_] { f->Rotate(false); }, Qt::QueuedConnection); break;
        case kCmdZoomIn: form_->ZoomIn(); break;
        case kCmdZoomOut: form_->ZoomOut(); break;
        case kCmdPrint: frame->PrintPicture(); break;
        default: break;
    }
}
