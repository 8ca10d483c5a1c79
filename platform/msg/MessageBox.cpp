#include "platform/msg/MessageBox.h"
#include "platform/msg/UiWait.h"

#include "platform/msg/OwnerWindow.h"

#include "platform/msg/UiThread.h"

#include <QApplication>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPointer>
#include <QWidget>

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <mutex>
#include <unistd.h>
#include <vector>

namespace plat {
namespace {

std::mutex responderMutex;
MessageBoxResponder responder;

MessageBoxResponder currentResponder() {
    std::lock_guard lock(responderMutex);
    return responder;
}

QMessageBox::Icon qtIcon(MessageIcon icon) {
    switch (icon) {
    case MessageIcon::Stop: return QMessageBox::Critical;
    case MessageIcon::Exclamation: return QMessageBox::Warning;
    case MessageIcon::Information: return QMessageBox::Information;
    case MessageIcon::Question: return QMessageBox::Question;
    case MessageIcon::None: break;
    }
    return QMessageBox::NoIcon;
}

std::vector<std::pair<QMessageBox::StandardButton, int>> buttonsOf(MessageButtons buttons) {
    switch (buttons) {
    case MessageButtons::OkCancel: return {{QMessageBox::Ok, kAnswerOk}, {QMessageBox::Cancel, kAnswerCancel}};
    case MessageButtons::YesNo: return {{QMessageBox::Yes, kAnswerYes}, {QMessageBox::No, kAnswerNo}};
    case MessageButtons::YesNoCancel:
        return {{QMessageBox::Yes, kAnswerYes}, {QMessageBox::No, kAnswerNo}, {QMessageBox::Cancel, kAnswerCancel}};
    case MessageButtons::Ok: break;
    }
    return {{QMessageBox::Ok, kAnswerOk}};
}

// $VOREL_MESSAGE_LOG, when set, gets one line per box before it waits for its
// answer, so that a test driving the real program reads what the user was told.
void logBox(const MessageBoxRequest& request) {
    const char* log = std::getenv("VOREL_MESSAGE_LOG");
    if (!log || !*log) return;
    std::string text = request.text;
    if (!request.details.empty()) text += "\ndetails:\n" + request.details;
    for (size_t at = 0; (at = text.find('\n', at)) != std::string::npos;) text.replace(at, 1, " | ");
    const std::string line = "box: " + request.caption + ": " + text + "\n";
    const int fd = open(log, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) return;
    (void)!write(fd, line.data(), line.size());
    close(fd);
}

int showOnUiThread(const MessageBoxRequest& request) {
    // The user asked the program to end: a box now would only hold that up.
    if (programLeaving()) return 0;
    logBox(request);
    // A box that must be seen brings its owner back first: a minimised or
    // buried window would leave the box without the window it speaks about.
    if (request.topmost) {
        if (QWidget* owner = ownerWindow(request.owner)) {
            if (owner->isMinimized()) owner->setWindowState(owner->windowState() & ~Qt::WindowMinimized);
            owner->show();
            owner->raise();
            owner->activateWindow();
        }
    }
    if (MessageBoxResponder answer = currentResponder()) return answer(request);
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return 0;
    QMessageBox box(qtIcon(request.icon), QString::fromStdString(request.caption),
                    QString::fromStdString(request.text), QMessageBox::NoButton, ownerWindow(request.owner));
    if (!request.details.empty()) box.setDetailedText(QString::fromStdString(request.details));
    auto buttons = buttonsOf(request.buttons);
    for (const auto& [button, answer] : buttons) box.addButton(button);
    size_t def = request.defaultButton >= 1 ? static_cast<size_t>(request.defaultButton - 1) : 0;
    if (def < buttons.size()) box.setDefaultButton(buttons[def].first);
    if (request.topmost) box.setWindowFlag(Qt::WindowStaysOnTopHint);
    else keepAboveTopmost(&box, box.parentWidget());
    // Nobody sees a box on a screen-less platform: an unattended run says on its
    // standard error what it is waiting for.
    if (QGuiApplication::platformName() == QLatin1String("offscreen"))
        std::fprintf(stderr, "message box: %s: %s\n", request.caption.c_str(), request.text.c_str());
    const int chosen = box.exec();
    for (const auto& [button, answer] : buttons) {
        if (chosen == button) return answer;
    }
    // Closed without a button: what Escape means for these buttons.
    return request.buttons == MessageButtons::YesNo ? kAnswerNo
           : request.buttons == MessageButtons::Ok  ? kAnswerOk
                                                    : kAnswerCancel;
}

}  // namespace

int showMessageBox(const MessageBoxRequest& request) {
    return runModalOnUiThread([&] { return showOnUiThread(request); }, 0);
}

void setMessageBoxResponder(MessageBoxResponder r) {
    std::lock_guard lock(responderMutex);
    responder = std::move(r);
}

}  // namespace plat
