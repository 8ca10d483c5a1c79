/*
 * Locks and unlocks each tile of a source that a rectangle touches, spread over threads, so later
 * reads find the tiles already made. The rectangle is clipped to the picture and turned into a run
 * of tile indices counted row by row. Threads take indices from one shared atomic counter. The
 * first error is kept under a mutex and the rest are released. Once an error is kept, threads stop
 * taking tiles.
 */
#include "outside/veltra/VeltraPrepare.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

namespace {
constexpr int32_t kModule = 0;
}

IVeltraError* VeltraPrepareTiles(IVeltraDataSource* source, const VeltraRect& rect, int32_t threads,
                                 int32_t minimumTiles)
{
    if (!source)
        return IVeltraError::Add(nullptr, kModule, __LINE__, 0, kVeltraBadArgument);
    int32_t w = 0, h = 0, t = 0;
    if (IVeltraError* e = source->GetSize(&w, &h))
        return VELTRA_WRAP(kModule, e);
    if (IVeltraError* e = source->GetTileSize(&t))
        return VELTRA_WRAP(kModule, e);
    const VeltraRect r{std::max(rect.left, 0), std::max(rect.top, 0), std::min(rect.right, w),
                       std::min(rect.bottom, h)};
    if (t <= 0 || r.right <= r.left || r.bottom <= r.top)
        return nullptr;
    const int32_t firstColumn = r.left / t, firstRow = r.top / t;
    // The tiles holding the first and last pixel bound the span. With t = 8 and r = {10, 5, 20,
    // 9}: firstColumn 1, columns 19/8 - 1 + 1 = 2, rows 8/8 - 0 + 1 = 2.
    const int32_t columns = (r.right - 1) / t - firstColumn + 1, rows = (r.bottom - 1) / t - firstRow + 1;
    const int64_t count = int64_t{columns} * rows;
    if (threads <= 0)
        threads = static_cast<int32_t>(std::max(1u, std::thread::hardware_concurrency()));
    // No more threads than tiles, so none starts without work.
    threads = static_cast<int32_t>(std::min<int64_t>(threads, count));
    if (threads < 2 || count < std::max(minimumTiles, 2) || !source->AllowsLocksFromSeveralThreads())
        return nullptr;

    std::atomic<int64_t> next{0};
    std::mutex failing;
    IVeltraError* failure = nullptr;
    auto prepare = [&](int64_t i) {
        const int32_t col = firstColumn + static_cast<int32_t>(i % columns);
        const int32_t row = firstRow + static_cast<int32_t>(i / columns);
        void* bits = nullptr;
        IVeltraError* e = source->LockTile(&bits, col, row, nullptr);
        if (!e)
            e = source->UnlockTile(col, row);
        if (e) {
            std::lock_guard<std::mutex> lock(failing);
            if (failure)
                e->Release();  // the first failure is the one reported
            else
                failure = e;
        }
    };
    auto work = [&] {
        // fetch_add hands each index to one thread only; indices past count end the loop.
        for (int64_t i; (i = next.fetch_add(1)) < count;) {
            {
                std::lock_guard<std::mutex> lock(failing);
                if (failure)
                    return;
            }
            prepare(i);
        }
    };
    // Index 0 is taken before any worker starts, so workers begin at 1. count is at least 2 here,
    // so index 0 exists.
    prepare(next.fetch_add(1));
    std::vector<std::thread> pool;
    pool.reserve(static_cast<size_t>(threads - 1));
    for (int32_t k = 1; k < threads; ++k)
        pool.emplace_back(work);
    work();
    for (std::thread& th : pool)
        th.join();
    return failure ? VELTRA_WRAP(kModule, failure) : nullptr;
}
