#pragma once
// A later run of a program, for tests of what one run leaves and the next finds:
// a forked process (its start is after everything written so far, once the
// clock has passed the last write), and its exit status or the signal that ended it.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

namespace plat::testing {

// Waits (bounded) until the clock stands well past the file's last change, so
// that a process started now starts after it.
inline void passBeyond(const std::filesystem::path& file) {
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0) return;
    const auto written = std::chrono::system_clock::from_time_t(st.st_ctim.tv_sec) +
                         std::chrono::nanoseconds(st.st_ctim.tv_nsec);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::system_clock::now() < written + std::chrono::milliseconds(50) &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
}

// Runs `body` in a new process; its wait status (-1 when it could not run).
template <typename Body>
int waitStatusOfProcess(Body body) {
    const pid_t child = ::fork();
    if (child == 0) ::_exit(body());
    int status = -1;
    if (child < 0 || ::waitpid(child, &status, 0) != child) return -1;
    return status;
}

// Runs `body` in a new process (a later run of the program); its exit status,
// -1 when it did not exit.
template <typename Body>
int inLaterProcess(Body body) {
    const int status = waitStatusOfProcess(body);
    return status != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace plat::testing
