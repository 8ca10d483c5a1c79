#include "viewer/shell/ui/tests/CutTexts.h"

#include "viewer/art/ProgramArt.h"
#include "viewer/shell/ui/BitmapButton.h"

#include <QAbstractButton>
#include <QImage>
#include <QLabel>
#include <QRect>
#include <QWidget>

namespace {

// Whether the button paints its text: its picture with and without the text.
bool PaintsItsText(QAbstractButton* button)
{
    const QString text = button->text();
    const QImage with = button->grab().toImage();
    button->setText(QString());
    const QImage without = button->grab().toImage();
    button->setText(text);
    return with != without;
}

// A caption laid on a control (it lets the clicks through to it) must end
// within that control, or the words run past the control's edges.
bool RunsPastItsControl(QLabel* label)
{
    if (!label->testAttribute(Qt::WA_TransparentForMouseEvents) || !label->parentWidget())
        return false;
    const QRect at = label->geometry();
    bool under = false;
    for (QObject* o : label->parentWidget()->children()) {
        auto* other = qobject_cast<QWidget*>(o);
        if (!other || other == label || other->isWindow() || other->isHidden() || !other->geometry().intersects(at))
            continue;
        under = true;
        if (other->geometry().contains(at))
            return false;
    }
    return under;
}

}  // namespace

std::vector<std::string> CutTexts(QWidget* window)
{
    std::vector<std::string> cut;
    const QRect inside = window->rect();
    for (QWidget* w : window->findChildren<QWidget*>()) {
        if (!w->isVisibleTo(window))
            continue;
        QString text;
        bool fits = true;
        bool pastControl = false;
        bool twice = false;
        if (auto* label = qobject_cast<QLabel*>(w)) {
            text = label->text();
            if (text.isEmpty())
                continue;
            fits = label->wordWrap() ? label->heightForWidth(w->width()) <= w->height()
                                     : label->sizeHint().width() <= w->width();
            pastControl = RunsPastItsControl(label);
            // A caption laid on a control is as high as its font too, or its
            // lower part is drawn over the control's edge or cut off.
            if (pastControl || label->testAttribute(Qt::WA_TransparentForMouseEvents))
                fits = fits && label->sizeHint().height() <= w->height();
        } else if (auto* button = qobject_cast<QAbstractButton*>(w)) {
            text = button->text();
            // A picture that draws its own caption (a picture size) is measured
            // by that caption; the button's text must not be drawn over it too.
            auto* face = dynamic_cast<CBitmapButton*>(button);
            const QString caption = face ? ButtonPictureCaption(face->ShownPicture()) : QString();
            if (!caption.isEmpty()) {
                twice = !text.isEmpty() && PaintsItsText(button);
                fits = ButtonPictureWidth(face->ShownPicture(), w->height()) <= w->width();
                text = caption;
            } else {
                if (text.isEmpty())
                    continue;
                fits = button->sizeHint().width() <= w->width();
            }
        } else {
            continue;
        }
        // Only what the user can reach: a tab page not shown is checked when its tab is.
        const QRect placed(w->mapTo(window, QPoint(0, 0)), w->size());
        const std::string name = std::string(w->metaObject()->className()) + " \"" + text.toStdString() + "\"";
        if (!fits)
            cut.push_back(name + " is cut (" + std::to_string(w->width()) + "x" + std::to_string(w->height()) +
                          ")");
        if (twice)
            cut.push_back(name + " has its caption drawn twice");
        if (pastControl)
            cut.push_back(name + " runs past the control it lies on");
        if (!inside.contains(placed))
            cut.push_back(name + " lies outside its window");
    }
    return cut;
}
