/*
 * Asks whether to overwrite, with OK, all and Cancel buttons. Both OK and all end the dialog with
 * kEndOk; all also sets forAll_ so the caller can apply the answer to every remaining file.
 */
#include "viewer/shell/ui/OverwriteDlg.h"

#include "viewer/shell/ui/UiText.h"

#include <QLabel>
#include <QPushButton>

namespace {
constexpr uint32_t kTextTitle = 62230;
constexpr uint32_t kTextOk = 62231;
constexpr uint32_t kTextAll = 62232;
constexpr uint32_t kTextCancel = 62228;
constexpr uint32_t kTextMessage = 61653;
}  // namespace

COverwriteDlg::COverwriteDlg(int mode, QWidget* parent) : QDialog(parent), mode_(mode)
{
    setModal(true);
    setFixedSize(380, 120);
    message_ = new QLabel(this);
    message_->setGeometry(15, 12, 350, 50);
    message_->setWordWrap(true);
    ok_ = new QPushButton(this);
    all_ = new QPushButton(this);
    cancel_ = new QPushButton(this);
    ok_->setGeometry(15, 80, 100, 25);
    all_->setGeometry(135, 80, 110, 25);
    cancel_->setGeometry(265, 80, 100, 25);
    // Only mode 0 fills in the title, button texts and message; any other mode leaves them empty.
    if (mode_ == 0) {
        setWindowTitle(LangQText(kTextTitle));
        ok_->setText(LangQText(kTextOk));
        all_->setText(LangQText(kTextAll));
        cancel_->setText(LangQText(kTextCancel));
        message_->setText(LangQText(kTextMessage));
    }
    connect(ok_, &QPushButton::clicked, this, [this] { done(kEndOk); });
    connect(all_, &QPushButton::clicked, this, [this] {
        forAll_ = true;
        // The same end code as OK: only forAll_ tells the two buttons apart.
        done(kEndOk);
    });
    connect(cancel_, &QPushButton::clicked, this, [this] { done(kEndCancel); });
    ApplyFont(this, DialogFont());
    FitToText(this);
}

QPushButton* COverwriteDlg::Button(int id) const
{
    switch (id) {
    case kEndOk: return ok_;
    // kForAllButton is only a lookup key for this button, since the dialog never ends with that
    // id.
    case kForAllButton: return all_;
    case kEndCancel: return cancel_;
    default: return nullptr;
    }
}
