/*
 * Shows one picture in a top-level window. The window owns the PictureRecord, sizes itself from
 * the picture and the screen, and hosts the form view with four status panes: hint, size, zoom and
 * turn. It registers under its title with the browser's frame list and leaves that list on close
 * or destruction. Other code drives it with messages that OnMessage handles: a hint, close, bring
 * to front, allow turning, and show a picture at a turn count. A new picture replaces the old one
 * through SwapPicture, which stops painting during the exchange.
 */
#include "viewer/browser/picture_viewer/BltInFrameWnd.h"

#include "viewer/art/ProgramArt.h"
#include "viewer/shell/ui/BrowserStatusBar.h"

#include "viewer/browser/ImageBuffer.h"
#include "viewer/browser/JobAccess.h"
#include "viewer/browser/picture_viewer/BltInFormView.h"
#include "viewer/browser/picture_viewer/ViewerFrameList.h"
#include "viewer/browser/picture_viewer/ViewerJobs.h"
#include "viewer/shell/ui/UiText.h"
#include "platform/msg/Messages.h"
#include "viewer/shell/common/ViewerMessages.h"
#include "viewer/sources/JqIfMngResult.h"
#include "viewer/sources/PictureRecords.h"

#include <QCloseEvent>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QIcon>
#include <QLabel>
#include <QScreen>
#include <QStatusBar>
#include <QStyle>

namespace {

enum : uint32_t {
    kTextReady = 62417,
    kTextSizeBefore = 62574,
    kTextSizeBetween = 62575,
    kTextZoomBefore = 62576,
    kTextZoomAfter = 62577,
    kTextTurnBefore = 62578,
    kTextTurnAfter = 62579,
    kMsgPathFailed = 61644,
    kMsgGeneral = 61602,
};

// Uses the application font, the style's title bar and frame widths, and the primary screen's
// available area. With no primary screen, the width and height stay as ScreenMetrics starts them.
ScreenMetrics SystemScreen(const QWidget* w) {
    ScreenMetrics m;
    const QFontMetrics font(QGuiApplication::font());
    m.statusFontHeight = font.height();
    const QStyle* style = w->style();
    m.captionHeight = style->pixelMetric(QStyle::PM_TitleBarHeight);
    m.frameWidth = style->pixelMetric(QStyle::PM_DefaultFrameWidth);
    m.borderWidth = 1;
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        m.screenWidth = area.width();
        m.screenHeight = area.height();
    }
    return m;
}

constexpr uint32_t kSmallIcon = 132;

}  // namespace

// record is read at once and so must not be null, which OpenViewerFrame ensures. WA_DeleteOnClose
// makes an accepted close destroy the window.
CBltInFrameWnd::CBltInFrameWnd(std::unique_ptr<PictureRecord> record, const std::string& title,
                               BltInFrameServices services)
    : record_(std::move(record)), title_(title), services_(std::move(services)) {
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QString::fromStdString(title_));
    // Platform messages for this window reach OnMessage through this receiver.
    receiver_ = std::make_unique<plat::MessageReceiver>(
        [this](uint32_t m, plat::WParam w, plat::LParam l) { return OnMessage(m, w, l); }, this);
    // A screen source supplied in services takes the place of the live system values.
    const ScreenMetrics screen = services_.screen ? services_.screen() : SystemScreen(this);
    size_ = ComputeFrameSize(int32_t(record_->width), int32_t(record_->height), screen);
    setMinimumSize(kViewerMinWidth, kViewerMinHeight);
    setWindowIcon(QIcon(QPixmap::fromImage(ProgramPicture(kSmallIcon))));

    // The status bar tells what it is for while the mouse is over it.
    auto* bar = new CBrowserStatusBar(this);
    bar->SetFrame(Handle());
    setStatusBar(bar);
    // Pane 0 stretches and holds the hint; panes 1 to 3 sit as permanent widgets on the right.
    for (int i = 0; i < 4; ++i) {
        panes_[i] = new QLabel(this);
        panes_[i]->setObjectName(QString("pane%1").arg(i));
        if (i == 0) statusBar()->addWidget(panes_[i], 1);
        else statusBar()->addPermanentWidget(panes_[i]);
    }
    statusBar()->setMinimumHeight(size_.statusHeight);

    form_ = new CBltInFormView(this, size_.startZoom);
    // The form starts from the record's own rotation as its turn count.
    form_->SetPicture(record_.get(), record_->rotation);
    form_->SetPaintingAllowed(true);
    setCentralWidget(form_);
    SetStatusText(0);
    UpdatePanes();
    resize(size_.width, size_.height);
    // With no frame list, key_ stays 0 and the unregister calls are skipped.
    if (services_.frames) {
        key_ = services_.frames->Register(title_, Handle());
        services_.frames->MarkShown(Handle());
    }
}

// The key_ guard stops a second unregister after closeEvent has already done it.
CBltInFrameWnd::~CBltInFrameWnd() {
    if (services_.frames && key_) services_.frames->Unregister(key_);
    key_ = 0;
    if (form_) form_->SetPaintingAllowed(false);
}

void CBltInFrameWnd::closeEvent(QCloseEvent* event) {
    // Leaves the browser's list before the window goes, so no job finds it.
    if (services_.frames && key_) services_.frames->Unregister(key_);
    key_ = 0;
    QMainWindow::closeEvent(event);
}

// 0 means no hint, so the ready text is shown.
void CBltInFrameWnd::SetStatusText(uint32_t textId) { panes_[0]->setText(LangQText(textId ? textId : kTextReady)); }

QString CBltInFrameWnd::PaneText(int pane) const { return panes_[pane]->text(); }

// Turns are shown in degrees: 3 turns show as 270.
void CBltInFrameWnd::UpdatePanes() {
    if (!record_) return;
    panes_[1]->setText(LangQText(kTextSizeBefore) + QString::number(record_->width) + LangQText(kTextSizeBetween) +
                       QString::number(record_->height));
    panes_[2]->setText(LangQText(kTextZoomBefore) + QString::number(form_->Zoom()) + LangQText(kTextZoomAfter));
    panes_[3]->setText(LangQText(kTextTurnBefore) + QString::number(form_->Turns() * 90) + LangQText(kTextTurnAfter));
}

// A minimized window is restored before it is raised, and the frame list is told it was shown.
void CBltInFrameWnd::BringToFront() {
    if (isMinimized()) showNormal();
    raise();
    activateWindow();
    if (services_.frames && key_) services_.frames->MarkShown(Handle());
}

// Painting is off while the form's pointer and the owned record change hands, so the form never
// draws a freed record. The old record is freed after the swap, and then a forced layout runs.
void CBltInFrameWnd::SwapPicture(std::unique_ptr<PictureRecord> record, int32_t turns) {
    form_->SetPaintingAllowed(false);
    record->rotation = turns;
    form_->SetPicture(record.get(), turns);
    record_.swap(record);
    FreePictureRecord(record, true);
    form_->SetPaintingAllowed(true);
    form_->DoLayout(true);
    UpdatePanes();
    update();
    form_->update();
}

// Only a different turn count reloads; the same count just brings the window forward. A failed
// load is mapped by ViewerLoadResult, with 1 when the load said 0 but gave no picture. Library
// problems return without a box, leaving the window open; other failures show a box and close it.
int32_t CBltInFrameWnd::ShowPicture(const std::string& path, int32_t turns) {
    if (turns != form_->Turns()) {
        // The old picture stays until the new one is there.
        std::unique_ptr<PictureRecord> loaded;
        CImageBuffer buffer;
        int32_t result = LoadImageBuffer(buffer, path, loaded, turns);
        if (result != 0 || !loaded) {
            result = ViewerLoadResult(result != 0 ? result : 1);
            if (result == kViewerNoLibrary || result == kViewerLibraryFails) return result;
            // A camera that went away is the reason, whatever the load said.
            if (services_.access && services_.access->SessionLost() != 0) result = kViewerCameraGone;
            if (services_.errorBox) services_.errorBox(uint32_t(GetErrorStringID(result, 0)));
            close();
            return result;
        }
        SwapPicture(std::move(loaded), turns);
    }
    BringToFront();
    return 0;
}

// A result still at -99, such as when no lookup ran, gets the path message; any other failure gets
// the general one. Either way the window closes.
void CBltInFrameWnd::PrintPicture() {
    std::string folder, file, path;
    int32_t result = -99;
    if (services_.access && SplitViewerTitle(title_, &folder, &file))
        result = services_.access->GetFullPath(folder, file, &path);
    if (result != 0) {
        if (services_.errorBox) services_.errorBox(result == -99 ? kMsgPathFailed : kMsgGeneral);
        close();
        return;
    }
    // The print stops the browser's readers and so disables every viewer's turns
    // and print; once it is over they come back, whatever became of it.
    const std::function<void()> endLongOperation = services_.endLongOperation;
    if (services_.printPicture) services_.printPicture(path, form_->Turns());
    if (endLongOperation) endLongOperation();
}

// Unknown messages return 0. UM_ACCESS_STATE enables turning only for a wParam of 1.
// kViewerShowPicture reads the string that wParam points to during this call, with the turn count
// in lParam.
plat::LResult CBltInFrameWnd::OnMessage(uint32_t message, plat::WParam wParam, plat::LParam lParam) {
    switch (message) {
        case UM_SHOW_HINT: SetStatusText(uint32_t(wParam)); return 0;
        case plat::kMsgClose: close(); return 0;
        case kViewerBringToFront: BringToFront(); return 0;
        case UM_ACCESS_STATE: form_->EnableRotate(wParam == 1); return 0;
        case kViewerShowPicture: {
            const auto* path = reinterpret_cast<const std::string*>(wParam);
            return path ? ShowPicture(*path, int32_t(lParam)) : 0;
        }
        default: return 0;
    }
}

// Returns null for a null record. Otherwise the window is shown, maximized if its first size asks
// for that, and a forced layout runs only after it is shown.
CBltInFrameWnd* OpenViewerFrame(std::unique_ptr<PictureRecord> record, const std::string& title,
                                BltInFrameServices services) {
    if (!record) return nullptr;
    auto* frame = new CBltInFrameWnd(std::move(record), title, std::move(services));
    if (frame->FirstSize().maximize) frame->showMaximized();
    else frame->show();
    frame->Form()->DoLayout(true);
    return frame;
}
