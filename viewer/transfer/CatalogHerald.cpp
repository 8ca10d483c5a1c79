/*
 * Batches catalog notices: Add queues a path and returns its ticket. Whichever committing thread
 * first needs an untold ticket in Told sends every queued path in one ExpectAssets call, made
 * outside the lock. Close stops further telling. One condition variable wakes all waiters on each
 * change.
 */
#include "viewer/transfer/CatalogHerald.h"

size_t CatalogHerald::Add(std::string picturePath) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return !telling_ || waiting_.size() < kAhead || closed_; });
    waiting_.push_back(std::move(picturePath));
    return ++added_;
}

void CatalogHerald::Told(size_t ticket) {
    std::unique_lock<std::mutex> lock(mutex_);
    while (told_ < ticket && !closed_) {
        if (telling_) {
            changed_.wait(lock);
            continue;
        }
        telling_ = true;
        std::vector<std::string> batch = std::move(waiting_);
        waiting_.clear();
        // Only paths added so far are in the batch; with added_ at 5, told_ becomes 5 even if more
        // arrive during the call.
        const size_t upTo = added_;
        lock.unlock();
        try {
            catalog_->ExpectAssets(batch);
        } catch (...) {
            // only a help for a run that ends before adding them: the adding says whether the catalog is there
        }
        lock.lock();
        told_ = upTo;
        telling_ = false;
        changed_.notify_all();
    }
}

void CatalogHerald::Close() {
    std::unique_lock<std::mutex> lock(mutex_);
    closed_ = true;
    changed_.wait(lock, [this] { return !telling_; });
    changed_.notify_all();
}
