#pragma once
// The tile memory of one manager: what its images' tiles hold in memory against the
// budget the manager was given, the unlocked tiles from least to most recently used,
// and the page file that keeps the pixels no tile can produce again.
// Its lock guards the state of every tile of the manager's images (and the list of
// tiles of each image), so several threads may lock, fill and read tiles of one image;
// pixels are read and written outside it, by the holder of the tile's lock.
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

class MemoryTile;

class TilePool {
public:
    TilePool(std::string pageFile, uint64_t budget);
    ~TilePool();
    TilePool(const TilePool&) = delete;
    TilePool& operator=(const TilePool&) = delete;

    std::recursive_mutex& Mutex() const { return m_mutex; }
    // Bytes of tile memory beyond which unlocked tiles leave memory.
    uint64_t Budget() const { return m_budget; }
    uint64_t Resident() const { return m_resident; }
    uint64_t PagedOut() const { return m_paged; }

    void Allocated(size_t bytes) { m_resident += bytes; }
    void Freed(size_t bytes) { m_resident -= bytes; }
    // Memory that cannot leave (no page file for pixels nothing can make again) is not
    // held against the budget: it would push out every tile that can.
    void Pinned(size_t bytes) { m_pinned += bytes; }
    void Unpinned(size_t bytes) { m_pinned -= bytes; }

    // A tile's last lock is gone: it becomes the most recently used.
    void Released(MemoryTile* tile);
    // A tile is locked or goes away: it is no longer a candidate to leave memory.
    void Forget(MemoryTile* tile);
    // Unlocked tiles leave memory, least recently used first, until the budget holds.
    void Trim();

    // For tests: the memory a tile takes without clearing it (a tile its user writes in
    // full) is filled with `byte` instead of left as the allocator gives it, so that a
    // part the user leaves unwritten shows; -1 turns it off. Set before the tiles are used.
    void FillUnclearedMemory(int byte) { m_unclearedFill = byte; }
    int UnclearedFill() const { return m_unclearedFill; }

    // Whether there is a page file to write to.
    bool CanPage() const { return !m_path.empty() && !m_failed; }
    // Writes bytes to a free place of the page file; false when it cannot.
    bool PageOut(const unsigned char* bytes, size_t size, int64_t* offset);
    bool PageIn(unsigned char* bytes, size_t size, int64_t offset);
    void FreePage(int64_t offset, size_t size);

private:
    bool OpenPageFile();

    mutable std::recursive_mutex m_mutex;
    std::string m_path;
    uint64_t m_budget;
    uint64_t m_resident = 0;
    uint64_t m_paged = 0;
    uint64_t m_pinned = 0;
    MemoryTile* m_newest = nullptr;
    MemoryTile* m_oldest = nullptr;
    int m_fd = -1;
    bool m_failed = false;
    int64_t m_end = 0;
    int m_unclearedFill = -1;
    // free places of the page file by size: tiles of one image all have one size
    std::map<size_t, std::vector<int64_t>> m_freePages;
};
