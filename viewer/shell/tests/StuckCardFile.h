#pragma once
// A file on the card whose read hangs in the kernel, as on a failing reader or a
// card that stopped answering: a pipe whose one writer, the test, never writes.
// A read of it waits until Release(), after which it reads as empty and the file
// is gone. The test sees the read under way as the pipe's descriptors held open
// by the reading process.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <filesystem>
#include <mutex>
#include <string>

class StuckCardFile {
public:
    explicit StuckCardFile(std::filesystem::path path) : path_(std::move(path))
    {
        std::error_code ec;
        std::filesystem::create_directories(path_.parent_path(), ec);
        if (::mkfifo(path_.c_str(), 0644) == 0)
            writer_ = ::open(path_.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    }
    ~StuckCardFile() { Release(); }
    StuckCardFile(const StuckCardFile&) = delete;
    StuckCardFile& operator=(const StuckCardFile&) = delete;

    bool ok() const { return writer_ >= 0; }

    // How many descriptors of process `pid` name the file (the test's own
    // writer counts when the reader is the test itself).
    int OpenIn(pid_t pid) const
    {
        const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
        DIR* dir = ::opendir(fds.c_str());
        if (!dir)
            return 0;
        int n = 0;
        while (const dirent* e = ::readdir(dir)) {
            char target[4096];
            const ssize_t len = ::readlink((fds + "/" + e->d_name).c_str(), target, sizeof target - 1);
            if (len > 0 && std::string(target, static_cast<size_t>(len)) == path_.string())
                ++n;
        }
        ::closedir(dir);
        return n;
    }

    // The read under way ends (with nothing), and the file is gone. Callable
    // from any thread, more than once.
    void Release()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (writer_ < 0)
            return;
        ::unlink(path_.c_str());
        ::close(writer_);
        writer_ = -1;
    }

private:
    std::filesystem::path path_;
    std::mutex mutex_;
    int writer_ = -1;
};
