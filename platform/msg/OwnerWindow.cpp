/*
 * Maps a message box's owner handle to a top-level widget on the calling thread, and makes a box
 * stay on top when its owner or the modal window now up does.
 */
#include "platform/msg/OwnerWindow.h"

#include "platform/msg/WindowTable.h"

#include <QApplication>
#include <QWidget>

namespace plat {

QWidget* ownerWindow(WindowHandle owner) {
    std::shared_ptr<detail::ThreadInbox> inbox;
    QObject* o = nullptr;
    {
        std::lock_guard lock(detail::tableMutex());
        o = detail::receiverLocked(owner.id(), &inbox);
    }
    // A receiver whose inbox is not the calling thread's gets null, because its widgets belong to
    // another thread.
    if (!o || inbox != detail::currentInbox()) return nullptr;
    // The receiver need not be a widget itself: the nearest widget among its parents gives the
    // window.
    for (; o; o = o->parent()) {
        if (auto* w = qobject_cast<QWidget*>(o)) return w->window();
    }
    return nullptr;
}

void keepAboveTopmost(QWidget* box, const QWidget* owner) {
    const auto topmost = [](const QWidget* w) { return w && w->windowFlags().testFlag(Qt::WindowStaysOnTopHint); };
    if (topmost(owner) || topmost(QApplication::activeModalWidget())) box->setWindowFlag(Qt::WindowStaysOnTopHint);
}

}  // namespace plat
