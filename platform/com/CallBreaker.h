#pragma once
// Calls a client may give up on from another thread. The connections made with
// one breaker are cut when it is pulled: a call waiting for a server that has
// stopped answering (a stopped process, a hung one) returns at once, as for a
// server that went away, and no connection is made with it afterwards.
#include <memory>
#include <mutex>
#include <vector>

namespace plat {

class CallBreaker {
public:
    // Cuts every connection made with this breaker; any thread, at any time.
    void pull();
    bool pulled() const;

    // A connection's place on the breaker, for as long as its socket is open
    // (release it before the socket closes). Holds nothing when the breaker
    // was pulled already: the connection is not to be used.
    class Link {
    public:
        Link() = default;
        Link(std::shared_ptr<CallBreaker> breaker, int fd);
        ~Link();
        Link(Link&& o) noexcept : breaker_(std::move(o.breaker_)), fd_(o.fd_) { o.fd_ = -1; }
        Link& operator=(Link&&) = delete;
        Link(const Link&) = delete;
        bool cut() const { return breaker_ && fd_ < 0; }

    private:
        std::shared_ptr<CallBreaker> breaker_;
        int fd_ = -1;
    };

private:
    bool add(int fd);
    void remove(int fd);

    mutable std::mutex mutex_;
    std::vector<int> fds_;
    bool pulled_ = false;
};

}  // namespace plat
