/*
 * Turns language texts into Qt strings and fonts, and makes dialogs large enough for their texts.
 * FitToText grows direct child controls that are too narrow or too short, pushes later controls
 * aside, and enlarges the dialog so it keeps its margins; it also arranges to repeat this each
 * time the dialog is shown. FitTitle separately raises a window's minimum width so the title text
 * fits.
 */
#include "viewer/shell/ui/UiText.h"

#include "viewer/shell/common/LangString.h"

#include <QAbstractButton>
#include <QApplication>
#include <QEvent>
#include <QFontMetrics>
#include <QLabel>
#include <QWidget>

#include <algorithm>
#include <vector>

QString LangQText(uint32_t id)
{
    return QString::fromStdString(LangText(id));
}

QFont LangFont(uint32_t faceId, uint32_t sizeId)
{
    QFont font = QApplication::font();
    std::string face = LangText(faceId);
    int points = LangInt(sizeId);
    // Without a face name, or with a size of zero or less, the application font is returned
    // unchanged.
    if (face.empty() || points <= 0)
        return font;
    font.setFamily(QString::fromStdString(face));
    font.setPointSize(points);
    return font;
}

QFont DialogFont()
{
    return LangFont(kTextDialogFontFace, kTextDialogFontSize);
}

void ApplyFont(QWidget* widget, const QFont& font)
{
    if (!widget)
        return;
    widget->setFont(font);
    // Only widgets that exist now get the font; children added later keep their own.
    for (QWidget* child : widget->findChildren<QWidget*>())
        child->setFont(font);
}

namespace {

// What the control needs to show its whole text at its present size: a wider
// rectangle for a button or a one-line label, a taller one for a wrapped label.
QSize NeededSize(QWidget* w)
{
    if (auto* label = qobject_cast<QLabel*>(w)) {
        // A label with no text or with a picture keeps its size.
        if (label->text().isEmpty() || label->pixmap().isNull() == false)
            return w->size();
        if (label->wordWrap())
            return {w->width(), std::max(w->height(), label->heightForWidth(w->width()))};
        return {std::max(w->width(), label->sizeHint().width()), w->height()};
    }
    if (qobject_cast<QAbstractButton*>(w))
        return {std::max(w->width(), w->sizeHint().width()), w->height()};
    return w->size();
}

bool OverlapVertically(const QRect& a, const QRect& b)
{
    return a.top() < b.bottom() && b.top() < a.bottom();
}

bool OverlapHorizontally(const QRect& a, const QRect& b)
{
    return a.left() < b.right() && b.left() < a.right();
}

}  // namespace

namespace {

void FitNow(QWidget* dialog);

// Texts set after the dialog was made (a file name, another mode's captions)
// are measured again each time the dialog is about to show.
class FitBeforeShow : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Refits only on the dialog's own Show event, and returns false so the event still reaches
        // the dialog.
        if (event->type() == QEvent::Show && watched == parent())
            FitNow(static_cast<QWidget*>(watched));
        return false;
    }
};

}  // namespace

int TitleBarWidth(const QWidget* window)
{
    QFont font = window->font();
    font.setBold(true);
    // The title is measured in a bold font a fifth larger than the window font, so 10 pt becomes
    // 12 pt and 15 px becomes 18 px; eight line heights are added as extra room.
    if (font.pointSizeF() > 0)
        font.setPointSizeF(font.pointSizeF() * 1.2);
    else if (font.pixelSize() > 0)
        font.setPixelSize(font.pixelSize() * 6 / 5);
    const QFontMetrics metrics(font);
    return metrics.horizontalAdvance(window->windowTitle()) + 8 * metrics.height();
}

void FitTitle(QWidget* window)
{
    // Only ever raises the minimum width; a null window is ignored.
    if (window)
        window->setMinimumWidth(std::max(window->minimumWidth(), TitleBarWidth(window)));
}

void FitToText(QWidget* dialog)
{
    if (!dialog)
        return;
    FitNow(dialog);
    // The property marks dialogs that already have the show filter, so repeated calls add no
    // second filter; the filter's parent is the dialog, so it is deleted with it.
    if (!dialog->property("fitsToText").toBool()) {
        dialog->setProperty("fitsToText", true);
        dialog->installEventFilter(new FitBeforeShow(dialog));
    }
}

namespace {

void FitNow(QWidget* dialog)
{
    std::vector<QWidget*> controls;
    // Only direct, visible, non-window children are measured; controls inside a container move
    // with that container.
    for (QObject* o : dialog->children())
        if (auto* w = qobject_cast<QWidget*>(o); w && !w->isWindow() && !w->isHidden())
            controls.push_back(w);
    if (controls.empty())
        return;
    QRect before;
    for (QWidget* w : controls)
        before |= w->geometry();
    // Margins are the space left to the right of and below the controls. For example, a width of
    // 300 with controls ending at x 279 leaves 300 - 1 - 279 = 20.
    const int rightMargin = std::max(0, dialog->width() - 1 - before.right());
    const int bottomMargin = std::max(0, dialog->height() - 1 - before.bottom());
    // Left to right, then top to bottom: a control moved aside is measured at its new place.
    std::sort(controls.begin(), controls.end(), [](QWidget* a, QWidget* b) {
        return a->x() != b->x() ? a->x() < b->x() : a->y() < b->y();
    });
    for (QWidget* w : controls) {
        const QRect old = w->geometry();
        const QSize need = NeededSize(w);
        const int wider = need.width() - old.width();
        const int taller = need.height() - old.height();
        if (wider <= 0 && taller <= 0)
            continue;
        w->resize(need);
        for (QWidget* other : controls) {
            if (other == w)
                continue;
            const QRect g = other->geometry();
            // A control that starts at or past the grown control's old right edge and shares its
            // rows moves right by the growth; otherwise, one below it that shares its columns
            // moves down.
            if (wider > 0 && g.left() >= old.right() && OverlapVertically(g, old))
                other->move(g.x() + wider, g.y());
            else if (taller > 0 && g.top() >= old.bottom() && OverlapHorizontally(g, old))
                other->move(g.x(), g.y() + taller);
        }
    }
    // The dialog keeps its margins around what it holds now.
    QRect used;
    for (QWidget* w : controls)
        used |= w->geometry();
    // Continuing the example, controls now ending at x 309 need 309 + 1 + 20 = 330, so the dialog
    // grows to 330; it never shrinks.
    const QSize size(std::max(dialog->width(), used.right() + 1 + rightMargin),
                     std::max(dialog->height(), used.bottom() + 1 + bottomMargin));
    if (size == dialog->size())
        return;
    // A dialog whose minimum size equals its maximum size gets both raised through setFixedSize,
    // since resize cannot go past the maximum.
    if (dialog->minimumSize() == dialog->maximumSize())
        dialog->setFixedSize(size);
    else
        dialog->resize(size);
}

}  // namespace
