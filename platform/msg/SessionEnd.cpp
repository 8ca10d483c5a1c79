/*
 * Turns SIGTERM, SIGHUP and SIGINT into a session-end round on the UI thread. The handler only
 * sets a flag and writes the signal's number into a non-blocking pipe. A socket notifier on the
 * read end wakes the UI thread, which empties the pipe, clears the flag and runs endSession over
 * the windows registered with addSessionEndWindow. The window list is guarded by its own mutex.
 */
#include "platform/msg/SessionEnd.h"

#include "platform/msg/Messages.h"
#include "platform/msg/Messaging.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <unistd.h>
#include <vector>

namespace plat {
namespace {

int signalPipe[2] = {-1, -1};
volatile sig_atomic_t signalled = 0;
std::mutex windowsMutex;
std::vector<WindowHandle> windows;

void onSignal(int signo) {
    // write may change errno, and the interrupted code may be about to read it, so it is put back.
    const int saved = errno;
    signalled = 1;
    const char byte = static_cast<char>(signo);
    // When the pipe is full the write fails and the byte is lost, but the bytes already in it
    // still wake the notifier.
    [[maybe_unused]] ssize_t n = write(signalPipe[1], &byte, 1);
    errno = saved;
}

std::vector<WindowHandle> registeredWindows() {
    std::lock_guard lock(windowsMutex);
    return windows;
}

// On the UI thread: ask, then tell.
void endSession() {
    std::vector<WindowHandle> targets = registeredWindows();
    // Handles of windows already gone are dropped, so they are neither asked nor counted.
    std::erase_if(targets, [](WindowHandle w) { return !isWindow(w); });
    if (targets.empty()) {
        QCoreApplication::quit();
        return;
    }
    bool allAgree = true;
    for (WindowHandle w : targets) {
        // Every window is asked even after one refuses, so each gets the query before any gets the
        // verdict.
        if (sendMessage(w, kMsgQueryEndSession, 0, 0) == 0) allAgree = false;
    }
    for (WindowHandle w : targets) sendMessage(w, kMsgEndSession, allAgree ? 1 : 0, 0);
}

void drainPipe() {
    char buffer[64];
    while (read(signalPipe[0], buffer, sizeof buffer) > 0) {
    }
}

}  // namespace

bool installSessionEndHandling(std::string* error) {
    // An open read end means it is already installed: a second call adds no second notifier.
    if (signalPipe[0] >= 0) return true;
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) {
        if (error) *error = "no application object to take the session's end to";
        return false;
    }
    if (pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        if (error) *error = std::string("cannot make the signal pipe: ") + std::strerror(errno);
        signalPipe[0] = signalPipe[1] = -1;
        return false;
    }
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signo : {SIGTERM, SIGHUP, SIGINT}) {
        if (sigaction(signo, &action, nullptr) != 0) {
            if (error) *error = std::string("cannot catch a signal: ") + std::strerror(errno);
            return false;
        }
    }
    auto* notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, app);
    QObject::connect(notifier, &QSocketNotifier::activated, app, [] {
        drainPipe();
        signalled = 0;
        endSession();
    });
    return true;
}

bool sessionEndSignalled() {
    return signalled != 0;
}

void addSessionEndWindow(WindowHandle window) {
    std::lock_guard lock(windowsMutex);
    if (std::find(windows.begin(), windows.end(), window) == windows.end()) windows.push_back(window);
}

void removeSessionEndWindow(WindowHandle window) {
    std::lock_guard lock(windowsMutex);
    std::erase(windows, window);
}

}  // namespace plat
