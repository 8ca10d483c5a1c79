#pragma once
#include "viewer/transfer/TransferCatalog.h"

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

// Tells the catalog of the local copies about to be named, from the threads
// that commit them: each copy is told before it is written, so that a run
// killed before adding it still has it catalogued once it stands under its
// name, and the worker never waits for the catalog program. The copies handed
// over meanwhile are told in one call, by the first commit that needs it.
class CatalogHerald {
public:
    explicit CatalogHerald(TransferCatalog* catalog) : catalog_(catalog) {}
    // The worker: a copy to tell of; its ticket. Waits while kAhead copies wait
    // to be told behind a call under way: a catalog program that stalls holds
    // the run up, as it did when each copy was told in turn, instead of being
    // left more and more copies it has not heard of.
    size_t Add(std::string picturePath);
    static constexpr size_t kAhead = 4;
    // A committing thread: returns once the copy with that ticket is told (or
    // the herald is closed).
    void Told(size_t ticket);
    // Nothing more is told; waits for a call under way. Before the catalog goes.
    void Close();

private:
    TransferCatalog* catalog_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> waiting_;  // added and not yet being told
    size_t added_ = 0;
    size_t told_ = 0;
    bool telling_ = false;
    bool closed_ = false;
};
