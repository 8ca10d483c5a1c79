#include "platform/shell/FileDrag.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDrag>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <atomic>
#include <memory>

namespace plat {

namespace {

// -1: no script; else the DragResult of the next drag.
std::atomic<int32_t> g_scripted{-1};

bool IsUserInput(QEvent::Type type) {
    switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
        return true;
    default:
        return false;
    }
}

// Holds the drop while the preparation runs. The toolkit's drag sends the drop
// from its own filter of the application's events when the button comes up;
// this filter is put in front of it once the drag runs, sees that release
// first, and lets it on only when the files are ready.
class DropHold : public QObject {
public:
    DropHold(QDrag* drag, DropPreparation preparation) : preparation_(std::move(preparation)) {
        QObject::connect(drag, &QDrag::actionChanged, this, [this](Qt::DropAction a) { action_ = a; });
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (holding_ && !abandoned_ && AnotherWindowWantsTheUser()) Abandon();
        if (holding_ && !abandoned_) return Interrupt(event);
        if (event->type() != QEvent::MouseButtonRelease || prepared_ || action_ != Qt::CopyAction)
            return QObject::eventFilter(watched, event);
        prepared_ = true;
        holding_ = true;
        const bool go = preparation_.prepare();
        holding_ = false;
        // The target hears the drag left; the release goes on unseen by the drag.
        if (!go && !abandoned_) QDrag::cancel();
        return false;
    }

private:
    // A modal window came up over the preparation's own (or before it): a box
    // of the program's that waits for an answer the held input never gives.
    bool AnotherWindowWantsTheUser() const {
        const QWidget* modal = QApplication::activeModalWidget();
        return modal && (!preparation_.window || modal != preparation_.window());
    }

    // The drop is given up while the preparation still runs: cancelling the
    // drag tells the target and gives the pointer and the keys back, so the box
    // can be answered; the preparation is asked to end.
    void Abandon() {
        abandoned_ = true;
        QDrag::cancel();
        if (preparation_.abandon) preparation_.abandon();
    }

    // Input while the drop is held goes to no window: the drag would take a
    // release for the drop, and the pointer is still the drag's.
    bool Interrupt(QEvent* event) {
        if (!IsUserInput(event->type())) return false;
        if (!preparation_.interrupt) return true;
        if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape)
            preparation_.interrupt(std::nullopt);
        else if (event->type() == QEvent::MouseButtonRelease)
            preparation_.interrupt(static_cast<QMouseEvent*>(event)->globalPosition().toPoint());
        return true;
    }

    DropPreparation preparation_;
    Qt::DropAction action_ = Qt::IgnoreAction;
    bool prepared_ = false;
    bool holding_ = false;
    bool abandoned_ = false;
};

DragResult ScriptedDrag(DragResult result, FileDragData& data, const DropPreparation& preparation) {
    if (result != DragResult::Dropped) return result;
    if (preparation.prepare && !preparation.prepare()) return DragResult::Cancelled;
    return data.urls().isEmpty() ? DragResult::NoFiles : DragResult::Dropped;
}

}  // namespace

void scriptNextDrag(DragResult result) { g_scripted = static_cast<int32_t>(result); }

DragResult dragFilesOut(QWidget* source, FileDragData* data, DropPreparation preparation, const QPixmap& pixmap) {
    std::unique_ptr<FileDragData> owned(data);
    if (!owned || !source) return DragResult::NoFiles;
    const int32_t scripted = g_scripted.exchange(-1);
    if (scripted >= 0) return ScriptedDrag(static_cast<DragResult>(scripted), *owned, preparation);
    // The drag is the toolkit's from here on. On X11 exec() returns as soon as
    // the drop is sent, and the target may ask for the files after that: the
    // toolkit keeps the drag (and its data) until the target says it finished,
    // then deletes it; the source widget's end takes it at the latest.
    auto* drag = new QDrag(source);
    drag->setMimeData(owned.release());
    if (!pixmap.isNull()) drag->setPixmap(pixmap);
    std::unique_ptr<DropHold> hold;
    if (preparation.prepare) {
        hold = std::make_unique<DropHold>(drag, std::move(preparation));
        // The toolkit puts its own filter in when exec() starts; the last one
        // put in sees the events first.
        QTimer::singleShot(0, hold.get(), [h = hold.get()] { QCoreApplication::instance()->installEventFilter(h); });
    }
    const Qt::DropAction action = drag->exec(Qt::CopyAction, Qt::CopyAction);
    return action == Qt::CopyAction ? DragResult::Dropped : DragResult::Cancelled;
}

DragResult dragFilesOut(QWidget* source, const std::vector<std::filesystem::path>& paths, const QPixmap& pixmap) {
    if (fileUrlsOf(paths).isEmpty()) return DragResult::NoFiles;
    return dragFilesOut(source, new FileDragData(paths), {}, pixmap);
}

}  // namespace plat
