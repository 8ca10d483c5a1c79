#include "viewer/transfer/CatalogWatch.h"

#include "viewer/transfer/TransferCatalog.h"

#include "platform/thread/Waitable.h"

CatalogWatch::CatalogWatch(TransferCatalog* catalog, plat::Event cancel, uint32_t graceMs)
    : cancel_(std::move(cancel)),
      stop_(plat::Event::create(plat::Event::Reset::Manual, false)),
      thread_([this, catalog, graceMs] { Watch(catalog, graceMs); }) {}

CatalogWatch::~CatalogWatch() {
    stop_.set();
    thread_.join();
}

void CatalogWatch::Watch(TransferCatalog* catalog, uint32_t graceMs) {
    if (plat::waitForMany({&stop_, &cancel_}, plat::WaitMode::Any, plat::kInfinite) != plat::kWaitSignalled + 1)
        return;
    if (plat::waitFor(stop_, graceMs) == plat::kWaitTimeout) catalog->Abandon();
}
