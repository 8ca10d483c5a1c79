/*
 * Keeps an image chain made of a source followed by filters in order, and mirrors that order in
 * the Veltra graph by connecting each member to the one before it. SetSource and AppendFilter
 * rewire only the links next to the spot that changes, and they do so while holding the
 * graph-observer lock. The chain registers itself as a graph observer, so VeltraNodeGone can
 * remove a member that goes away and join its neighbours. Each image query goes to the last
 * filter, or to the source when there are no filters, and that member answers for the whole chain.
 * Release undoes every link the chain made and then deletes the object.
 */
#include "outside/veltra/MemoryChain.h"

#include "outside/veltra/VeltraFilter.h"

namespace {
constexpr int32_t kModule = 0;

// The error carries the caller's line, so reports point at the forwarding method rather than here.
IVeltraError* NoSource(int32_t line)
{
    return IVeltraError::Add(nullptr, kModule, line, 0, kVeltraNoSource);
}

// Disconnect a link the chain made, if it is still there.
void DropLink(IVeltraDataSource* source, IVeltraDataDestination* destination)
{
    // A null end means there is no link at that spot, for example before any source has been set.
    if (!source || !destination)
        return;
    // Any error from disconnecting is released and ignored, because the link may already be gone.
    if (IVeltraError* e = VeltraDisconnect(source, destination))
        e->Release();
}
}  // namespace

MemoryChain::MemoryChain()
{
    VeltraAddGraphObserver(this);
}

MemoryChain::~MemoryChain()
{
    VeltraRemoveGraphObserver(this);
}

void MemoryChain::Release()
{
    // other threads' nodes leaving are told to this chain: its list changes under the lock
    auto lock = VeltraLockGraphObservers();
    // Before(i) is filter i's upstream member, so the loop drops every link; with source S and
    // filters A, B it drops S to A and then A to B.
    for (size_t i = 0; i < m_filters.size(); ++i)
        DropLink(Before(i), m_filters[i]);
    m_filters.clear();
    m_source = nullptr;
    delete this;
}

IVeltraFilter* MemoryChain::GetFilter(int32_t index) const
{
    // A negative index or one at or past the count gives null instead of an error.
    if (index < 0 || index >= GetFilterCount())
        return nullptr;
    return m_filters[static_cast<size_t>(index)];
}

IVeltraDataSource* MemoryChain::Before(size_t index) const
{
    // Index 0 reads from the source, which may be null; any other index reads from the filter
    // before it.
    return index == 0 ? m_source : static_cast<IVeltraDataSource*>(m_filters[index - 1]);
}

IVeltraDataSource* MemoryChain::Last() const
{
    // With no filters the source itself answers; a null result here becomes a no-source error in
    // ToLast.
    return m_filters.empty() ? m_source : static_cast<IVeltraDataSource*>(m_filters.back());
}

IVeltraError* MemoryChain::SetSource(IVeltraDataSource* source, int32_t)
{
    auto lock = VeltraLockGraphObservers();
    // The old link from the source to the first filter is dropped even when the same source is set
    // again; it is reconnected below.
    if (!m_filters.empty())
        DropLink(m_source, m_filters.front());
    m_source = source;
    // With no filters there is nothing to connect, and the source is only stored for Last to use.
    if (source && !m_filters.empty())
        return VELTRA_WRAP(kModule, VeltraConnect(source, m_filters.front()));
    return nullptr;
}

IVeltraError* MemoryChain::AppendFilter(IVeltraFilter* filter, int32_t position)
{
    auto lock = VeltraLockGraphObservers();
    if (!filter)
        return IVeltraError::Add(nullptr, kModule, __LINE__, 0, kVeltraBadArgument);
    // A negative or out-of-range position appends. With filters A and B, position 1 inserts
    // between them, while -1 or 5 appends after B.
    size_t at = m_filters.size();
    if (position >= 0 && static_cast<size_t>(position) < m_filters.size())
        at = static_cast<size_t>(position);
    // Both neighbours are read before the insert, because inserting shifts the indices.
    IVeltraDataSource* before = Before(at);
    IVeltraFilter* after = at < m_filters.size() ? m_filters[at] : nullptr;
    // The old link is cut only when both neighbours exist, so the new filter can sit in its place.
    if (before && after)
        DropLink(before, after);
    m_filters.insert(m_filters.begin() + static_cast<ptrdiff_t>(at), filter);
    IVeltraError* err = nullptr;
    // Errors from both connections are gathered into one result, and the filter stays in the list
    // even if a connection fails.
    if (before)
        err = VeltraConnect(before, filter);
    if (after)
        if (IVeltraError* e = VeltraConnect(filter, after))
            err = IVeltraError::AddWorker(&err, kModule, __LINE__, e);
    return err ? VELTRA_WRAP(kModule, err) : nullptr;
}

// A filter can be reported by either of its base addresses, because its IVeltraDataSource and
// IVeltraDataDestination parts can sit at different addresses.
void MemoryChain::VeltraNodeGone(const void* node)
{
    // Clearing the source does not reconnect anything; the first filter is simply left with
    // nothing upstream.
    if (node == m_source)
        m_source = nullptr;
    for (size_t i = 0; i < m_filters.size(); ++i) {
        IVeltraFilter* f = m_filters[i];
        if (node != static_cast<const void*>(static_cast<IVeltraDataSource*>(f)) &&
            node != static_cast<const void*>(static_cast<IVeltraDataDestination*>(f)))
            continue;
        // keep the chain whole: join the neighbours of the member that went away
        IVeltraDataSource* before = Before(i);
        m_filters.erase(m_filters.begin() + static_cast<ptrdiff_t>(i));
        if (before && i < m_filters.size())
            if (IVeltraError* e = VeltraConnect(before, m_filters[i]))
                e->Release();
        // Only the first matching filter is removed.
        return;
    }
}

namespace {
// A call passed on to the chain's last member, which answers for the whole chain; a chain
// with no member has no source. Errors name the forwarding method's line.
template <class Call>
IVeltraError* ToLast(IVeltraDataSource* last, Call call, int32_t line = __builtin_LINE())
{
    if (!last)
        return NoSource(line);
    return IVeltraError::AddWorker(nullptr, kModule, line, call(last));
}
}  // namespace

IVeltraError* MemoryChain::GetWidth(int32_t* width)
{
    // The lambda captures by reference, so the last member writes straight into the caller's
    // out-parameter.
    return ToLast(Last(), [&](IVeltraDataSource* last) { return last->GetWidth(width); });
}
IVeltraError* MemoryChain::GetHeight(int32_t* height)
{
    return ToLast(Last(), [&](IVeltraDataSource* last) { return last->GetHeight(height); });
}
IVeltraError* MemoryChain::GetColorSpace(int32_t* colorSpace)
{
    return ToLast(Last(), [&](IVeltraDataSource* last) { return last->GetColorSpace(colorSpace); });
}
IVeltraError* MemoryChain::GetResolution(double* resolution)
{
    return ToLast(Last(), [&](IVeltraDataSource* last) { return last->GetResolution(resolution); });
}
IVeltraError* MemoryChain::GetFlip(bool* flip)
{
    return ToLast(Last(), [&](IVeltraDataSource* last) { return last->GetFlip(flip); });
}
IVeltraError* MemoryChain::GetRotation(double* rotation)
{
    return ToLast(Last(), [&](IVeltraDataSource* last) { return last->GetRotation(rotation); });
}
IVeltraError* MemoryChain::GetTileSize(int32_t* tileSize)
{
    return ToLast(Last(), [&](IVeltraDataSource* last) { return last->GetTileSize(tileSize); });
}
IVeltraError* MemoryChain::GetPalette(VeltraPalette* palette)
{
    return ToLast(Last(), [&](IVeltraDataSource* last) { return last->GetPalette(palette); });
}
IVeltraError* MemoryChain::TileExists(bool* exists, const IVeltraTileID& id)
{
    return ToLast(Last(), [&](IVeltraDataSource* last) { return last->TileExists(exists, id); });
}
IVeltraError* MemoryChain::TileExists(bool* exists, int32_t column, int32_t row)
{
    return ToLast(Last(), [&](IVeltraDataSource* last) { return last->TileExists(exists, column, row); });
}
IVeltraError* MemoryChain::GetTile(IVeltraTile** tile, const IVeltraTileID& id)
{
    return ToLast(Last(), [&](IVeltraDataSource* last) { return last->GetTile(tile, id); });
}
IVeltraError* MemoryChain::GetTile(IVeltraTile** tile, int32_t column, int32_t row)
{
    return ToLast(Last(), [&](IVeltraDataSource* last) { return last->GetTile(tile, column, row); });
}
IVeltraError* MemoryChain::LockTile(void** bits, VeltraRect* tileRect, VeltraRect* coveredRect, int32_t* rowBytes,
                                    const IVeltraTileGrid& grid, int32_t column, int32_t row,
                                    VeltraBitmapHeader** header)
{
    return ToLast(Last(), [&](IVeltraDataSource* last) { return last->LockTile(bits, tileRect, coveredRect, rowBytes, grid, column, row, header); });
}
IVeltraError* MemoryChain::LockTile(void** bits, const IVeltraTileID& id, VeltraBitmapHeader** header)
{
    return ToLast(Last(), [&](IVeltraDataSource* last) { return last->LockTile(bits, id, header); });
}
IVeltraError* MemoryChain::LockTile(void** bits, int32_t column, int32_t row, VeltraBitmapHeader** header)
{
    return ToLast(Last(), [&](IVeltraDataSource* last) { return last->LockTile(bits, column, row, header); });
}
IVeltraError* MemoryChain::UnlockTile(const IVeltraTileGrid& grid, int32_t column, int32_t row)
{
    return ToLast(Last(), [&](IVeltraDataSource* last) { return last->UnlockTile(grid, column, row); });
}
IVeltraError* MemoryChain::UnlockTile(const IVeltraTileID& id)
{
    return ToLast(Last(), [&](IVeltraDataSource* last) { return last->UnlockTile(id); });
}
IVeltraError* MemoryChain::UnlockTile(int32_t column, int32_t row)
{
    return ToLast(Last(), [&](IVeltraDataSource* last) { return last->UnlockTile(column, row); });
}
IVeltraError* MemoryChain::MapRect(IVeltraTileGrid** grid, const VeltraRect& rect)
{
    return ToLast(Last(), [&](IVeltraDataSource* last) { return last->MapRect(grid, rect); });
}

bool MemoryChain::AllowsLocksFromSeveralThreads()
{
    IVeltraDataSource* last = Last();
    // An empty chain with no source reports true; otherwise the last member decides. No error can
    // be returned from this path.
    return !last || last->AllowsLocksFromSeveralThreads();
}
