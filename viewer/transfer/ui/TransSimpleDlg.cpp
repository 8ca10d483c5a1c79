/*
 * The plain progress dialog: a fixed 255 by 76 window with the shared parts at set places over one
 * flat colour.
 */
#include "viewer/transfer/ui/TransSimpleDlg.h"

#include "viewer/shell/ui/UiText.h"

#include <QPainter>

CTransSimpleDlg::CTransSimpleDlg(std::unique_ptr<TransferJob> job, int32_t mode, QWidget* parent)
    : CTransProgressDlg(std::move(job), mode, parent) {
    // Called here, not in the base constructor, where the virtual call could not reach this class.
    SetTextsAndLayout();
}

void CTransSimpleDlg::SetTextsAndLayout() {
    setFixedSize(255, 76);
    PlaceCommon(QRect(140, 48, 86, 20), QRect(25, 5, 120, 20), QRect(150, 5, 80, 20), QRect(30, 25, 194, 12));
    FitToText(this);   // laid out for the English texts
}

void CTransSimpleDlg::PaintBackground(QPainter& painter) {
    painter.fillRect(QRect(0, 0, 355, 136), QColor(223, 231, 246));
}
