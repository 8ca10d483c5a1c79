/*
 * Runs work at once, or polls every 100 ms on a timer parented to context until no modal widget is
 * active.
 */
#include "viewer/shell/ui/ModalWait.h"

#include <QApplication>
#include <QTimer>

void RunWhenNoModalWindow(QObject* context, std::function<void()> work)
{
    if (QApplication::activeModalWidget() == nullptr) {
        work();
        return;
    }
    auto* wait = new QTimer(context);
    wait->setInterval(100);
    QObject::connect(wait, &QTimer::timeout, context, [wait, work = std::move(work)] {
        if (QApplication::activeModalWidget() != nullptr)
            return;
        wait->stop();
        // deleteLater is used because the timer is still emitting when this lambda runs. When
        // context is destroyed it takes the timer with it, so work never runs.
        wait->deleteLater();
        work();
    });
    wait->start();
}
