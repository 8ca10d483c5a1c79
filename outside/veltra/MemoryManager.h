#pragma once
// The framework manager: hands out images and chains.
#include "outside/veltra/VeltraManager.h"

#include <atomic>
#include <memory>
#include <string>

class TilePool;

class MemoryManager final : public IVeltraManager {
public:
    MemoryManager(const VeltraFile& pageFile, uint32_t memory, uint32_t factor);

    void Release() override { delete this; }
    IVeltraError* CreateImage(IVeltraImage** image, int32_t usage) override;
    IVeltraError* CreateChain(IVeltraChain** chain) override;
    void SetTileSize(int32_t tileSize) override;
    int32_t GetTileSize() const override { return m_tileSize; }
    const TilePool& Pool() const { return *m_pool; }
    // For tests (see TilePool::FillUnclearedMemory).
    void FillUnclearedTileMemory(int byte);

private:
    std::shared_ptr<TilePool> m_pool;
    int32_t m_tileSize = kDefaultTileSize;
    // images may be made on several threads at once (filters make their caches on the
    // threads that first want their tiles): each takes an id of its own
    std::atomic<int32_t> m_nextImageId{1};
};
