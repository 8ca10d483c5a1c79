/*
 * Shows a modal progress bar, a remaining-count label and Cancel for a picture load. The job's
 * messages reach OnMessage through the message receiver. DelayedShow runs the modal loop off
 * screen and calls OnShowTimer when its delay ends. The dialog ends only when the job reports that
 * its worker is done.
 */
#include "viewer/shell/ui/OpenProgressDlg.h"

#include "viewer/shell/common/TextFormat.h"
#include "viewer/shell/common/ViewerMessages.h"
#include "viewer/shell/ui/DelayedShow.h"
#include "viewer/shell/ui/UiText.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

namespace {
constexpr uint32_t kTextTitle = 62222;
constexpr uint32_t kTextRemaining = 62240;
constexpr uint32_t kTextCancel = 62228;
}  // namespace

COpenProgressDlg::COpenProgressDlg(int pictureCount, std::function<void()> cancelJob, QWidget* parent)
    : QDialog(parent), state_(pictureCount), cancelJob_(std::move(cancelJob))
{
    setModal(true);
    setFixedSize(300, 110);
    setWindowTitle(LangQText(kTextTitle));
    progress_ = new QProgressBar(this);
    progress_->setGeometry(15, 15, 270, 18);
    // The bar's range comes from the state, which also supplies each new position.
    progress_->setRange(0, state_.RangeMax());
    progress_->setValue(0);
    progress_->setTextVisible(false);
    remaining_ = new QLabel(this);
    remaining_->setGeometry(15, 42, 270, 16);
    cancel_ = new QPushButton(LangQText(kTextCancel), this);
    cancel_->setGeometry(113, 72, 75, 23);
    connect(cancel_, &QPushButton::clicked, this, [this] { reject(); });
    ShowRemaining();
    ApplyFont(this, DialogFont());
    FitToText(this);

    receiver_ = std::make_unique<plat::MessageReceiver>(
        [this](uint32_t m, plat::WParam w, plat::LParam l) { return OnMessage(m, w, l); });
    // DelayedShow is parented to this dialog, so it is deleted with it. Its timer calls
    // OnShowTimer instead of revealing directly, which lets the state have the final say.
    delayed_ = new DelayedShow(*this, int(OpenProgressState::kShowDelayMs), [this] { OnShowTimer(); });
}

int COpenProgressDlg::DoModal()
{
    return delayed_->Exec();
}

bool COpenProgressDlg::OnScreen() const
{
    // Being visible is not enough: during the delay the dialog is shown but kept off the screen.
    return isVisible() && delayed_->Revealed();
}

COpenProgressDlg::~COpenProgressDlg() = default;

void COpenProgressDlg::ShowRemaining()
{
    remaining_->setText(QString::fromStdString(
        FormatLang(LangText(kTextRemaining), {int64_t(state_.Remaining())})));
}

void COpenProgressDlg::OnShowTimer()
{
    // If the state says the delay has not elapsed, the dialog stays off screen.
    if (state_.DelayElapsed())
        delayed_->Reveal();
}

plat::LResult COpenProgressDlg::OnMessage(uint32_t message, plat::WParam wParam, plat::LParam)
{
    if (message == UM_PROGRESS) {
        // Each message counts exactly one picture; the bar and label are then refreshed from the
        // state.
        state_.OnePictureDone();
        progress_->setValue(state_.Position());
        ShowRemaining();
    } else if (message == UM_WORKER_DONE) {
        // done() emits finished, which quits the loop in DelayedShow::Exec; the end code comes
        // from wParam.
        done(WorkerDoneEndCode(wParam));
    }
    return 0;
}

void COpenProgressDlg::reject()
{
    // The job is asked to stop; its "worker done" ends the dialog.
    cancel_->setEnabled(false);
    // Escape and the close box also land here, so none of them closes the dialog at once.
    // Disabling Cancel stops the job from being asked twice.
    if (cancelJob_)
        cancelJob_();
}
