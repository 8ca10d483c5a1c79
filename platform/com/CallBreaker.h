#pragma once
// Calls a client may give up on from another thread. The connections made with
// one breaker are cut when it is pulled: a call waiting for a server that has
// stopped answering (a stopped process, a hung one) returns at once, as for a
// server that went away, and no connection is made with it afterwards. A wait
// on one of them that runs out of time pulls it too: a server that let one
// call go unanswered for the whole bound is not waited for again on the others.
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace plat {

class CallBreaker {
public:
    using Clock = std::chrono::steady_clock;

    // Cuts every connection made with this breaker; any thread, at any time.
    void pull();
    bool pulled() const;

    // While something waits for the server on one of the breaker's connections:
    // since when the server has said nothing (the wait's start, or its last
    // answer on any of them since). Nothing when nothing waits.
    std::optional<Clock::time_point> silentSince() const;

    // A wait for the server (a connection, a greeting, a call's answer), for as
    // long as it lasts. Say how it ended: an answer, or the bound running out.
    class Wait {
    public:
        explicit Wait(std::shared_ptr<CallBreaker> breaker);
        ~Wait();
        Wait(const Wait&) = delete;
        Wait& operator=(const Wait&) = delete;
        void answered();
        void timedOut();

    private:
        std::shared_ptr<CallBreaker> breaker_;
        bool ended_ = false;
    };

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
        const std::shared_ptr<CallBreaker>& breaker() const { return breaker_; }

    private:
        std::shared_ptr<CallBreaker> breaker_;
        int fd_ = -1;
    };

private:
    bool add(int fd);
    void remove(int fd);
    void beginWait();
    void endWait(bool answered);

    mutable std::mutex mutex_;
    std::vector<int> fds_;
    bool pulled_ = false;
    int waiting_ = 0;
    Clock::time_point quietSince_{};
};

}  // namespace plat
