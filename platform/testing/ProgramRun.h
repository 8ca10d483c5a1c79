#pragma once
// The suite's real programs, run by a test as a user would run them: installed
// into the test's own system root, started as children with the test's
// environment, interrupted with signals, and waited for with bounds.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

namespace plat::testing {

class XDisplay;

using EnvList = std::vector<std::pair<std::string, std::string>>;

class ProgramRun {
public:
    struct Options {
        std::vector<std::string> args;
        EnvList env;                        // added to (or replacing in) the test's environment
        const XDisplay* display = nullptr;  // null: Qt's offscreen platform
        std::filesystem::path logFile;      // standard output and error; empty: a file in the temp folder
    };

    ProgramRun(const std::filesystem::path& program, Options options);
    ~ProgramRun();   // whatever is left of the program's process group is killed and reaped
    ProgramRun(const ProgramRun&) = delete;
    ProgramRun& operator=(const ProgramRun&) = delete;

    bool started() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }
    bool running();
    void signal(int sig);
    // The exit status (128 + N when signal N ended it), or nothing when the
    // program still runs after boundMs.
    std::optional<int> waitExit(int boundMs);
    std::string output() const;
    const std::filesystem::path& logFile() const { return log_; }

private:
    pid_t pid_ = -1;
    std::optional<int> status_;
    std::filesystem::path log_;
    bool ownLog_ = false;
};

// Runs a program to its end (bounded), giving its standard output; *status is
// its exit status, or -1 when it did not start or end in time.
std::string runToEnd(const std::vector<std::string>& argv, const EnvList& env = {}, int boundMs = 60000,
                     int* status = nullptr);

// Installs this build into the system root, as the suite's installer does for
// a user; then the programs are root/"Lumora"/"Lumora", "Wakely" and so on.
bool installSuite(const std::filesystem::path& root, std::string* error);

// Ends every process started in that root (its programs start others detached,
// in sessions of their own, so killing the test's children is not enough).
void killProgramsInRoot(const std::filesystem::path& root);

// Polls until the condition holds or the bound passes.
bool waitUntil(const std::function<bool()>& condition, int boundMs, int stepMs = 50);

std::vector<std::string> readLines(const std::filesystem::path& file);

// Real photographs for a test's card: Debian's wallpaper package, the smallest
// first, at most count of them, one file each.
std::vector<std::filesystem::path> wallpaperPhotographs(size_t count);
// Whether a whole line (ended by its newline) holding the text appears in the
// file within the bound.
bool waitForLine(const std::filesystem::path& file, const std::string& text, int boundMs);

}  // namespace plat::testing
