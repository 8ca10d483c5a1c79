/*
 * A Qt widget that draws the browser model's items through PaintThumbCell and turns mouse presses,
 * drags and keys into PaneSelection calls. Client points become content points by adding offsetY_,
 * which the owner sets through SetScrollOffset. Input handlers lock the model's item mutex around
 * selection work, and SelectionDone then repaints the changed items, recounts and notifies the
 * view. Press, move and release share pressed_, band_, pressedOnSelected_ and the two band
 * rectangles. A timer keeps growing the band while the mouse is beyond the pane's top or bottom.
 */
#include "viewer/browser/view/ThumbPaneWnd.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>

#include "platform/gdi/Surface.h"

namespace {

// The background paintEvent fills under the thumbnails: kFocused while focused_ is set, kUnfocused
// otherwise.
const QColor kUnfocused(227, 230, 240);
const QColor kFocused(233, 227, 240);

}  // namespace

// model is kept as a reference member, so it must outlive the pane.
CThumbPaneWnd::CThumbPaneWnd(BrowserViewModel& model, BitmapSource bitmaps, PaneActions actions, QWidget* parent)
    : QWidget(parent),
      model_(model),
      bitmaps_(std::move(bitmaps)),
      actions_(std::move(actions)),
      selection_(model.Items(), model.ThumbSize()) {
    // Strong focus lets clicks and Tab give the pane the focus that keyPressEvent and the focused
    // look depend on.
    setFocusPolicy(Qt::StrongFocus);
    // Without tracking, mouseMoveEvent only arrives while a button is held, which matches its
    // early return.
    setMouseTracking(false);
    // While the rubber band is held above or below the pane, the pane keeps
    // scrolling and the band keeps growing without the mouse moving.
    autoScroll_ = new QTimer(this);
    // With autoStep_ at 30, a tick every 100 ms moves the band about 300 pixels a second.
    autoScroll_->setInterval(100);
    connect(autoScroll_, &QTimer::timeout, this, [this] { AutoScrollStep(); });
}

int32_t CThumbPaneWnd::ContentBottom() const {
    std::lock_guard<std::recursive_mutex> lock(model_.ItemLock());
    const int32_t count = static_cast<int32_t>(model_.Items().size());
    // An empty pane reports 15, the top of where the first item's rectangle would be.
    if (count == 0) return 15;
    // For example, with width 600 and S = 64 the grid has 7 columns, so item 9 is row 2, column 3,
    // with top 130 and rectangle bottom 224.
    const GridCell last = CellForIndex(count - 1, width(), model_.ThumbSize());
    return std::max<int32_t>(15, ItemRect(last.left, last.top, model_.ThumbSize()).bottom);
}

void CThumbPaneWnd::AutoScrollStep() {
    // The timer can outlive the drag, for example after a release, so it stops itself on the first
    // tick with no band.
    if (!pressed_ || !band_) {
        autoScroll_->stop();
        return;
    }
    // The band's moving edge stays between 15 and the last item's bottom. For example, a bottom of
    // 200 with a step of 30 and a content bottom of 224 becomes 224.
    const int32_t bottom = std::clamp(bandRect_.bottom + autoStep_, 15, std::max<int32_t>(15, ContentBottom()));
    // At the limit nothing scrolls or repaints, but the timer keeps ticking until the mouse comes
    // back or the button is released.
    if (bottom == bandRect_.bottom) return;
    previousBand_ = bandRect_;
    bandRect_.bottom = bottom;
    // offsetY_ is not changed here; it changes only when SetScrollOffset or ResetPane is called.
    if (actions_.scrollBy) actions_.scrollBy(autoStep_);
    update();
}

void CThumbPaneWnd::ResetPane(bool clearAnchor) {
    // 15 is the first item's rectangle top (cell top 30 minus 15), so that rectangle meets the
    // pane's top edge.
    offsetY_ = 15;
    if (clearAnchor) selection_.ClearAnchor();
    update();
}

void CThumbPaneWnd::SetScrollOffset(int32_t offset) {
    offsetY_ = offset;
    update();
}

void CThumbPaneWnd::SetFocusedLook(bool focused) {
    focused_ = focused;
    update();
}

void CThumbPaneWnd::RepaintItem(size_t index) {
    std::lock_guard<std::recursive_mutex> lock(model_.ItemLock());
    // Indexes past the end are ignored.
    if (index >= model_.Items().size()) return;
    const ItemCell& c = model_.Items().cell(index);
    const GridRect r = ItemRect(c.left, c.top, model_.ThumbSize());
    // The content rectangle is moved into client coordinates, so only that item's area is
    // invalidated.
    update(QRect(r.left, r.top - offsetY_, r.right - r.left, r.bottom - r.top));
}

void CThumbPaneWnd::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // The background is filled before the lock is taken, so an empty item list still shows the
    // focus colour.
    painter.fillRect(rect(), focused_ ? kFocused : kUnfocused);
    ThumbPaneView view;
    view.thumbSize = model_.ThumbSize();
    view.paneActive = focused_;
    view.scrollY = offsetY_;
    view.clientWidth = width();
    view.clientHeight = height();
    std::lock_guard<std::recursive_mutex> lock(model_.ItemLock());
    const BrowserItems& items = model_.Items();
    // Returning here also skips the band, but mousePressEvent never starts a press on an empty
    // list anyway.
    if (items.empty()) return;
    for (size_t i = 0; i < items.size(); ++i) {
        const ItemCell& c = items.cell(i);
        ThumbPaneItem item;
        item.record = items.item(i).record.get();
        item.name = items.item(i).fileName;
        item.path = items.item(i).fileName;   // the name gives the type's icon
        item.cellX = c.left;
        item.cellY = c.top;
        item.pictureX = c.pictureX;
        item.pictureY = c.pictureY;
        item.selected = items.item(i).selected;
        item.loaded = c.placed;
        item.fileExists = true;
        view.items.push_back(std::move(item));
    }
    // The band is painted after the thumbnails so it lies on top of them.
    plat::gdi::Surface surface(&painter, plat::gdi::PageMetrics{width(), height()});
    PaintThumbCell(surface, view, bitmaps_);
    if (pressed_ && band_) PaintBand(painter);
}

void CThumbPaneWnd::PaintBand(QPainter& painter) const {
    const QRect band = BandOnScreen();
    // A plain click gives a zero-size band, which draws nothing. A band that is flat in only one
    // direction is still drawn.
    if (band.width() < 1 && band.height() < 1) return;
    painter.save();
    painter.setBrush(QColor(47, 111, 224, 48));
    painter.setPen(QPen(QColor(47, 111, 224), 1, Qt::DotLine));
    // Shrinking by one pixel keeps the 1-pixel outline, which QPainter draws to the right of and
    // below the edges, inside the band.
    painter.drawRect(band.adjusted(0, 0, -1, -1));
    painter.restore();
}

QRect CThumbPaneWnd::BandOnScreen() const {
    // Normalising gives a band dragged up or left a positive size before it is moved to client
    // coordinates.
    const QRect content = QRect(QPoint(bandRect_.left, bandRect_.top), QPoint(bandRect_.right, bandRect_.bottom)).normalized();
    return content.translated(0, -offsetY_);
}

void CThumbPaneWnd::SelectionDone() {
    // The changed list is taken and cleared before repainting, so the next gesture starts from an
    // empty list.
    std::vector<size_t> changed = selection_.Changed();
    selection_.ClearChanged();
    for (size_t i : changed) RepaintItem(i);
    model_.RecountSelection(true);
    if (actions_.selectionChanged) actions_.selectionChanged();
}

void CThumbPaneWnd::mousePressEvent(QMouseEvent* event) {
    // Only a left press counts, only while the model's run is active, and only when there are
    // items.
    if (event->button() != Qt::LeftButton || !model_.RunActive() || model_.Items().empty()) return;
    setFocus(Qt::MouseFocusReason);
    // The thumbnail size is refreshed first so that HitTest uses the grid as it is now drawn.
    selection_.SetThumbSize(model_.ThumbSize());
    pressed_ = true;
    pressPoint_ = ContentPoint(event->position().toPoint());
    // The band starts as a zero-size rectangle at the press point, with the press point as its
    // fixed corner.
    bandRect_ = previousBand_ = GridRect{pressPoint_.x(), pressPoint_.y(), pressPoint_.x(), pressPoint_.y()};
    std::lock_guard<std::recursive_mutex> lock(model_.ItemLock());
    pressedItem_ = selection_.HitTest(pressPoint_.x(), pressPoint_.y());
    // A miss (negative index) starts a rubber band. A hit applies Shift and Ctrl at once, and
    // Press tells whether a later move should drag out.
    band_ = pressedItem_ < 0;
    pressedOnSelected_ = false;
    if (band_) return;
    const Qt::KeyboardModifiers mods = event->modifiers();
    pressedOnSelected_ = selection_.Press(pressedItem_, mods & Qt::ShiftModifier, mods & Qt::ControlModifier);
    std::vector<size_t> changed = selection_.Changed();
    selection_.ClearChanged();
    for (size_t i : changed) RepaintItem(i);
}

void CThumbPaneWnd::mouseMoveEvent(QMouseEvent* event) {
    if (!pressed_ || !(event->buttons() & Qt::LeftButton)) return;
    const QPoint p = ContentPoint(event->position().toPoint());
    if (band_) {
        previousBand_ = bandRect_;
        // y stays between 15 and the content bottom of the visible area. For example, offset 15
        // and height 400 give 15 to 415, and the timer extends the band beyond that.
        const int32_t y = std::clamp(p.y(), 15, std::max<int32_t>(15, offsetY_ + height()));
        bandRect_ = GridRect{pressPoint_.x(), pressPoint_.y(), std::clamp(p.x(), 0, width()), y};
        // Above or below the pane the band's edge moves on by itself, 30 pixels a tick.
        autoStep_ = event->position().y() < 0 ? -30 : event->position().y() > height() ? 30 : 0;
        if (autoStep_ == 0)
            autoScroll_->stop();
        else if (!autoScroll_->isActive())
            autoScroll_->start();
        update();
        return;
    }
    // Any movement after pressing on an already selected item, even by one pixel, ends the press,
    // so the release that follows does nothing more.
    if (pressedOnSelected_ && p != pressPoint_) {
        pressed_ = false;
        pressedOnSelected_ = false;
        // A drag starts only when the model is idle; otherwise the press is settled as a plain
        // selection.
        if (model_.Idle() && actions_.dragOut)
            actions_.dragOut();
        else
            SelectionDone();
    }
}

void CThumbPaneWnd::mouseReleaseEvent(QMouseEvent* event) {
    // The right button is handled whether or not a left press is going on.
    if (event->button() == Qt::RightButton) {
        RightButtonUp(event->position().toPoint(), event->modifiers() & Qt::ControlModifier,
                      event->globalPosition().toPoint());
        return;
    }
    if (event->button() != Qt::LeftButton || !pressed_) return;
    pressed_ = false;
    if (!model_.RunActive()) return;
    {
        std::lock_guard<std::recursive_mutex> lock(model_.ItemLock());
        const Qt::KeyboardModifiers mods = event->modifiers();
        // A band release passes the band and its previous step with the modifiers. A press on a
        // selected item that never moved goes to ReleaseOnSelected.
        if (band_)
            selection_.ReleaseBand(bandRect_, previousBand_, mods & Qt::ShiftModifier, mods & Qt::ControlModifier);
        else if (pressedOnSelected_)
            selection_.ReleaseOnSelected(pressedItem_);
    }
    // The gesture state is cleared outside the lock, and update() erases the band.
    band_ = false;
    autoScroll_->stop();
    pressedOnSelected_ = false;
    update();
    SelectionDone();
}

void CThumbPaneWnd::mouseDoubleClickEvent(QMouseEvent* event) {
    const QPoint p = ContentPoint(event->position().toPoint());
    std::lock_guard<std::recursive_mutex> lock(model_.ItemLock());
    // Only a double click on an item opens the viewer; empty space does nothing.
    if (selection_.HitTest(p.x(), p.y()) >= 0 && actions_.openViewer) actions_.openViewer();
}

void CThumbPaneWnd::RightButtonUp(QPoint at, bool ctrl, QPoint global) {
    if (!model_.RunActive()) return;
    setFocus(Qt::MouseFocusReason);
    {
        std::lock_guard<std::recursive_mutex> lock(model_.ItemLock());
        selection_.SetThumbSize(model_.ThumbSize());
        const QPoint p = ContentPoint(at);
        // A miss gives RightClick a negative index. The context menu then opens at global, whether
        // or not an item was hit.
        selection_.RightClick(selection_.HitTest(p.x(), p.y()), ctrl);
    }
    SelectionDone();
    if (actions_.contextMenu) actions_.contextMenu(global);
}

int32_t CThumbPaneWnd::SelectByMark(bool transferMark, bool on) {
    int32_t n = 0;
    {
        std::lock_guard<std::recursive_mutex> lock(model_.ItemLock());
        n = selection_.SelectWhere([transferMark, on](const PictureRecord& r) {
            // transferMark picks the field and on picks whether it must be non-zero. For example,
            // (false, true) selects the pictures whose protect is non-zero.
            return ((transferMark ? r.transferMarked : r.protect) != 0) == on;
        });
    }
    SelectionDone();
    return n;
}

void CThumbPaneWnd::SelectAll() {
    {
        std::lock_guard<std::recursive_mutex> lock(model_.ItemLock());
        selection_.SelectAll();
    }
    SelectionDone();
}

void CThumbPaneWnd::KeepCurrentVisible() {
    const int32_t current = selection_.Current();
    // With no current item, or one past the end, nothing scrolls.
    if (current < 0 || static_cast<size_t>(current) >= model_.Items().size()) return;
    const int32_t top = model_.Items().cell(static_cast<size_t>(current)).top;
    // For example, with offset 15, height 400 and S = 64, a top of 430 gives a bottom of 526 and a
    // scroll of 111. A top above the offset scrolls to 15 above it.
    const int32_t bottom = top + model_.ThumbSize() + 32;
    int32_t delta = 0;
    if (top < offsetY_)
        delta = (top - 15) - offsetY_;
    else if (bottom > offsetY_ + height())
        delta = bottom - (offsetY_ + height());
    if (delta != 0 && actions_.scrollBy) actions_.scrollBy(delta);
}

void CThumbPaneWnd::keyPressEvent(QKeyEvent* event) {
    const bool shift = event->modifiers() & Qt::ShiftModifier;
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Enter and Delete act only while the model is idle.
        if (model_.Idle() && actions_.openViewer) actions_.openViewer();
        return;
    case Qt::Key_Delete:
        if (model_.Idle() && actions_.deleteSelected) actions_.deleteSelected();
        return;
    case Qt::Key_A:
        if (event->modifiers() & Qt::ControlModifier) SelectAll();
        return;
    case Qt::Key_BracketRight:
    case Qt::Key_BracketLeft:
        if (actions_.rotate) actions_.rotate(event->key() == Qt::Key_BracketRight ? 1 : 3);
        return;
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
        // A page is the pane's height.
        if (actions_.scrollBy) actions_.scrollBy(event->key() == Qt::Key_PageUp ? -height() : height());
        return;
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Up:
    case Qt::Key_Down: {
        // Arrow keys are ignored while a rubber band is held.
        if (band_) return;
        static const std::pair<int, PaneSelection::Arrow> arrows[] = {
            {Qt::Key_Left, PaneSelection::Arrow::Left}, {Qt::Key_Right, PaneSelection::Arrow::Right},
            {Qt::Key_Up, PaneSelection::Arrow::Up}, {Qt::Key_Down, PaneSelection::Arrow::Down}};
        {
            std::lock_guard<std::recursive_mutex> lock(model_.ItemLock());
            selection_.SetThumbSize(model_.ThumbSize());
            for (const auto& [key, arrow] : arrows)
                if (key == event->key()) selection_.MoveCurrent(arrow, shift);
            // This runs under the lock, which also covers its reads of the items.
            KeepCurrentVisible();
        }
        SelectionDone();
        return;
    }
    default:
        // Other keys go to QWidget, which passes them to the parent.
        QWidget::keyPressEvent(event);
    }
}

void CThumbPaneWnd::focusInEvent(QFocusEvent* event) {
    // Gaining and losing focus only switch the background colour and repaint.
    SetFocusedLook(true);
    QWidget::focusInEvent(event);
}

void CThumbPaneWnd::focusOutEvent(QFocusEvent* event) {
    SetFocusedLook(false);
    QWidget::focusOutEvent(event);
}
