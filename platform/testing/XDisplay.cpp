#include "platform/testing/XDisplay.h"

#include "platform/testing/ProgramRun.h"

#include <chrono>
#include <csignal>
#include <exception>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sstream>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace plat::testing {
namespace {

const char* const kXvfb = "/usr/bin/Xvfb";
const char* const kOpenbox = "/usr/bin/openbox";
const char* const kXdotool = "/usr/bin/xdotool";

// The display's own programs name no system root: a test's clean-up of the
// programs in its root must leave the display standing.
EnvList displayEnv(const std::string& name) {
    return {{"DISPLAY", name}, {"VOREL_ROOT", ""}};
}

void endChild(pid_t pid) {
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    for (int i = 0; i < 100; ++i) {
        int raw = 0;
        if (waitpid(pid, &raw, WNOHANG) != 0) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    kill(pid, SIGKILL);
    int raw = 0;
    waitpid(pid, &raw, 0);
}

std::string trimmed(std::string s) {
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ')) s.pop_back();
    return s;
}

}  // namespace

XDisplay::XDisplay() {
    ok_ = start();
    if (!ok_) stop();
}

XDisplay::~XDisplay() {
    stop();
}

bool XDisplay::start() {
    for (const char* tool : {kXvfb, kOpenbox, kXdotool}) {
        if (access(tool, X_OK) != 0) {
            error_ = std::string(tool) + " is not installed (scripts/install-deps installs it)";
            return false;
        }
    }
    // Xvfb picks a free display number itself and writes it to the pipe once it
    // accepts connections, so parallel tests never race for a number.
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        error_ = "pipe failed";
        return false;
    }
    server_ = fork();
    if (server_ == 0) {
        setpgid(0, 0);
        // A test killed outright takes its display with it.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        dup2(fds[1], 3);   // dup2 clears close-on-exec on the copy
        const int null = open("/dev/null", O_RDWR);
        if (null >= 0) {
            dup2(null, 0);
            dup2(null, 1);
            dup2(null, 2);
        }
        setenv("VOREL_ROOT", "", 1);
        execl(kXvfb, kXvfb, "-displayfd", "3", "-screen", "0", "1280x1024x24", "-nolisten", "tcp", "-noreset",
              static_cast<char*>(nullptr));
        _exit(127);
    }
    close(fds[1]);
    std::string number;
    pollfd p{fds[0], POLLIN, 0};
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < end) {
        if (poll(&p, 1, 200) > 0) {
            char c = 0;
            const ssize_t n = read(fds[0], &c, 1);
            if (n <= 0 || c == '\n') break;
            number.push_back(c);
        }
    }
    close(fds[0]);
    if (number.empty()) {
        error_ = "Xvfb did not start";
        return false;
    }
    name_ = ":" + number;

    manager_ = fork();
    if (manager_ == 0) {
        setpgid(0, 0);
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        const int null = open("/dev/null", O_RDWR);
        if (null >= 0) {
            dup2(null, 0);
            dup2(null, 1);
            dup2(null, 2);
        }
        setenv("DISPLAY", name_.c_str(), 1);
        setenv("VOREL_ROOT", "", 1);
        execl(kOpenbox, kOpenbox, "--sm-disable", static_cast<char*>(nullptr));
        _exit(127);
    }
    // The window manager is up once it has published its desktops.
    const bool managed = waitUntil([&] {
        bool succeeded = false;
        xdotool({"get_num_desktops"}, &succeeded);
        return succeeded;
    }, 30000, 100);
    if (!managed) {
        error_ = "openbox did not start on " + name_;
        return false;
    }
    return true;
}

void XDisplay::stop() {
    endChild(manager_);
    manager_ = 0;
    endChild(server_);
    server_ = 0;
}

std::string XDisplay::xdotool(const std::vector<std::string>& args, bool* succeeded) const {
    std::vector<std::string> argv{kXdotool};
    argv.insert(argv.end(), args.begin(), args.end());
    int status = -1;
    std::string out = runToEnd(argv, displayEnv(name_), 20000, &status);
    if (succeeded) *succeeded = status == 0;
    return out;
}

namespace {
std::vector<std::string> idsIn(const std::string& out) {
    std::istringstream lines(out);
    std::vector<std::string> ids;
    for (std::string line; std::getline(lines, line);)
        if (!line.empty() && line.find_first_not_of("0123456789") == std::string::npos) ids.push_back(line);
    return ids;
}
}  // namespace

// A search walks every window of the display; one destroyed under it (a box
// closing, a frame the window manager drops) makes the X library end xdotool
// with an error and no ids, as if nothing matched. Such a search is made again:
// an empty list must mean that no window matches, never that the walk failed.
bool XDisplay::search(const std::vector<std::string>& criteria, std::vector<std::string>* ids) const {
    std::vector<std::string> args{"search", "--onlyvisible"};
    args.insert(args.end(), criteria.begin(), criteria.end());
    for (int attempt = 0; attempt < kSearchAttempts; ++attempt) {
        if (attempt > 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        const std::string out = xdotool(args);
        *ids = idsIn(out);
        if (out.find("X Error of failed request") == std::string::npos) return true;
    }
    return false;
}

std::vector<std::string> XDisplay::findWindows(const std::string& titleRegex) const {
    std::vector<std::string> ids;
    search({"--name", titleRegex}, &ids);
    return ids;
}

std::vector<std::string> XDisplay::windowsOfProcess(pid_t pid) const {
    std::vector<std::string> ids;
    search({"--pid", std::to_string(pid)}, &ids);
    return ids;
}

std::string XDisplay::waitForWindow(const std::string& titleRegex, int boundMs) const {
    std::string found;
    waitUntil([&] {
        std::vector<std::string> ids = findWindows(titleRegex);
        if (!ids.empty()) found = ids.front();
        return !found.empty();
    }, boundMs, 100);
    return found;
}

bool XDisplay::waitForNoWindow(const std::string& titleRegex, int boundMs) const {
    return waitUntil([&] {
        std::vector<std::string> ids;
        return search({"--name", titleRegex}, &ids) && ids.empty();
    }, boundMs, 100);
}

std::string XDisplay::windowTitle(const std::string& id) const {
    return trimmed(xdotool({"getwindowname", id}));
}

std::string XDisplay::ownerOf(const std::string& id, std::string* property) const {
    const std::string out = runToEnd({"/usr/bin/xprop", "-id", id, "WM_TRANSIENT_FOR"}, displayEnv(name_), 20000);
    if (property) *property = out;
    // "WM_TRANSIENT_FOR(WINDOW): window id # 0x400008"
    const std::string mark = "window id # ";
    const size_t at = out.find(mark);
    if (at == std::string::npos) return "";
    try {
        return std::to_string(std::stoul(out.substr(at + mark.size()), nullptr, 16));
    } catch (const std::exception&) {
        return "";
    }
}

// Keys go to the focus of the window made active, not to the window by id: a box
// that goes on the key press would otherwise lose the release, and the key would
// repeat into whatever has the focus next.
bool XDisplay::key(const std::string& id, const std::string& keys) const {
    bool succeeded = false;
    xdotool({"windowactivate", "--sync", id}, &succeeded);
    if (!succeeded) return false;
    xdotool({"key", "--clearmodifiers", keys}, &succeeded);
    return succeeded;
}

bool XDisplay::type(const std::string& id, const std::string& text) const {
    bool succeeded = false;
    xdotool({"windowactivate", "--sync", id}, &succeeded);
    if (!succeeded) return false;
    xdotool({"type", "--clearmodifiers", text}, &succeeded);
    return succeeded;
}

bool XDisplay::click(const std::string& id, int x, int y) const {
    bool succeeded = false;
    xdotool({"windowactivate", "--sync", id}, &succeeded);
    if (!succeeded) return false;
    xdotool({"mousemove", "--window", id, std::to_string(x), std::to_string(y), "click", "1"}, &succeeded);
    return succeeded;
}

}  // namespace plat::testing
