#pragma once
// A tile held in memory by a MemoryImage.
#include "outside/veltra/VeltraTile.h"

#include <cstdint>
#include <memory>
#include <mutex>

class MemoryImage;
class TilePool;

class MemoryTile final : public IVeltraTile {
public:
    MemoryTile(MemoryImage* image, int32_t column, int32_t row);
    ~MemoryTile() override;
    MemoryTile(const MemoryTile&) = delete;
    MemoryTile& operator=(const MemoryTile&) = delete;

    IVeltraTileID GetID() const override;
    void GetRect(VeltraRect* rect) const override;
    int32_t GetRowBytes() const override;
    bool NeedsData() const override;
    bool GetInvalidRect(VeltraRect* rect) const override;
    void Invalidate() override;
    void InvalidateRect(const VeltraRect& rect) override;
    void SetValid(bool valid) override;
    IVeltraImage* GetImage() const override;
    IVeltraError* LockBits(void** bits, VeltraBitmapHeader** header) override;
    IVeltraError* UnlockBits() override;
    void Complete() override;

    // Follow the image's new description: row length, header, memory; the tile becomes unfilled.
    // New memory starts as zeros unless the caller is about to write every byte of it.
    IVeltraError* Reshape(bool zeroNewMemory = true);
    unsigned char* Bits() { return m_bits.get(); }
    int32_t LockCount() const;
    // Where the pixels are while the tile is unlocked.
    bool InMemory() const;
    bool PagedOut() const;

private:
    friend class TilePool;
    // The lock over the tile's state, which is the pool's to guard (see TilePool).
    std::lock_guard<std::recursive_mutex> Guard() const;
    VeltraRect ClippedRect() const;
    size_t NeededBytes() const;
    // Brings the pixels back into memory (new memory, or the page read back).
    IVeltraError* EnterMemory();
    // Called by the pool over its budget, on an unlocked tile: a cache tile that holds
    // nothing half-made is dropped (its filter makes it again when it is next locked);
    // other pixels go to the page file; with no page file to take them the tile stays.
    void LeaveMemory();
    void FreeMemory();
    void FreePage();
    void Unpin();

    MemoryImage* m_image;
    int32_t m_column;
    int32_t m_row;
    int32_t m_rowBytes = 0;
    size_t m_capacity = 0;
    std::unique_ptr<unsigned char[]> m_bits;
    int32_t m_locks = 0;
    bool m_filled = false;
    bool m_stale = false;  // still in a layout the image no longer has (reshaped at the next lock)
    bool m_hasInvalid = false;
    VeltraRect m_invalid;
    VeltraBitmapHeader m_header;
    bool m_zeroOnAlloc = true;
    int64_t m_pageOffset = -1;
    size_t m_pageSize = 0;
    // held in memory although over the budget: counted apart, so it does not push others out
    bool m_pinned = false;
    // the pool's list of unlocked tiles in memory
    MemoryTile* m_older = nullptr;
    MemoryTile* m_newer = nullptr;
    bool m_listed = false;
};
