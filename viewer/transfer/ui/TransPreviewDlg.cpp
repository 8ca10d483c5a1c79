/*
 * Shows a progress dialog that also previews the file being copied. It draws the file's thumbnail
 * or, when there is none, the system icon for its path, along with a name-and-percent line and a
 * circular copy animation. The base dialog passes each file report and percent to the overridden
 * CurrentFile and Progress. These first run the base behaviour and then repaint only the parts
 * that changed. The window has a fixed size and is then fitted to its texts.
 */
#include "viewer/transfer/ui/TransPreviewDlg.h"

#include "viewer/shell/ui/UiText.h"
#include "viewer/transfer/ui/ThumbImage.h"
#include "viewer/transfer/ui/TransTexts.h"

#include <QFileIconProvider>
#include <algorithm>
#include <QFileInfo>
#include <QLabel>
#include <QPainter>

namespace {

constexpr uint32_t kTextFile = 62219;
const QRect kPreviewArea(19, 19, 102, 102);

// The copy animation: frame 1-9 of a filling circle.
class CopyAnimation : public QWidget {
public:
    CopyAnimation(const TransProgressLogic& logic, QWidget* parent) : QWidget(parent), logic_(logic) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF box(3, 2, 25, 25);
        p.setPen(QColor(36, 58, 122));
        p.setBrush(QColor(214, 222, 240));
        p.drawEllipse(box);
        p.setBrush(QColor(52, 92, 176));
        // Angles are in sixteenths of a degree and the span is negative, so the sector fills
        // clockwise from twelve o'clock. It is full when Frame() reaches kFrameCount.
        p.drawPie(box, 90 * 16, -logic_.Frame() * 360 * 16 / kFrameCount);
    }

private:
    const TransProgressLogic& logic_;
};

}  // namespace

CTransPreviewDlg::CTransPreviewDlg(std::unique_ptr<TransferJob> job, int32_t mode, QWidget* parent)
    : CTransProgressDlg(std::move(job), mode, parent) {
    fileText_ = new QLabel(this);
    // The animation reads the dialog's logic_ by reference at each paint, so it follows the
    // percent without being given a copy.
    animation_ = new CopyAnimation(logic_, this);
    SetTextsAndLayout();
}

QString CTransPreviewDlg::fileText() const { return fileText_->text(); }

void CTransPreviewDlg::SetTextsAndLayout() {
    setFixedSize(355, 136);
    // The caption ends a little before the count starts, so a caption grown for
    // a longer language pushes the count aside, keeping the gap between them.
    PlaceCommon(QRect(240, 104, 86, 20), QRect(139, 17, 105, 20), QRect(250, 17, 80, 20), QRect(139, 42, 194, 12));
    if (fileText_) fileText_->setGeometry(137, 72, 193, 19);   // ends above the animation
    if (animation_) animation_->setGeometry(140, 91, 31, 30);
    FitToText(this);   // laid out for the English texts
}

void CTransPreviewDlg::PaintBackground(QPainter& painter) {
    painter.fillRect(rect(), QColor(223, 231, 246));
    painter.fillRect(kPreviewArea, Qt::white);
    painter.setPen(QColor(150, 165, 200));
    painter.drawRect(kPreviewArea.adjusted(0, 0, -1, -1));
}

QRect CTransPreviewDlg::FitPreview(int w, int h) {
    if (w <= 0 || h <= 0) return {};
    int fw = 96, fh = 96;
    // The longer side becomes 96 and the shorter side scales to match, never below 1. For example,
    // 200×100 gives a 96×48 rectangle at (22, 46). The 64-bit product keeps large sizes from
    // overflowing.
    if (w >= h) fh = std::max(1, int(int64_t(h) * 96 / w));
    else fw = std::max(1, int(int64_t(w) * 96 / h));
    return QRect(kPreviewArea.x() + (102 - fw) / 2, kPreviewArea.y() + (102 - fh) / 2, fw, fh);
}

void CTransPreviewDlg::CurrentFile(TransferFileReport& report) {
    // The base call goes first because it moves the report's thumbnail into thumbnail() and sets
    // the grid counts used just below.
    CTransProgressDlg::CurrentFile(report);
    path_ = report.path;
    name_ = PathLeaf(path_);
    preview_ = ThumbGridToImage(thumbnail(), thumbAcross_, thumbDown_);
    icon_ = QIcon();
    // When no thumbnail image could be built, the file type's icon for the path is shown instead.
    if (preview_.isNull()) {
        preview_ = QImage();
        icon_ = QFileIconProvider().icon(QFileInfo(QString::fromStdString(path_)));
    }
    // The new file starts at 0 percent, so its text and animation do not carry over the previous
    // file's progress.
    logic_.SetPercent(0);
    ShowFileText();
    animation_->update();
    update(kPreviewArea);
}

void CTransPreviewDlg::Progress(int32_t percent) {
    // The animation repaints only when SetPercent reports true, but the text and bar are refreshed
    // on every report.
    if (logic_.SetPercent(percent)) animation_->update();
    ShowFileText();
    DrawBar();
}

void CTransPreviewDlg::ShowFileText() {
    fileText_->setText(QString::fromStdString(
        FormatLang(TransText(kTextFile), {name_, int64_t(logic_.Percent())})));
    // The dialog is refitted only when a longer name makes the text wider than its label.
    FitIfCut(fileText_);
}

void CTransPreviewDlg::paintEvent(QPaintEvent* event) {
    CTransProgressDlg::paintEvent(event);
    QPainter painter(this);
    if (!preview_.isNull()) {
        // Smoothing is off, so the scaled thumbnail is drawn with plain pixel sampling.
        painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
        painter.drawImage(FitPreview(preview_.width(), preview_.height()), preview_);
    } else if (!icon_.isNull()) {
        const QPixmap pm = icon_.pixmap(32, 32);
        // Centres the icon in the preview box. For a 32×32 pixmap the offsets are (96−32)/2+3 = 35
        // and (72−32)/2+15 = 35, which places it at (54, 54), centred on the box's middle at 70.
        painter.drawPixmap(kPreviewArea.x() + (96 - pm.width()) / 2 + 3, kPreviewArea.y() + (72 - pm.height()) / 2 + 15,
                           pm);
    }
}
