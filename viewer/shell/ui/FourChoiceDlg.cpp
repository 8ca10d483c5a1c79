#include "viewer/shell/ui/FourChoiceDlg.h"

#include "viewer/shell/ui/UiText.h"

#include <QLabel>
#include <QPushButton>

namespace {
constexpr uint32_t kTextTitle = 62246;
constexpr uint32_t kTextMessage = 61689;
constexpr uint32_t kButtonTexts[4] = {62231, 62247, 62248, 62228};
}  // namespace

CFourChoiceDlg::CFourChoiceDlg(QWidget* parent) : QDialog(parent)
{
    setModal(true);
    setFixedSize(380, 120);
    setWindowTitle(LangQText(kTextTitle));
    auto* message = new QLabel(LangQText(kTextMessage), this);
    message->setGeometry(15, 12, 350, 50);
    message->setWordWrap(true);
    for (int i = 0; i < 4; ++i) {
        const int id = kFourChoiceOk + i;
        buttons_[i] = new QPushButton(LangQText(kButtonTexts[i]), this);
        buttons_[i]->setGeometry(15 + 88 * i, 80, 82, 25);
        connect(buttons_[i], &QPushButton::clicked, this, [this, id] { done(FourChoiceResult(id)); });
    }
    ApplyFont(this, DialogFont());
    FitToText(this);
    // The focus starts on Cancel, but Enter goes on with this picture: a stray
    // Enter must not end the whole transfer. So no button takes Enter by having
    // the focus; OK is the one default.
    for (QPushButton* b : buttons_)
        b->setAutoDefault(false);
    buttons_[0]->setDefault(true);
}

// Every showing starts with the focus on Cancel, also when the box is asked
// again after the user last pressed another of its buttons.
void CFourChoiceDlg::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    buttons_[3]->setFocus();
}

QPushButton* CFourChoiceDlg::Button(int id) const
{
    if (id < kFourChoiceOk || id > kFourChoiceCancel)
        return nullptr;
    return buttons_[id - kFourChoiceOk];
}

void CFourChoiceDlg::reject()
{
    done(FourChoiceResult(std::nullopt));
}
