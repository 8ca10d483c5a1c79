#include "viewer/transfer/PreviewsAhead.h"

#include <algorithm>
#include <numeric>
#include <system_error>

PreviewsAhead::PreviewsAhead(size_t count, Reader read, unsigned threads, size_t window, Drop drop,
                             std::vector<double> costs)
    : read_(std::move(read)),
      drop_(std::move(drop)),
      window_(std::max<size_t>(window, 1)),
      leads_(costs.size() == count ? Leads(costs, threads) : std::vector<double>{}),
      abort_(plat::Event::create(plat::Event::Reset::Manual, false)),
      slots_(count),
      horizon_(std::min(count, window_)) {
    for (unsigned i = 0; i < threads; ++i) {
        try {
            threads_.emplace_back(&PreviewsAhead::ReadLoop, this);
        } catch (const std::system_error&) {
            break;  // fewer readers; the worker reads the rest itself
        }
    }
}

PreviewsAhead::~PreviewsAhead() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    abort_.set();
    changed_.notify_all();
    for (std::thread& t : threads_) t.join();
    Records left;
    for (size_t i = 0; i < slots_.size(); ++i)
        if (slots_[i].record) left.emplace_back(i, std::move(slots_[i].record));
    Dropped(left);
}

void PreviewsAhead::Dropped(Records& records) {
    if (drop_)
        for (auto& [index, record] : records) drop_(index, record);
    records.clear();
}

// Three readers for every five cores, rounded up, and at most six: the
// worker, its copies' commits and the kernel's writing need the rest, and
// readers on every core slow the whole transfer (eight cores: five readers
// beat six by several percent); with two cores, two readers still beat one,
// as the commits mostly wait for the medium.
unsigned PreviewsAhead::ThreadsBeside(unsigned cores) { return std::clamp((std::max(cores, 1u) * 3 + 4) / 5, 1u, 6u); }

bool PreviewsAhead::take(size_t index, std::unique_ptr<PictureRecord>* record) {
    record->reset();
    std::unique_lock<std::mutex> lock(mutex_);
    if (index >= slots_.size()) return false;
    Records passedOver;
    for (size_t i = passed_; i < index; ++i) {
        if (slots_[i].state == State::Reading) continue;  // given up when its read ends
        if (slots_[i].record) passedOver.emplace_back(i, std::move(slots_[i].record));
        slots_[i].state = State::Given;
    }
    passed_ = std::max(passed_, index);
    horizon_ = std::max(horizon_, std::min(slots_.size(), index + 1 + window_));
    changed_.notify_all();
    if (!passedOver.empty()) {
        lock.unlock();
        Dropped(passedOver);
        lock.lock();
    }
    Slot& slot = slots_[index];
    changed_.wait(lock, [&] { return slot.state != State::Reading; });
    *record = std::move(slot.record);  // none unless read ahead, and read well
    slot.state = State::Given;
    return *record != nullptr;
}

std::vector<double> PreviewsAhead::Leads(const std::vector<double>& costs, unsigned readers) {
    // While one read of the usual cost runs, the other readers get through
    // about one picture each, and the worker as many: a read costing n times
    // the usual starts (n - 1) times that many places early.
    std::vector<double> leads(costs.size(), 0.0);
    const double mean = costs.empty() ? 0 : std::accumulate(costs.begin(), costs.end(), 0.0) / static_cast<double>(costs.size());
    if (mean <= 0) return leads;
    for (size_t i = 0; i < costs.size(); ++i) leads[i] = std::max(costs[i] / mean - 1, 0.0) * readers;
    return leads;
}

bool PreviewsAhead::NextToRead(size_t* index) {
    while (next_ < horizon_ && slots_[next_].state != State::Waiting) ++next_;
    if (next_ >= horizon_) return false;
    // the picture whose read is due first, a costly one counted as its lead earlier
    const auto due = [this](size_t i) { return static_cast<double>(i) - (leads_.empty() ? 0 : leads_[i]); };
    size_t best = next_;
    for (size_t i = next_ + 1; i < horizon_; ++i)
        if (slots_[i].state == State::Waiting && due(i) < due(best)) best = i;
    *index = best;
    slots_[best].state = State::Reading;
    return true;
}

void PreviewsAhead::ReadLoop() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        size_t index = 0;
        changed_.wait(lock, [&] { return stop_ || NextToRead(&index); });
        if (stop_) return;
        lock.unlock();
        std::unique_ptr<PictureRecord> record;
        const int32_t r = read_(index, record, &abort_);
        lock.lock();
        Slot& slot = slots_[index];
        const bool wanted = index >= passed_;
        if (r == 0 && wanted) slot.record = std::move(record);
        slot.state = wanted ? State::Ready : State::Given;
        changed_.notify_all();
        if (r == 0 && record) {
            Records late;
            late.emplace_back(index, std::move(record));
            lock.unlock();
            Dropped(late);
            lock.lock();
        }
    }
}
