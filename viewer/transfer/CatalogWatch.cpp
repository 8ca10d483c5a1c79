#include "viewer/transfer/CatalogWatch.h"

#include "viewer/transfer/TransferCatalog.h"

#include "platform/thread/Waitable.h"

#include <algorithm>
#include <chrono>

namespace {
// How often the silence of a cancelled run's catalog program is looked at.
constexpr uint32_t kLookMs = 100;
}  // namespace

CatalogWatch::CatalogWatch(TransferCatalog* catalog, plat::Event cancel, uint32_t graceMs)
    : cancel_(std::move(cancel)),
      stop_(plat::Event::create(plat::Event::Reset::Manual, false)),
      thread_([this, catalog, graceMs] { Watch(catalog, graceMs); }) {}

CatalogWatch::~CatalogWatch() {
    stop_.set();
    thread_.join();
}

void CatalogWatch::Watch(TransferCatalog* catalog, uint32_t graceMs) {
    using Clock = std::chrono::steady_clock;
    if (plat::waitForMany({&stop_, &cancel_}, plat::WaitMode::Any, plat::kInfinite) != plat::kWaitSignalled + 1)
        return;
    // The silence counts from the cancel at the earliest: the program gets its grace whatever it did before.
    const Clock::time_point cancelled = Clock::now();
    const auto grace = std::chrono::milliseconds(graceMs);
    while (plat::waitFor(stop_, kLookMs) == plat::kWaitTimeout) {
        const auto silent = catalog->SilentSince();
        if (silent && Clock::now() - std::max(*silent, cancelled) >= grace) {
            catalog->Abandon();
            return;
        }
    }
}
