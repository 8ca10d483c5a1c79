/*
 * Builds a modal wait dialog with three parts: a message placed by WaitMessageLayout, a Cancel
 * button shown only when asked for, and a progress strip that a timer animates. The dialog ends
 * only through done(). A Cancel click gives kEndCancel, and a UM_WORKER_DONE message from the
 * worker is turned into an end code by WorkerDoneEndCode. Each timer tick repaints only the
 * strip's rectangle and advances animation_. paintEvent then uses the animation's phase as the
 * horizontal offset into the strip bitmap, so the strip appears to scroll.
 */
#include "viewer/shell/ui/WaitMsgDlg.h"

#include "viewer/shell/common/ViewerMessages.h"
#include "viewer/shell/ui/UiBitmap.h"
#include "viewer/shell/ui/UiText.h"

#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>

namespace {
constexpr uint32_t kTextCancel = 62241;
constexpr uint32_t kAnimationTimer = 1;
constexpr uint32_t kAnimationPeriodMs = 100;
constexpr uint32_t kBitmapStrip = 264;
constexpr uint32_t kBitmapLeft = 266;
constexpr uint32_t kBitmapRight = 267;
constexpr int kStripWidth = 187;
}  // namespace

// The texts and the font are set before FitToText, which measures them; the fixed size and
// geometries here are the layout that FitToText grows from.
CWaitMsgDlg::CWaitMsgDlg(uint32_t titleId, const std::string& message, bool showCancel, QWidget* parent)
    : QDialog(parent), cancelAllowed_(showCancel)
{
    setModal(true);
    setFixedSize(290, 90);
    setWindowTitle(LangQText(titleId));
    WaitMsgLayout layout = WaitMessageLayout(showCancel);
    message_ = new QLabel(QString::fromStdString(message), this);
    message_->setGeometry(layout.x, layout.y, layout.width, layout.height);
    cancel_ = new QPushButton(LangQText(kTextCancel), this);
    cancel_->setGeometry(205, 55, 75, 23);
    cancel_->setVisible(showCancel);
    connect(cancel_, &QPushButton::clicked, this, [this] { done(kEndCancel); });
    ApplyFont(this, DialogFont());
    FitToText(this);

    // Worker messages arrive through a message receiver whose handler forwards to OnMessage. The
    // 100 ms animation timer starts here in the constructor, before the dialog is shown.
    receiver_ = std::make_unique<plat::MessageReceiver>(
        [this](uint32_t m, plat::WParam w, plat::LParam l) { return OnMessage(m, w, l); });
    receiver_->startTimerById(kAnimationTimer, kAnimationPeriodMs, [this](plat::WindowHandle, uint32_t) { OnTick(); });
}

CWaitMsgDlg::~CWaitMsgDlg() = default;

// Any message other than UM_WORKER_DONE is answered with 0 and ignored. wParam carries the
// worker's result: 1 gives kEndOk, while 0 or 7 give kEndCancel.
plat::LResult CWaitMsgDlg::OnMessage(uint32_t message, plat::WParam wParam, plat::LParam)
{
    if (message == UM_WORKER_DONE)
        done(WorkerDoneEndCode(wParam));
    return 0;
}

// The strip area at (45, 8) is only marked for repaint before the phase advances; the paint runs
// later in the event loop, so it draws the new phase.
void CWaitMsgDlg::OnTick()
{
    update(45, 8, kBarWidth, kBarHeight);
    animation_.Tick();
}

void CWaitMsgDlg::paintEvent(QPaintEvent* event)
{
    QDialog::paintEvent(event);
    QPainter painter(this);
    // The left cap is 3 px wide at x. The strip starts at x+3 and is 187 px wide, so it ends at
    // x+190, where the 4 px right cap begins.
    const int x = 45, y = 8;
    painter.drawPixmap(x, y, UiBitmap(kBitmapLeft, 3, kBarHeight));
    // The strip bitmap is loaded kFirstPhase+1 pixels wider than it is shown, so any phase up to
    // kFirstPhase still offsets a full 187 px window inside it.
    QPixmap strip = UiBitmap(kBitmapStrip, kStripWidth + WaitAnimation::kFirstPhase + 1, kBarHeight);
    painter.drawPixmap(x + 3, y, strip, animation_.Phase(), 0, kStripWidth, kBarHeight);
    painter.drawPixmap(x + 190, y, UiBitmap(kBitmapRight, 4, kBarHeight));
}

void CWaitMsgDlg::keyPressEvent(QKeyEvent* event)
{
    // Enter, Escape and Alt combinations end nothing here: only the worker does.
    const int key = event->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Escape ||
        (event->modifiers() & Qt::AltModifier)) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void CWaitMsgDlg::reject()
{
    // The close box and Escape are ignored; Cancel is the visible button only.
}
