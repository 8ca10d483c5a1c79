#pragma once
#include "platform/thread/Event.h"

#include <cstdint>
#include <thread>

class TransferCatalog;

// Lets a cancelled run stop waiting for a catalog program that does not answer
// (stopped, hung). Once the run is cancelled, a program that answers, or that
// is asked nothing (the run is settling its last copies), is left alone, so
// that a cancel normally leaves every copy catalogued; one that says nothing
// for `graceMs` while a call waits for it is given up, and the run names the
// pictures it did not take as for any catalog that refuses them.
class CatalogWatch {
public:
    CatalogWatch(TransferCatalog* catalog, plat::Event cancel, uint32_t graceMs);
    // Stops watching; the catalog is not given up any more.
    ~CatalogWatch();
    CatalogWatch(const CatalogWatch&) = delete;
    CatalogWatch& operator=(const CatalogWatch&) = delete;

private:
    void Watch(TransferCatalog* catalog, uint32_t graceMs);

    plat::Event cancel_;
    plat::Event stop_;
    std::thread thread_;
};
