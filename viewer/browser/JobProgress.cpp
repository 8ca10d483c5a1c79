/*
 * Drives the picture jobs' progress dialogs: ProgressDialogLogic turns each UM_PROGRESS message
 * into a bar range, a position and a remaining count, and picks text ids and the end code, while
 * JobProgressDialog builds the label, bar, count text and Cancel button around it. The worker
 * posts to the window handle of the MessageReceiver, whose messages reach OnMessage. The first
 * show signals the ready event a worker may be waiting on, and kinds with a delay are shown
 * through DelayedShow.
 */
#include "viewer/browser/JobProgress.h"

#include "viewer/browser/LangFormat.h"
#include "viewer/shell/common/ViewerMessages.h"
#include "viewer/shell/ui/DelayedShow.h"
#include "viewer/shell/ui/UiText.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

// Non-print kinds count in tenths of a file: 5 selected give a range of 50. Print keeps range 0
// until its first progress message sets it.
ProgressDialogLogic::ProgressDialogLogic(ProgressKind kind, int32_t selectedCount, int32_t printMode)
    : kind_(kind), printMode_(printMode), selected_(selectedCount) {
    if (kind_ != ProgressKind::Print) {
        rangeMax_ = selectedCount * 10;
        remaining_ = selectedCount;
    }
}

uint32_t ProgressDialogLogic::TitleId() const {
    switch (kind_) {
    case ProgressKind::Save: return 62223;
    case ProgressKind::Remove: return 62234;
    case ProgressKind::Print: return printMode_ == 1 ? 62229 : 62238;
    case ProgressKind::Wait: return 62234;
    }
    return 0;
}

uint32_t ProgressDialogLogic::CountTextId() const {
    // The print dialog counts printed pages (copies included), or in its
    // index-sheet mode the sheet files written.
    if (kind_ == ProgressKind::Print) return printMode_ == 1 ? 62243 : 62242;
    return 62240;
}

uint32_t ProgressDialogLogic::HideDelayMs() const {
    return kind_ == ProgressKind::Save ? 1000 : kind_ == ProgressKind::Remove ? 10000 : 0;
}

// Print: lParam 0 sets range, total and remaining to wParam; otherwise wParam is the position, so
// 3 sheets with sheet 1 done leave 2. Other kinds take wParam in tenths: position 23 of 5 files
// leaves 5 - 2 = 3.
void ProgressDialogLogic::OnProgress(uintptr_t wParam, intptr_t lParam) {
    const int32_t value = int32_t(wParam);
    if (kind_ == ProgressKind::Print) {
        if (lParam == 0) {
            rangeMax_ = value;
            total_ = value;
            remaining_ = value;
        } else {
            position_ = value;
            remaining_ = total_ - value;
        }
        return;
    }
    position_ = value;
    remaining_ = selected_ - value / 10;
}

// Save ends OK only for wParam 1, Wait hands back wParam as the job's outcome, the rest end OK.
int ProgressDialogLogic::EndCode(uintptr_t wParam) const {
    if (kind_ == ProgressKind::Save) return wParam == 1 ? kEndOk : kEndCancel;
    if (kind_ == ProgressKind::Wait) return int(wParam);
    return kEndOk;
}

JobProgressDialog::JobProgressDialog(ProgressKind kind, int32_t selectedCount, int32_t printMode,
                                     std::function<void()> onCancel, plat::Event ready, QWidget* parent)
    : QDialog(parent), logic_(kind, selectedCount, printMode), onCancel_(std::move(onCancel)), ready_(std::move(ready)) {
    setWindowTitle(QString::fromStdString(LangText(logic_.TitleId())));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QString::fromStdString(LangText(logic_.LabelId())), this));
    bar_ = new QProgressBar(this);
    bar_->setRange(0, std::max(0, logic_.RangeMax()));
    bar_->setValue(0);
    layout->addWidget(bar_);
    text_ = new QLabel(this);
    layout->addWidget(text_);
    auto* cancel = new QPushButton(QString::fromStdString(LangText(logic_.CancelTextId())), this);
    connect(cancel, &QPushButton::clicked, this, [this] { reject(); });
    layout->addWidget(cancel);
    receiver_ = std::make_unique<plat::MessageReceiver>(
        [this](uint32_t m, plat::WParam w, plat::LParam l) { return OnMessage(m, w, l); }, this);
    ShowProgressText();
    FitTitle(this);
    if (const uint32_t delay = logic_.HideDelayMs(); delay > 0) delayed_ = new DelayedShow(*this, int(delay));
}

int JobProgressDialog::exec() { return delayed_ ? delayed_->Exec() : QDialog::exec(); }

bool JobProgressDialog::Revealed() const { return delayed_ ? delayed_->Revealed() : initialised_; }

JobProgressDialog::~JobProgressDialog() = default;

void JobProgressDialog::ShowProgressText() {
    // Remove with no selected files also meets this test, as it shares the wait title and gets
    // range 0.
    if (logic_.TitleId() == 62234 && logic_.RangeMax() == 0) {   // the wait message: no count
        bar_->hide();
        text_->setText(QString::fromStdString(LangText(62234)));
        return;
    }
    text_->setText(QString::fromStdString(FormatLang(LangText(logic_.CountTextId()), {int64_t(logic_.Remaining())})));
}

void JobProgressDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Only the first show sets ready_, releasing a worker such as the index-sheet thread.
    if (initialised_) return;
    initialised_ = true;
    if (ready_.valid()) ready_.set();
}

void JobProgressDialog::reject() {
    if (onCancel_) onCancel_();
}

plat::LResult JobProgressDialog::OnMessage(uint32_t message, plat::WParam wParam, plat::LParam lParam) {
    if (message == UM_PROGRESS) {
        logic_.OnProgress(wParam, lParam);
        bar_->setRange(0, std::max(0, logic_.RangeMax()));
        bar_->setValue(logic_.Position());
        ShowProgressText();
    } else if (message == UM_QUESTION_SHOWN) {
        // A question of the job is not to be covered by a dialog that was still
        // waiting to appear; once it is answered the wait starts again.
        if (delayed_) delayed_->Hold(wParam == 1);
    } else if (message == UM_WORKER_DONE) {
        done(logic_.EndCode(wParam));
    }
    return 0;
}
