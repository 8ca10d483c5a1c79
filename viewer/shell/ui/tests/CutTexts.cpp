#include "viewer/shell/ui/tests/CutTexts.h"

#include <QAbstractButton>
#include <QLabel>
#include <QRect>
#include <QWidget>

std::vector<std::string> CutTexts(QWidget* window)
{
    std::vector<std::string> cut;
    const QRect inside = window->rect();
    for (QWidget* w : window->findChildren<QWidget*>()) {
        if (!w->isVisibleTo(window))
            continue;
        QString text;
        bool fits = true;
        if (auto* label = qobject_cast<QLabel*>(w)) {
            text = label->text();
            if (text.isEmpty())
                continue;
            fits = label->wordWrap() ? label->heightForWidth(w->width()) <= w->height()
                                     : label->sizeHint().width() <= w->width();
        } else if (auto* button = qobject_cast<QAbstractButton*>(w)) {
            text = button->text();
            if (text.isEmpty())
                continue;
            fits = button->sizeHint().width() <= w->width();
        } else {
            continue;
        }
        // Only what the user can reach: a tab page not shown is checked when its tab is.
        const QRect placed(w->mapTo(window, QPoint(0, 0)), w->size());
        const std::string name = std::string(w->metaObject()->className()) + " \"" + text.toStdString() + "\"";
        if (!fits)
            cut.push_back(name + " is cut (" + std::to_string(w->width()) + "x" + std::to_string(w->height()) +
                          ")");
        if (!inside.contains(placed))
            cut.push_back(name + " lies outside its window");
    }
    return cut;
}
