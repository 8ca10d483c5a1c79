// The browser view's layout: the display modes, the size buttons, where each
// part sits, the painted panels and the pane's scrolling.
#include "viewer/browser/view/ViewerView.h"

#include <QLabel>
#include <QPainter>
#include <QResizeEvent>
#include <QScrollBar>
#include <QStyle>
#include <QTreeWidget>
#include <QWheelEvent>

#include "viewer/browser/view/InfoEdit.h"
#include "viewer/browser/view/ThumbPaneWnd.h"
#include "viewer/art/ProgramArt.h"
#include "viewer/shell/common/LanguageContext.h"
#include "viewer/shell/common/ViewTables.h"
#include "viewer/shell/ui/BmpBtnViewer.h"

namespace {

// The picture-size face draws its caption itself, laid out for the English
// words: a longer caption (German) widens the button instead of being cut.
void FitPictureSizeButton(QWidget* button, const ViewRect& r) {
    button->setGeometry(r.x, r.y, std::max<int32_t>(r.width, button->sizeHint().width()), r.height);
}

}  // namespace

// ---------------------------------------------------------------- the destination checks

void CViewerView::PlaceCheckButtons() {
    // Each caption as wide as its text in the language in use, the next check after it.
    int32_t x = ControlRect(kIdCheckLocal, mode_.Current(), width(), height(), 0).x;
    // The first check starts at its own layout x; the second ignores its layout x and follows the
    // first caption. For example, if x is 100, the check is 13 wide and the caption is 40 wide,
    // the caption gets 42, and the next check starts at 100 + 13 + 2 + 42 + 8 = 165.
    for (int32_t id : {kIdCheckLocal, kIdCheckWeb}) {
        const ViewRect r = ControlRect(id, mode_.Current(), width(), height(), 0);
        checks_[id]->setGeometry(x, r.y, r.width, r.height);
        QLabel* label = captions_[id];
        const int32_t textWidth = label->fontMetrics().horizontalAdvance(label->text()) + 2;
        const int32_t textHeight = label->fontMetrics().height();
        // The caption is centred on the check. A caption taller than the check gets a negative
        // offset: with a height of 13 and a text height of 15, it sits 1 pixel higher.
        label->setGeometry(x + r.width + 2, r.y + (r.height - textHeight) / 2, textWidth, textHeight);
        x += r.width + 2 + textWidth + 8;
    }
}

// ---------------------------------------------------------------- modes, sizes, layout

void CViewerView::ApplyNextDisplayMode() { ApplyDisplayMode(mode_.Apply()); }

// Focus moves to the tree when it is shown, otherwise to the pane. This must happen before
// UpdateDisplayModeButton, because that method picks the button state from which part has focus.
void CViewerView::ApplyDisplayMode(int32_t mode) {
    settings_.viewInfo = mode;
    tree_->setVisible(DisplayMode::TreeShown(mode));
    info_->setVisible(DisplayMode::InfoShown(mode));
    if (DisplayMode::TreeShown(mode))
        tree_->setFocus();
    else
        pane_->setFocus();
    UpdateDisplayModeButton();
    Layout();
    update();
}

// Nothing happens if no display-mode button exists. The bitmaps are reloaded only when the mode or
// the focus state differs from what the button already shows.
void CViewerView::UpdateDisplayModeButton() {
    auto found = hoverButtons_.find(kIdDisplayMode);
    if (found == hoverButtons_.end()) return;
    const int32_t mode = mode_.Current();
    const int32_t state = DisplayMode::ButtonState(mode, tree_->hasFocus(), info_->hasFocus());
    BmpBtnViewer* button = found->second;
    if (button->Set() == mode && button->State() == state) return;
    button->LoadBitmapSet(mode, state);
}

// The picture-size set depends on the language, using the fallback index while no language is
// bound. The button is then refitted, because the new face can change the width it needs.
void CViewerView::UpdateSizeButtons() {
    hoverButtons_[kIdThumbSize]->LoadBitmapSet(ThumbSizeToSizeIndex(model_->ThumbSize()), 0);
    const int languageIndex = TheLanguage().IsBound() ? TheLanguage().LanguageIndex() : kFallbackLanguageIndex;
    hoverButtons_[kIdPictureSize]->LoadBitmapSet(
        ImageSizeButtonSet(static_cast<int>(settings_.imageSize), languageIndex), 0);
    FitPictureSizeButton(hoverButtons_[kIdPictureSize], ControlRect(kIdPictureSize, mode_.Current(), width(), height(), 0));
}

// The hover buttons are checked in map order, and the first lit one decides the help.
int32_t CViewerView::HelpControlId() const {
    // While a button is lit the help is the button's; otherwise the focused part's.
    for (const auto& [id, button] : hoverButtons_)
        if (button->IsHot()) return HelpIdForButtonSet(button->Set());
    if (tree_->hasFocus()) return kIdTree;
    if (info_->hasFocus()) return kIdInfo;
    return kIdPane;
}

void CViewerView::SetHintWindow(plat::WindowHandle frame) {
    hintFrame_ = frame;
    for (auto& [id, button] : hoverButtons_) button->SetFrame(frame);
}

// Setting the size already in use does nothing. Otherwise the size is stored in both the settings
// and the model before the run restarts.
void CViewerView::SetThumbSize(int32_t size) {
    if (size == model_->ThumbSize()) return;
    settings_.thumbSize = size;
    model_->SetThumbSize(size);
    UpdateSizeButtons();
    model_->RestartThumbnailRun();
}

void CViewerView::ShowBusyFrame() {
    // The busy counter's current frame picks the program bitmap that is shown.
    busyLabel_->setPixmap(QPixmap::fromImage(ProgramPicture(static_cast<uint32_t>(CountToBitmapId(busy_.Frame())))));
}

void CViewerView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    BrowserArtLayout art;
    art.width = width();
    art.height = height();
    // The left panel is painted when either the tree or the info box is visible. It is drawn
    // focused when either of them holds focus.
    art.leftPanel = tree_->isVisible() || info_->isVisible();
    art.leftPanelFocused = tree_->hasFocus() || info_->hasFocus();
    // The thumbnail frame surrounds the pane and its scroll bar together.
    art.thumbArea = pane_->geometry().united(scrollBar_->geometry());
    art.thumbAreaFocused = pane_->hasFocus();
    PaintBrowserArt(painter, art);
}

void CViewerView::Layout() {
    // The scroll-bar extent is passed to ControlRect for every part placed here.
    const int32_t v = style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    const int32_t mode = mode_.Current();
    auto place = [&](QWidget* w, int32_t id) {
        const ViewRect r = ControlRect(id, mode, width(), height(), v);
        w->setGeometry(r.x, r.y, r.width, r.height);
    };
    place(tree_, kIdTree);
    place(info_, kIdInfo);
    place(pane_, kIdPane);
    place(scrollBar_, kIdScrollBar);
    place(busyLabel_, kIdBusy);
    for (auto& [id, button] : controls_) place(button, id);
    // The picture-size button is refitted after the generic placement, so that its widened width
    // is not lost.
    if (auto size = hoverButtons_.find(kIdPictureSize); size != hoverButtons_.end())
        FitPictureSizeButton(size->second, ControlRect(kIdPictureSize, mode, width(), height(), v));
    PlaceCheckButtons();
    // The model reflows before RefitScroll, because RefitScroll reads the cell tops that the
    // reflow produces.
    model_->Reflow();
    RefitScroll();
    pane_->update();
}

void CViewerView::RefitScroll() {
    int32_t lastTop = -1;
    {
        // The lowest placed top is gathered under the item lock. The lock is released before the
        // scroll state and the scroll bar are touched.
        std::lock_guard<std::recursive_mutex> lock(model_->ItemLock());
        const BrowserItems& items = model_->Items();
        for (size_t i = 0; i < items.size(); ++i)
            if (items.cell(i).placed) lastTop = std::max(lastTop, items.cell(i).top);
    }
    if (lastTop < 0) return;   // nothing placed: the range is the reset one
    scroll_.Refit(lastTop, model_->ThumbSize(), pane_->height());
    ShowScroll();
}

void CViewerView::resizeEvent(QResizeEvent* event) {
    // The base handler runs first, so width() and height() already hold the new size when Layout
    // runs.
    QWidget::resizeEvent(event);
    Layout();
}

void CViewerView::wheelEvent(QWheelEvent* event) {
    scroll_.Wheel(event->angleDelta().y());
    ShowScroll();
}

void CViewerView::ShowScroll() {
    // The pane is drawn 15 pixels further than the scroll position.
    pane_->SetScrollOffset(15 + scroll_.Position());
    scrollBar_->setEnabled(scroll_.Enabled());
    // The bar's range stops one page short of the maximum, and never goes below 0. For example, a
    // maximum of 1200 with a page of 400 gives a range of 0 to 800.
    scrollBar_->setRange(0, std::max(0, scroll_.Maximum() - scroll_.Page()));
    scrollBar_->setPageStep(scroll_.Page());
    scrollBar_->setSingleStep(10);
    scrollBar_->setValue(scroll_.Position());
}
