/*
 * Keeps one manager's tile memory within its budget by tracking resident and pinned bytes, and by
 * threading the unlocked tiles into a list through their own m_older and m_newer fields, oldest
 * first. Trim takes tiles from the oldest end and asks each to leave memory. Pixels that leave go
 * to a page file that is opened on first need and unlinked at once. Freed slots in that file are
 * reused by exact size.
 */
#include "outside/veltra/TilePool.h"

#include "outside/veltra/MemoryTile.h"

#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

TilePool::TilePool(std::string pageFile, uint64_t budget) : m_path(std::move(pageFile)), m_budget(budget) {}

TilePool::~TilePool()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

void TilePool::Released(MemoryTile* tile)
{
    // Unlinking first means a tile that is already listed moves to the newest end rather than
    // being linked twice.
    Forget(tile);
    tile->m_older = m_newest;
    tile->m_newer = nullptr;
    if (m_newest)
        m_newest->m_newer = tile;
    m_newest = tile;
    if (!m_oldest)
        m_oldest = tile;
    tile->m_listed = true;
}

void TilePool::Forget(MemoryTile* tile)
{
    // A locked or never-released tile is not listed, so repeated calls do nothing.
    if (!tile->m_listed)
        return;
    if (tile->m_older)
        tile->m_older->m_newer = tile->m_newer;
    else
        m_oldest = tile->m_newer;
    if (tile->m_newer)
        tile->m_newer->m_older = tile->m_older;
    else
        m_newest = tile->m_older;
    tile->m_older = tile->m_newer = nullptr;
    tile->m_listed = false;
}

void TilePool::Trim()
{
    // a tile that can neither be produced again nor paged stays in memory, off the list
    while (m_resident - m_pinned > m_budget && m_oldest) {
        MemoryTile* tile = m_oldest;
        // Each pass takes the oldest tile off the list, so the loop ends once the list is empty,
        // even if no bytes were freed.
        Forget(tile);
        tile->LeaveMemory();
    }
}

bool TilePool::OpenPageFile()
{
    if (m_fd >= 0)
        return true;
    if (!CanPage())
        return false;
    m_fd = ::open(m_path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (m_fd < 0) {
        // After one failed open, CanPage answers false, so no later open is tried.
        m_failed = true;
        return false;
    }
    // the pages are this manager's alone and die with it, even when the program does not end cleanly
    ::unlink(m_path.c_str());
    return true;
}

bool TilePool::PageOut(const unsigned char* bytes, size_t size, int64_t* offset)
{
    if (!OpenPageFile())
        return false;
    int64_t at = m_end;
    // A freed slot of exactly this size is reused, most recently freed first. For example, after
    // FreePage(0, 65536), a 65536-byte page is written at 0 and m_end stays put.
    auto it = m_freePages.find(size);
    const bool reused = it != m_freePages.end() && !it->second.empty();
    if (reused)
        at = it->second.back();
    for (size_t done = 0; done < size;) {
        const ssize_t n = ::pwrite(m_fd, bytes + done, size - done, static_cast<off_t>(at + int64_t(done)));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;  // a full disk: the tile stays in memory, the page stays free
        done += size_t(n);
    }
    // The slot is taken, or the end advanced, only after the whole write succeeds.
    if (reused)
        it->second.pop_back();
    else
        m_end += int64_t(size);
    m_paged += size;
    *offset = at;
    return true;
}

bool TilePool::PageIn(unsigned char* bytes, size_t size, int64_t offset)
{
    if (m_fd < 0)
        return false;
    for (size_t done = 0; done < size;) {
        const ssize_t n = ::pread(m_fd, bytes + done, size - done, static_cast<off_t>(offset + int64_t(done)));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += size_t(n);
    }
    return true;
}

void TilePool::FreePage(int64_t offset, size_t size)
{
    m_paged -= size;
    // The file never shrinks; freed slots wait for a page of the same size.
    m_freePages[size].push_back(offset);
}
