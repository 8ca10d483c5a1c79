#include "platform/com/CallBreaker.h"

#include <sys/socket.h>

#include <algorithm>

namespace plat {

void CallBreaker::pull() {
    std::lock_guard lock(mutex_);
    pulled_ = true;
    // Shut down, not closed: the descriptors stay their connections' until they let go.
    for (const int fd : fds_) ::shutdown(fd, SHUT_RDWR);
}

bool CallBreaker::pulled() const {
    std::lock_guard lock(mutex_);
    return pulled_;
}

std::optional<CallBreaker::Clock::time_point> CallBreaker::silentSince() const {
    std::lock_guard lock(mutex_);
    if (waiting_ == 0) return std::nullopt;
    return quietSince_;
}

void CallBreaker::beginWait() {
    std::lock_guard lock(mutex_);
    if (waiting_++ == 0) quietSince_ = Clock::now();
}

void CallBreaker::endWait(bool answered) {
    std::lock_guard lock(mutex_);
    --waiting_;
    if (answered) quietSince_ = Clock::now();
}

bool CallBreaker::add(int fd) {
    std::lock_guard lock(mutex_);
    if (pulled_) return false;
    fds_.push_back(fd);
    return true;
}

void CallBreaker::remove(int fd) {
    std::lock_guard lock(mutex_);
    const auto at = std::find(fds_.begin(), fds_.end(), fd);
    if (at != fds_.end()) fds_.erase(at);
}

CallBreaker::Wait::Wait(std::shared_ptr<CallBreaker> breaker) : breaker_(std::move(breaker)) {
    if (breaker_) breaker_->beginWait();
}

CallBreaker::Wait::~Wait() {
    if (breaker_ && !ended_) breaker_->endWait(false);
}

void CallBreaker::Wait::answered() {
    if (!breaker_ || ended_) return;
    ended_ = true;
    breaker_->endWait(true);
}

void CallBreaker::Wait::timedOut() {
    if (!breaker_ || ended_) return;
    ended_ = true;
    breaker_->endWait(false);
    breaker_->pull();
}

CallBreaker::Link::Link(std::shared_ptr<CallBreaker> breaker, int fd) : breaker_(std::move(breaker)) {
    if (breaker_ && breaker_->add(fd)) fd_ = fd;
}

CallBreaker::Link::~Link() {
    if (breaker_ && fd_ >= 0) breaker_->remove(fd_);
}

}  // namespace plat
