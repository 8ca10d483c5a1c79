#pragma once
// Stream sockets in the file system for the object servers: close-on-exec
// descriptors, peers of the same user only, length-prefixed frames, and every
// wait bounded.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

namespace plat {

class SocketFd {
public:
    SocketFd() = default;
    explicit SocketFd(int fd) : fd_(fd) {}
    ~SocketFd() { reset(); }
    SocketFd(SocketFd&& o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
    SocketFd& operator=(SocketFd&& o) noexcept {
        if (this != &o) { reset(); fd_ = o.fd_; o.fd_ = -1; }
        return *this;
    }
    SocketFd(const SocketFd&) = delete;
    SocketFd& operator=(const SocketFd&) = delete;

    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    void reset(int fd = -1);

private:
    int fd_ = -1;
};

inline constexpr uint32_t kMaxFrameSize = 16u << 20;

enum class SocketIo { Ok, Closed, TimedOut, Failed };

// Connects to the socket at `path`; on failure the result is invalid and errno
// says why. A server that takes no new connections (its queue of them is full:
// it has stopped taking them) is tried again until `deadline`, or until `giveUp`
// says so; its failure is EAGAIN. A deadline already past tries once. The
// descriptor is non-blocking (the frame functions wait with their own bounds).
SocketFd connectUnixSocket(const std::filesystem::path& path, std::chrono::steady_clock::time_point deadline = {},
                           const std::function<bool()>& giveUp = {});
// Binds and listens at `path` (which must not exist); non-blocking.
SocketFd listenUnixSocket(const std::filesystem::path& path);
// Whether the process at the other end runs as this process's user.
bool peerIsSameUser(int fd);

SocketIo writeFrame(int fd, const std::string& payload, int timeoutMs);
// Reads one whole frame; a frame above kMaxFrameSize is Failed.
SocketIo readFrame(int fd, std::string* payload, int timeoutMs);

}  // namespace plat
