#include "outside/veltra/MemoryManager.h"

#include "outside/veltra/MemoryChain.h"
#include "outside/veltra/MemoryImage.h"
#include "outside/veltra/TilePool.h"

#include <algorithm>

#include <cstring>
#include <new>

namespace {
constexpr int32_t kModule = 0;

// The tile memory of a manager. The factor (16.16 fixed point) counts units of 16 MiB
// of working tiles, the memory is the most it may use; pixels beyond that leave memory
// (dropped when a filter can make them again, else paged), so a picture of any size
// runs in the same memory, as a streaming pipeline would.
constexpr uint64_t kBudgetUnit = uint64_t{16} << 20;

uint64_t TileBudget(uint32_t memory, uint32_t factor)
{
    const uint64_t units = std::max<uint32_t>(factor >> 16, 1);
    const uint64_t working = units * kBudgetUnit;
    return memory == 0 ? working : std::min<uint64_t>(memory, working);
}
}  // namespace

IVeltraError* IVeltraManager::CreateManager(IVeltraManager** manager, const VeltraFile& pageFile, uint32_t memory,
                                            uint32_t factor, int32_t)
{
    if (!manager)
        return IVeltraError::Add(nullptr, kModule, __LINE__, 0, kVeltraBadArgument);
    *manager = new (std::nothrow) MemoryManager(pageFile, memory, factor);
    if (!*manager)
        return IVeltraError::Add(nullptr, kModule, __LINE__, 0, kVeltraOutOfMemory);
    return nullptr;
}

MemoryManager::MemoryManager(const VeltraFile& pageFile, uint32_t memory, uint32_t factor)
    : m_pool(std::make_shared<TilePool>(std::string(pageFile.path, strnlen(pageFile.path, sizeof pageFile.path)),
                                        TileBudget(memory, factor)))
{
}

IVeltraError* MemoryManager::CreateImage(IVeltraImage** image, int32_t usage)
{
    if (!image)
        return IVeltraError::Add(nullptr, kModule, __LINE__, 0, kVeltraBadArgument);
    *image = new (std::nothrow) MemoryImage(this, m_pool, m_nextImageId++, usage, m_tileSize);
    if (!*image)
        return IVeltraError::Add(nullptr, kModule, __LINE__, 0, kVeltraOutOfMemory);
    return nullptr;
}

IVeltraError* MemoryManager::CreateChain(IVeltraChain** chain)
{
    if (!chain)
        return IVeltraError::Add(nullptr, kModule, __LINE__, 0, kVeltraBadArgument);
    *chain = new (std::nothrow) MemoryChain;
    if (!*chain)
        return IVeltraError::Add(nullptr, kModule, __LINE__, 0, kVeltraOutOfMemory);
    return nullptr;
}

void MemoryManager::SetTileSize(int32_t tileSize)
{
    if (tileSize > 0)
        m_tileSize = tileSize;
}

void MemoryManager::FillUnclearedTileMemory(int byte)
{
    m_pool->FillUnclearedMemory(byte);
}
