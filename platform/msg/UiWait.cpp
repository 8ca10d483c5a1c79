#include "platform/msg/UiWait.h"

#include "platform/msg/MessageWait.h"
#include "platform/msg/SessionEnd.h"
#include "platform/msg/UiThread.h"
#include "platform/msg/WindowTable.h"
#include "platform/thread/Event.h"
#include "platform/thread/Timing.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPointer>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <atomic>
#include <memory>
#include <utility>
#include <vector>

namespace plat {
namespace {

constexpr const char* kLeavesProperty = "vorelLeavesProgram";

std::atomic<bool> g_leaving{false};
constexpr uint32_t kSliceMs = 5;

// Widgets (and modal boxes) exist only under a widget application.
bool withWidgets() {
    return qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr;
}

QWidget* activeModal() {
    return withWidgets() ? QApplication::activeModalWidget() : nullptr;
}

// The control of a window that the event is for: under the mouse, or with the focus.
QWidget* controlOf(QObject* window, QEvent* event) {
    if (!withWidgets()) return nullptr;
    if (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease) return QApplication::focusWidget();
    auto* handle = qobject_cast<QWindow*>(window);
    if (!handle) return nullptr;
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (top->windowHandle() != handle) continue;
        if (event->type() != QEvent::MouseButtonRelease) return nullptr;
        const QPoint at = static_cast<QMouseEvent*>(event)->position().toPoint();
        QWidget* child = top->childAt(at);
        return child ? child : top;
    }
    return nullptr;
}

// The control, or one of its parents inside its window, is the way out.
bool leaves(QWidget* control) {
    for (QWidget* w = control; w && !w->isWindow(); w = w->parentWidget())
        if (w->property(kLeavesProperty).toBool()) return true;
    return false;
}

// Closing this window ends the program.
bool closingLeaves(QObject* window) {
    if (!withWidgets()) return false;
    for (QWidget* top : QApplication::topLevelWidgets())
        if (top->windowHandle() == window) return top->property(kLeavesProperty).toBool();
    return false;
}

bool isUse(QEvent* event) {
    if (event->type() == QEvent::MouseButtonRelease) return true;
    if (event->type() != QEvent::KeyPress) return false;
    const int key = static_cast<QKeyEvent*>(event)->key();
    return key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter;
}

// The command of an open menu that the event chooses: the one clicked, or the
// marked one on Return.
QAction* menuCommandOf(QObject* window, QEvent* event) {
    if (!withWidgets()) return nullptr;
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    if (!menu) return nullptr;
    if (event->type() == QEvent::KeyPress) return menu->activeAction();
    if (event->type() != QEvent::MouseButtonRelease || menu->windowHandle() != window) return nullptr;
    return menu->actionAt(static_cast<QMouseEvent*>(event)->position().toPoint());
}

// Holds back, on the UI thread, what would run the program's code.
class Gate : public QObject {
public:
    struct Held {
        QPointer<QObject> receiver;
        std::unique_ptr<QEvent> event;
    };

    bool endRequested = false;
    std::vector<Held> held;
    // A box or dialog that the wait itself comes to show (a device's question)
    // is answered during the wait; one that was open before is held like the rest.
    QPointer<QWidget> modalBefore = activeModal();

    // Hands back what was held, in its order.
    void release() {
        std::vector<Held> out;
        out.swap(held);
        for (Held& h : out) {
            if (h.receiver) QCoreApplication::postEvent(h.receiver, h.event.release());
        }
        endRequested = false;
    }

protected:
    bool eventFilter(QObject* receiver, QEvent* event) override {
        const QEvent::Type type = event->type();
        if (type == QEvent::Timer || type == QEvent::SockAct || type == QEvent::SockClose) return true;  // they come again
        if (type == detail::messageEventType()) {
            auto* message = static_cast<detail::MessageEvent*>(event);
            // The copy takes over the message's payload and its report of a drop.
            auto copy = std::make_unique<detail::MessageEvent>(message->message, message->wParam, message->lParam,
                                                               std::move(message->payload),
                                                               std::move(message->dropped));
            message->dropped = nullptr;
            held.push_back({receiver, std::move(copy)});
            return true;
        }
        if (!receiver->isWindowType()) return false;  // held where they enter: at the window
        if (QWidget* modal = activeModal();
            modal && modal != modalBefore && modal->windowHandle() == receiver)
            return false;
        if (type == QEvent::Close) {
            // Closing the main window ends the program; another window closes after the wait.
            if (closingLeaves(receiver)) {
                endRequested = true;
                g_leaving = true;
            }
            held.push_back({receiver, std::unique_ptr<QEvent>(event->clone())});
            return true;
        }
        if (event->isInputEvent() || type == QEvent::ContextMenu) {
            const QAction* command = isUse(event) ? menuCommandOf(receiver, event) : nullptr;
            if (isUse(event) && ((command && command->property(kLeavesProperty).toBool()) ||
                                 (!command && leaves(controlOf(receiver, event))))) {
                endRequested = true;
                g_leaving = true;
            }
            held.push_back({receiver, std::unique_ptr<QEvent>(event->clone())});
            return true;
        }
        return false;
    }
};

struct UiState {
    int depth = 0;
    bool quitting = false;
    Gate* gate = nullptr;
};

UiState& state() {
    static UiState s;  // the UI thread's alone
    return s;
}

bool onUi() {
    return QCoreApplication::instance() && isUiThread();
}

void watchQuit() {
    static bool watching = false;
    if (watching) return;
    watching = true;
    QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit,
                     [] { state().quitting = true; });
}

}  // namespace

void leavesProgram(QWidget* controlOrWindow) {
    if (controlOrWindow) controlOrWindow->setProperty(kLeavesProperty, true);
    // The program's quitting counts from now on, also when no wait came before it.
    if (onUi()) watchQuit();
}

void leavesProgram(QAction* menuCommand) {
    if (menuCommand) menuCommand->setProperty(kLeavesProperty, true);
    if (onUi()) watchQuit();
}

bool programLeaving() {
    return g_leaving;
}

void forgetProgramLeaving() {
    g_leaving = false;
}

UiWait::UiWait() {
    if (!onUi()) return;
    UiState& s = state();
    if (s.depth++ > 0) return;
    watchQuit();
    s.gate = new Gate;
    QCoreApplication::instance()->installEventFilter(s.gate);
}

UiWait::~UiWait() {
    if (!onUi()) return;
    UiState& s = state();
    if (--s.depth > 0) return;
    Gate* gate = std::exchange(s.gate, nullptr);
    if (!gate) return;
    QCoreApplication::instance()->removeEventFilter(gate);
    gate->release();
    delete gate;
}

bool UiWait::active() {
    return onUi() && state().depth > 0;
}

bool UiWait::step(uint32_t ms) {
    UiState& s = state();
    if (!onUi() || !s.gate) {
        if (ms > 0) sleepMs(ms);
        return true;
    }
    const auto ending = [&] {
        if (s.quitting || sessionEndSignalled()) g_leaving = true;
        return g_leaving || s.gate->endRequested;
    };
    if (ending()) return false;
    static const Event never = Event::create(Event::Reset::Manual, false);
    const uint32_t start = tickCount();
    for (;;) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        if (ending()) return false;
        const uint32_t spent = tickCount() - start;
        if (spent >= ms) return true;
        waitServingSends(never, std::min(kSliceMs, ms - spent));
    }
}

}  // namespace plat
