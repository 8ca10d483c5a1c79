/*
 * Starts the suite's programs and helper tools as child processes of a test and waits for them
 * with bounds. The ProgramRun constructor builds the child's environment (leak suppressions, Qt
 * platform, display) and spawns the program in a process group of its own, with its output going
 * to a log file. waitExit polls the child and keeps its status in status_. running, signal and the
 * destructor consult status_ so that a reaped pid is never signalled again. runToEnd is the
 * one-shot form used by installSuite and by the display's tools. waitUntil is the polling loop
 * under killProgramsInRoot and waitForLine.
 */
#include "platform/testing/ProgramRun.h"

#include "platform/proc/Process.h"
#include "platform/testing/TempRoot.h"
#include "platform/testing/XDisplay.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <algorithm>
#include <map>
#include <set>
#include <sstream>
#include <string_view>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace plat::testing {
namespace fs = std::filesystem;

namespace {

// The test's environment with the overrides applied, as execve wants it.
std::vector<std::string> environmentWith(const EnvList& overrides) {
    // A map, so a name seen again replaces its earlier value and the result comes out sorted by
    // name.
    std::map<std::string, std::string> env;
    for (char** e = environ; *e; ++e) {
        const char* eq = std::strchr(*e, '=');
        // Entries without '=' are dropped; the value starts after the first '=', so "A=b=c" gives
        // A the value "b=c".
        if (eq) env[std::string(*e, static_cast<size_t>(eq - *e))] = eq + 1;
    }
    // Overrides go in last, so they win; among overrides with the same name the later one wins.
    for (const auto& [name, value] : overrides) env[name] = value;
    std::vector<std::string> out;
    for (const auto& [name, value] : env) out.push_back(name + "=" + value);
    return out;
}

// The pointers point into the strings, so those must stay alive and unresized until execve; the
// trailing null ends the list as execve requires.
std::vector<char*> pointersTo(std::vector<std::string>& strings) {
    std::vector<char*> out;
    for (std::string& s : strings) out.push_back(s.data());
    out.push_back(nullptr);
    return out;
}

// Forks and execs argv with the environment; the child leads a process group of
// its own so that everything it starts (that stays in the group) can be ended at once.
// Its standard output goes to outFd (standard error too), standard input is /dev/null.
pid_t spawn(std::vector<std::string> argv, const EnvList& env, int outFd) {
    // Built before fork, so the child only rearranges descriptors and execs.
    std::vector<std::string> envStrings = environmentWith(env);
    std::vector<char*> args = pointersTo(argv);
    std::vector<char*> envp = pointersTo(envStrings);
    const pid_t pid = fork();
    // The parent gets the child's pid, or -1 when fork failed.
    if (pid != 0) return pid;
    setpgid(0, 0);
    int in = open("/dev/null", O_RDONLY);
    if (in >= 0) dup2(in, 0);
    if (outFd >= 0) {
        dup2(outFd, 1);
        dup2(outFd, 2);
    }
    // execve does no PATH search, so argv[0] must be a full path to the program.
    execve(args[0], args.data(), envp.data());
    // 127 marks a program that could not be executed.
    _exit(127);
}

// A child ended by SIGTERM (15) gives 128 + 15 = 143, as a shell reports it; -1 when the status is
// neither an exit nor a signal.
int statusOf(int raw) {
    if (WIFEXITED(raw)) return WEXITSTATUS(raw);
    if (WIFSIGNALED(raw)) return 128 + WTERMSIG(raw);
    return -1;
}

std::string readAll(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The leak suppressions of platform/testing/SanitizerDefaults.cpp, as a file.
// Written once a test process, removed when it ends.
fs::path leakSuppressions() {
    struct File {
        // The pid in the name keeps test processes running at once from sharing a file.
        fs::path path = fs::temp_directory_path() / ("vorel-leaks-" + std::to_string(getpid()) + ".supp");
        File() { std::ofstream(path) << "leak:libfontconfig.so\nleak:libdbus-1.so\n"; }
        ~File() {
            std::error_code ec;
            fs::remove(path, ec);
        }
    };
    // The function-local static is created on the first call and destroyed, with its file, at
    // process exit.
    static const File file;
    return file.path;
}

}  // namespace

ProgramRun::ProgramRun(const fs::path& program, Options options) {
    log_ = options.logFile;
    if (log_.empty()) {
        std::string tmpl = (fs::temp_directory_path() / "vorel-program-XXXXXX").string();
        // mkstemp only reserves a unique name here; the file is reopened below for appending.
        const int fd = mkstemp(tmpl.data());
        if (fd >= 0) close(fd);
        log_ = tmpl;
        ownLog_ = true;
    }
    // Close-on-exec keeps this descriptor out of other children, while the dup2 copies in spawn
    // stay open in this child. If open fails, out is -1 and the child keeps the test's own output.
    const int out = open(log_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    EnvList env = options.env;
    // A sanitizer build of a program reports the caches that system libraries keep
    // for the life of the process as leaks at exit; the test programs skip them too.
    env.insert(env.begin(), {"LSAN_OPTIONS", "suppressions=" + leakSuppressions().string()});
    if (options.display) {
        env.insert(env.begin(), {"QT_QPA_PLATFORM", "xcb"});
        env.insert(env.begin(), {"DISPLAY", options.display->name()});
    } else {
        env.insert(env.begin(), {"QT_QPA_PLATFORM", "offscreen"});
    }
    std::vector<std::string> argv{program.string()};
    argv.insert(argv.end(), options.args.begin(), options.args.end());
    pid_ = spawn(argv, env, out);
    if (out >= 0) close(out);
}

ProgramRun::~ProgramRun() {
    if (pid_ > 0 && !status_) {
        // The group kill ends what the program started; the direct kill covers a child that has
        // not yet made its own group.
        kill(-pid_, SIGKILL);
        kill(pid_, SIGKILL);
        int raw = 0;
        waitpid(pid_, &raw, 0);
    }
    if (ownLog_) {
        std::error_code ec;
        fs::remove(log_, ec);
    }
}

bool ProgramRun::running() {
    // A bound of 0 checks once without sleeping, and reaps the child if it has ended.
    return pid_ > 0 && !waitExit(0);
}

void ProgramRun::signal(int sig) {
    if (pid_ > 0 && !status_) kill(pid_, sig);
}

std::optional<int> ProgramRun::waitExit(int boundMs) {
    // Once a status is recorded it is returned every time; a run that never started gives nothing.
    if (status_ || pid_ <= 0) return status_;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(boundMs);
    for (;;) {
        int raw = 0;
        const pid_t r = waitpid(pid_, &raw, WNOHANG);
        if (r == pid_) {
            status_ = statusOf(raw);
            return status_;
        }
        // waitpid failing (the child already reaped, for one) records -1 so later calls stop
        // waiting.
        if (r < 0) {
            status_ = -1;
            return status_;
        }
        if (std::chrono::steady_clock::now() >= end) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

std::string ProgramRun::output() const {
    return readAll(log_);
}

std::string runToEnd(const std::vector<std::string>& argv, const EnvList& env, int boundMs, int* status) {
    if (status) *status = -1;
    std::string tmpl = (fs::temp_directory_path() / "vorel-run-XXXXXX").string();
    const int fd = mkstemp(tmpl.data());
    // On failure the output is empty and *status stays -1.
    if (fd < 0) return {};
    const pid_t pid = spawn(argv, env, fd);
    close(fd);
    std::string out;
    if (pid > 0) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(boundMs);
        int raw = 0;
        pid_t r = 0;
        while ((r = waitpid(pid, &raw, WNOHANG)) == 0 && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (r == pid) {
            if (status) *status = statusOf(raw);
        } else {
            kill(-pid, SIGKILL);
            kill(pid, SIGKILL);
            waitpid(pid, &raw, 0);
        }
        // The output is read even after a kill, so a hung tool still shows what it printed.
        out = readAll(tmpl);
    }
    std::error_code ec;
    fs::remove(tmpl, ec);
    return out;
}

bool installSuite(const fs::path& root, std::string* error) {
    const fs::path installer = buildDir() / "platform" / "sysroot" / "vorel-install";
    int status = -1;
    const std::string out =
        // --no-desktop: a test's root never lands in the menus of the user running the tests.
        runToEnd({installer.string(), "--build", buildDir().string(), "--root", root.string(), "--no-desktop"}, {},
                 120000, &status);
    // Any other status, including -1 for a timeout, is reported along with the installer's output.
    if (status == 0) return true;
    if (error) *error = "vorel-install failed (" + std::to_string(status) + "): " + out;
    return false;
}

void killProgramsInRoot(const fs::path& root) {
    // Twice over: a program may start another while the first round ends it.
    for (int round = 0; round < 2; ++round) {
        std::vector<RunningProcess> processes;
        // If the process list cannot be read, nothing is killed.
        if (listUserProcesses(&processes) != ProcResult::Ok) return;
        std::vector<pid_t> ours;
        for (const RunningProcess& p : processes)
            if (p.pid != getpid() && isProcessInRoot(p, root)) ours.push_back(p.pid);
        for (pid_t pid : ours) kill(pid, SIGKILL);
        // Each round waits up to 10 s for every killed process to go.
        waitUntil([&] {
            for (pid_t pid : ours)
                if (isProcessAlive(pid)) return false;
            return true;
        }, 10000);
    }
}

bool waitUntil(const std::function<bool()>& condition, int boundMs, int stepMs) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(boundMs);
    for (;;) {
        // The condition is checked before the deadline, so even a bound of 0 checks it once.
        if (condition()) return true;
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(stepMs));
    }
}

std::vector<std::string> readLines(const fs::path& file) {
    std::vector<std::string> lines;
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

std::vector<fs::path> wallpaperPhotographs(size_t count) {
    // Canonical paths in a set drop files reached through more than one link.
    std::set<fs::path> files;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator("/usr/share/wallpapers", ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        const fs::path& p = it->path();
        if (p.extension() == ".jpg" && p.parent_path().filename() == "images") files.insert(fs::canonical(p, ec));
    }
    std::vector<fs::path> sorted(files.begin(), files.end());
    // A stable sort by size keeps same-size files in path order, so the choice repeats from run to
    // run.
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const fs::path& a, const fs::path& b) { return fs::file_size(a) < fs::file_size(b); });
    if (sorted.size() > count) sorted.resize(count);
    return sorted;
}

bool waitForLine(const fs::path& file, const std::string& text, int boundMs) {
    return waitUntil([&] {
        std::ifstream in(file, std::ios::binary);
        // The whole file is read afresh on every poll, so text appended between polls is seen.
        const std::string all(std::istreambuf_iterator<char>(in), {});
        // Only lines ended by their newline: a long line written in one call can
        // be read half-written (the file grows a page at a time), and the caller
        // reads the line once it is found.
        for (size_t start = 0, end; (end = all.find('\n', start)) != std::string::npos; start = end + 1)
            if (std::string_view(all).substr(start, end - start).find(text) != std::string_view::npos) return true;
        return false;
    }, boundMs);
}

}  // namespace plat::testing
