// The watch that gives a cancelled run's catalog program up, against a catalog
// whose silence the test sets.
#include "viewer/transfer/CatalogWatch.h"

#include "viewer/transfer/TransferCatalog.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

class QuietCatalog : public TransferCatalog {
public:
    int32_t OpenDatabase(const std::string&, const std::string&) override { return 0; }
    int32_t CatalogAsset(const std::string&) override { return 0; }
    int32_t CloseDatabase() override { return 0; }
    uint32_t ResultToMessageId(int32_t) override { return 0; }
    void Abandon() override { abandoned = true; }
    std::optional<Clock::time_point> SilentSince() const override {
        std::lock_guard lock(mutex);
        return silent;
    }
    void SetSilentSince(std::optional<Clock::time_point> since) {
        std::lock_guard lock(mutex);
        silent = since;
    }

    std::atomic<bool> abandoned{false};
    mutable std::mutex mutex;
    std::optional<Clock::time_point> silent;
};

bool abandonedWithin(const QuietCatalog& catalog, std::chrono::milliseconds bound) {
    const auto until = Clock::now() + bound;
    while (!catalog.abandoned && Clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return catalog.abandoned;
}

// Without a cancel nothing is given up however long the program is silent;
// after one, a program asked nothing is left alone (the run is settling its
// copies), and one that says nothing while a call waits is given up once it
// has had its grace from the cancel.
TEST(CatalogWatch, GivesUpOnlyAProgramThatSaysNothingAfterTheCancel) {
    constexpr uint32_t kGraceMs = 300;
    QuietCatalog catalog;
    plat::Event cancel = plat::Event::create(plat::Event::Reset::Manual, false);
    CatalogWatch watch(&catalog, cancel, kGraceMs);
    catalog.SetSilentSince(Clock::now() - std::chrono::hours(1));
    EXPECT_FALSE(abandonedWithin(catalog, std::chrono::milliseconds(4 * kGraceMs))) << "not cancelled";

    catalog.SetSilentSince(std::nullopt);
    cancel.set();
    EXPECT_FALSE(abandonedWithin(catalog, std::chrono::milliseconds(4 * kGraceMs))) << "nothing waited for";

    catalog.SetSilentSince(Clock::now());
    EXPECT_TRUE(abandonedWithin(catalog, std::chrono::minutes(1)));
}

// A watch that ends (the run's catalog goes) gives nothing up.
TEST(CatalogWatch, EndsWithoutGivingUp) {
    QuietCatalog catalog;
    plat::Event cancel = plat::Event::create(plat::Event::Reset::Manual, false);
    { CatalogWatch watch(&catalog, cancel, 60000); }
    {
        cancel.set();
        catalog.SetSilentSince(Clock::now());
        CatalogWatch watch(&catalog, cancel, 60000);
    }
    EXPECT_FALSE(catalog.abandoned);
}

}  // namespace
