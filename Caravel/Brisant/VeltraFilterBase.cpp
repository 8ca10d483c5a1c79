/*
 * Serves as a filter node in a tile-image graph, acting as a data destination toward its sources
 * and as a data source toward its destinations. The framework's source and destination lists are
 * copied into arrays that are rebuilt whole whenever either list changes. Notifications from a
 * source are dispatched by code to per-kind handlers; these set m_changed and usually pass the
 * notification on to the filter's own destinations. Queries and tile locks go straight to the
 * first source while the filter is disabled or passing through; otherwise CheckCache runs first
 * and the call is served from m_cacheImage. Watchers are counted on both sides of the link, in
 * m_watchers and in each watcher's m_registeredWith, and are told of every change to the list.
 */
#include "Caravel/Brisant/VeltraFilterBase.h"

#include "Caravel/Brisant/VeltraFilterWatcher.h"

#include <atomic>
#include <cstdlib>
#include <memory>
#include <new>
#include <vector>

namespace {
// Library-wide filter counter: every construction of any filter takes the next
// value, on whichever thread builds its graph.
std::atomic<int32_t> g_nextFilterId{1};
}  // namespace

// The id is the counter's value before the increment, so the first filter gets 1 and no two
// constructions get the same value, even across threads.
CVeltraFilterBase::CVeltraFilterBase(IVeltraManager* manager, int32_t cacheUsage)
    : m_filterId(g_nextFilterId++), m_manager(manager), m_cacheUsage(cacheUsage)
{
}

// Cleanup runs in a fixed order: open runs first, then the links held by watchers, then the cache
// image, then the two arrays. std::free of a null pointer does nothing, so a filter whose lists
// were never filled is also handled.
CVeltraFilterBase::~CVeltraFilterBase()
{
    // runs left open by the owner are ended here, so that no grid or record leaks
    for (auto& [id, info] : m_runs)
        info->Destroy();
    m_runs.clear();
    // watchers must not keep a pointer to a filter that is gone
    for (auto& [watcher, count] : m_watchers)
        watcher->m_registeredWith.erase(this);
    m_watchers.clear();
    if (m_cacheImage)
        m_cacheImage->Destroy();
    std::free(m_sources);
    std::free(m_destinations);
}

// ---- identity and switches

IVeltraError* CVeltraFilterBase::SetCacheUsage(int32_t usage)
{
    // Setting the same value again changes nothing and leaves m_changed alone. With no cache image
    // yet, only the stored value changes.
    if (usage == m_cacheUsage)
        return nullptr;
    m_cacheUsage = usage;
    m_changed = true;
    if (m_cacheImage)
        return VeltraWrap(kModule, m_cacheImage->SetUsage(usage));
    return nullptr;
}

// Enabling or disabling does not set m_changed. With notify set, destinations get an update-all
// notification with no data.
IVeltraError* CVeltraFilterBase::Enable(bool enable, bool notify)
{
    if (enable == m_enabled)
        return nullptr;
    m_enabled = enable;
    if (notify)
        return VeltraWrap(kModule, VeltraSendDataNotification(this, kVeltraNotifyUpdateAll, nullptr));
    return nullptr;
}

// ---- sources and destinations: copies of the framework's lists, refreshed whole

IVeltraError* CVeltraFilterBase::RefreshSources()
{
    // Converting to the destination base picks which of the filter's two roles the framework is
    // asked about. The array only ever grows: capacity 2 and n = 5 give a new zeroed five-slot
    // array, and a later n = 3 reuses it. If the allocation fails, the old array, count and
    // capacity all stay as they were.
    const IVeltraDataDestination* self = this;
    const int32_t n = VeltraGetDataSourceCount(self);
    if (n > m_sourceCapacity) {
        auto* grown = static_cast<IVeltraDataSource**>(std::calloc(static_cast<size_t>(n), sizeof(IVeltraDataSource*)));
        if (!grown)
            return IVeltraError::Add(nullptr, kModule, __LINE__, 0, kVeltraOutOfMemory);
        std::free(m_sources);
        m_sources = grown;
        m_sourceCapacity = n;
    }
    m_sourceCount = n;
    if (n > 0)
        return VeltraWrap(kModule, VeltraGetDataSources(self, m_sources, n));
    return nullptr;
}

IVeltraError* CVeltraFilterBase::RefreshDestinations()
{
    // Mirrors RefreshSources, but asks about the filter in its role as a source.
    const IVeltraDataSource* self = this;
    const int32_t n = VeltraGetDataDestinationCount(self);
    if (n > m_destinationCapacity) {
        auto* grown = static_cast<IVeltraDataDestination**>(
            std::calloc(static_cast<size_t>(n), sizeof(IVeltraDataDestination*)));
        if (!grown)
            return IVeltraError::Add(nullptr, kModule, __LINE__, 0, kVeltraOutOfMemory);
        std::free(m_destinations);
        m_destinations = grown;
        m_destinationCapacity = n;
    }
    m_destinationCount = n;
    if (n > 0)
        return VeltraWrap(kModule, VeltraGetDataDestinations(self, m_destinations, n));
    return nullptr;
}

// A change of sources sets m_changed only after the list has been refreshed without error. A
// change of destinations only refreshes that list and never sets m_changed.
IVeltraError* CVeltraFilterBase::VeltraAddedDataSource(const IVeltraDataSource*)
{
    if (IVeltraError* e = RefreshSources())
        return e;
    m_changed = true;
    return nullptr;
}

IVeltraError* CVeltraFilterBase::VeltraRemovedDataSource(const IVeltraDataSource*)
{
    if (IVeltraError* e = RefreshSources())
        return e;
    m_changed = true;
    return nullptr;
}

IVeltraError* CVeltraFilterBase::VeltraAddedDataDestination(const IVeltraDataDestination*)
{
    return RefreshDestinations();
}

IVeltraError* CVeltraFilterBase::VeltraRemovedDataDestination(const IVeltraDataDestination*)
{
    return RefreshDestinations();
}

// Hands out the internal array itself, not a copy. A refresh that grows the array frees it, so the
// pointer is only good until then. Either output may be null and is then skipped.
void CVeltraFilterBase::GetSources(IVeltraDataSource*** sources, int32_t* count) const
{
    if (sources)
        *sources = m_sources;
    if (count)
        *count = m_sourceCount;
}

IVeltraDataSource* CVeltraFilterBase::FirstSource() const
{
    return HasSource() ? m_sources[0] : nullptr;
}

IVeltraError* CVeltraFilterBase::NoSourceError(int32_t module, int32_t line) const
{
    return IVeltraError::Add(nullptr, module, line, 0, kVeltraNoSource);
}

// A run's info carries its own source list, which is preferred over the filter's current one. Both
// outputs must be non-null.
void CVeltraFilterBase::SourcesFor(const CProcessInfo* info, IVeltraDataSource*** sources, int32_t* count) const
{
    if (info) {
        *sources = info->m_sources;
        *count = info->m_count;
    } else {
        *sources = m_sources;
        *count = m_sourceCount;
    }
}

// Returns null when the chosen list is null or empty.
IVeltraDataSource* CVeltraFilterBase::FirstOf(IVeltraDataSource** given, int32_t givenCount) const
{
    IVeltraDataSource** list = nullptr;
    int32_t n = 0;
    SourcesOrOwn(given, givenCount, &list, &n);
    return list && n >= 1 ? list[0] : nullptr;
}

void CVeltraFilterBase::SourcesOrOwn(IVeltraDataSource** given, int32_t givenCount, IVeltraDataSource*** sources,
                                     int32_t* count) const
{
    // A null list or a count of zero or less falls back to the filter's own sources.
    if (given && givenCount > 0) {
        *sources = given;
        *count = givenCount;
    } else {
        *sources = m_sources;
        *count = m_sourceCount;
    }
}

// ---- change notifications

IVeltraError* CVeltraFilterBase::VeltraNotify(IVeltraDataSource* source, int32_t code, void* data)
{
    IVeltraError* e = nullptr;
    // Negative codes are user codes and are passed on unchanged. A non-negative code outside the
    // cases below reaches no handler.
    if (code < 0)
        e = FilterUser(source, code, data);
    else
        switch (code) {
        case kVeltraNotifyData: e = FilterData(source, static_cast<VeltraRect*>(data)); break;
        case kVeltraNotifySize: e = FilterSize(source, static_cast<ChangeSize*>(data)); break;
        case kVeltraNotifyColorSpace: e = FilterColorSpace(source, static_cast<ChangeColorSpace*>(data)); break;
        case kVeltraNotifyResolution: e = FilterResolution(source, static_cast<ChangeResolution*>(data)); break;
        case kVeltraNotifyTransform: e = FilterTransform(source, static_cast<ChangeTransform*>(data)); break;
        case kVeltraNotifyPalette: e = FilterPalette(source, static_cast<ChangePalette*>(data)); break;
        case kVeltraNotifyDestroy: e = FilterDestroy(source); break;
        case kVeltraNotifyUpdateAll: e = FilterUpdateAll(source); break;
        default: break;
        }
    return VeltraWrap(kModule, e);
}

IVeltraError* CVeltraFilterBase::FilterUser(IVeltraDataSource*, int32_t code, void* data)
{
    return VeltraWrap(kModule, VeltraSendDataNotification(this, code, data));
}

IVeltraError* CVeltraFilterBase::FilterData(IVeltraDataSource* source, VeltraRect* rect)
{
    // The rectangle is mapped through FilterRect with only the notifying source, so a filter that
    // combines several sources maps it from that one input.
    if (!rect)
        return IVeltraError::Add(nullptr, kModule, __LINE__, 0, kVeltraBadArgument);
    // map into output coordinates, as the notifying source sees them
    VeltraRect r = *rect;
    IVeltraDataSource* only[1] = {source};
    if (IVeltraError* e = FilterRect(&r, only, 1))
        return VeltraWrap(kModule, e);
    int32_t w = 0, h = 0;
    if (IVeltraError* e = GetSize(&w, &h))
        return VeltraWrap(kModule, e);
    // clamp to the output; the result is never empty
    if (r.left < 0) r.left = 0;
    if (r.left > w - 1) r.left = w - 1;
    if (r.top < 0) r.top = 0;
    if (r.top > h - 1) r.top = h - 1;
    // An inverted or empty span becomes one pixel wide at the clamped start, so the cache
    // invalidation and the data notification always cover at least one pixel.
    r.right = r.right > r.left ? (r.right > w ? w : r.right) : r.left + 1;
    r.bottom = r.bottom > r.top ? (r.bottom > h ? h : r.bottom) : r.top + 1;
    if (IVeltraError* e = InvalidateCache(r))
        return VeltraWrap(kModule, e);
    return VeltraWrap(kModule, VeltraSendDataNotification(this, kVeltraNotifyData, &r));
}

IVeltraError* CVeltraFilterBase::FilterSize(IVeltraDataSource*, ChangeSize* change)
{
    m_changed = true;
    return VeltraWrap(kModule, VeltraSendDataNotification(this, kVeltraNotifySize, change));
}

IVeltraError* CVeltraFilterBase::FilterColorSpace(IVeltraDataSource*, ChangeColorSpace* change)
{
    m_changed = true;
    return VeltraWrap(kModule, VeltraSendDataNotification(this, kVeltraNotifyColorSpace, change));
}

IVeltraError* CVeltraFilterBase::FilterResolution(IVeltraDataSource*, ChangeResolution* change)
{
    m_changed = true;
    return VeltraWrap(kModule, VeltraSendDataNotification(this, kVeltraNotifyResolution, change));
}

IVeltraError* CVeltraFilterBase::FilterTransform(IVeltraDataSource*, ChangeTransform* change)
{
    m_changed = true;
    return VeltraWrap(kModule, VeltraSendDataNotification(this, kVeltraNotifyTransform, change));
}

IVeltraError* CVeltraFilterBase::FilterPalette(IVeltraDataSource*, ChangePalette* change)
{
    m_changed = true;
    return VeltraWrap(kModule, VeltraSendDataNotification(this, kVeltraNotifyPalette, change));
}

// Only marks the filter changed; the destroy notification is not passed on to destinations.
IVeltraError* CVeltraFilterBase::FilterDestroy(IVeltraDataSource*)
{
    m_changed = true;
    return nullptr;
}

IVeltraError* CVeltraFilterBase::FilterUpdateAll(IVeltraDataSource*)
{
    m_changed = true;
    return VeltraWrap(kModule, VeltraSendDataNotification(this, kVeltraNotifyUpdateAll, nullptr));
}

// ---- default geometry: identity

IVeltraError* CVeltraFilterBase::FilterPoint(double*, double*, IVeltraDataSource**, int32_t) { return nullptr; }
IVeltraError* CVeltraFilterBase::FilterPoint(int32_t*, int32_t*, IVeltraDataSource**, int32_t) { return nullptr; }
IVeltraError* CVeltraFilterBase::FilterRect(VeltraDblRect*, IVeltraDataSource**, int32_t) { return nullptr; }
IVeltraError* CVeltraFilterBase::FilterRect(VeltraRect*, IVeltraDataSource**, int32_t) { return nullptr; }
IVeltraError* CVeltraFilterBase::DefilterPoint(double*, double*, IVeltraDataSource**, int32_t) { return nullptr; }
IVeltraError* CVeltraFilterBase::DefilterPoint(int32_t*, int32_t*, IVeltraDataSource**, int32_t) { return nullptr; }
IVeltraError* CVeltraFilterBase::DefilterRect(VeltraDblRect*, IVeltraDataSource**, int32_t) { return nullptr; }
IVeltraError* CVeltraFilterBase::DefilterRect(VeltraRect*, IVeltraDataSource**, int32_t) { return nullptr; }

// ---- default output description: the first source's

template <class Call>
IVeltraError* CVeltraFilterBase::FromFirstOf(IVeltraDataSource** sources, int32_t count, Call call, int32_t line)
{
    // Errors are tagged with the caller's line, so a missing first source can be traced to the
    // query that needed it.
    IVeltraDataSource* first = FirstOf(sources, count);
    if (!first)
        return NoSourceError(kModule, line);
    return VeltraWrap(kModule, call(first), line);
}

// By default the output has the size, colour space, resolution, transform and palette of the first
// source, taken from the given list or else the filter's own.
IVeltraError* CVeltraFilterBase::GetFilteredSize(IVeltraDataSource** sources, int32_t count, int32_t* width,
                                                 int32_t* height)
{
    return FromFirstOf(sources, count, [&](IVeltraDataSource* first) { return first->GetSize(width, height); });
}

IVeltraError* CVeltraFilterBase::GetFilteredColorSpace(IVeltraDataSource** sources, int32_t count, int32_t* colorSpace)
{
    return FromFirstOf(sources, count, [&](IVeltraDataSource* first) { return first->GetColorSpace(colorSpace); });
}

IVeltraError* CVeltraFilterBase::GetFilteredResolution(IVeltraDataSource** sources, int32_t count, double* resolution)
{
    return FromFirstOf(sources, count, [&](IVeltraDataSource* first) { return first->GetResolution(resolution); });
}

IVeltraError* CVeltraFilterBase::GetFilteredTransform(IVeltraDataSource** sources, int32_t count, bool* flip,
                                                      double* rotation)
{
    return FromFirstOf(sources, count, [&](IVeltraDataSource* first) { return first->GetTransform(flip, rotation); });
}

IVeltraError* CVeltraFilterBase::GetFilteredPalette(IVeltraDataSource** sources, int32_t count, VeltraPalette* palette)
{
    return FromFirstOf(sources, count, [&](IVeltraDataSource* first) { return first->GetPalette(palette); });
}

// ---- data-source operations: forwarded while disabled or passing through, else from the cache

IVeltraError* CVeltraFilterBase::RouteCall(IVeltraDataSource** forward, int32_t line)
{
    *forward = nullptr;
    // When forwarding, a missing first source is an error. On the cache path forward stays null,
    // which tells callers to serve the call from m_cacheImage.
    if (!m_enabled || m_passThrough) {
        *forward = FirstSource();
        return *forward ? nullptr : NoSourceError(kModule, line);
    }
    return VeltraWrap(kModule, CheckCache(), line);
}

template <class Call>
IVeltraError* CVeltraFilterBase::ForwardOrCache(Call call, int32_t line)
{
    IVeltraDataSource* forward = nullptr;
    if (IVeltraError* e = RouteCall(&forward, line))
        return e;
    // No extra check is made here that m_cacheImage exists on the cache path.
    return VeltraWrap(kModule, forward ? call(forward) : call(m_cacheImage), line);
}

// Each query below routes through ForwardOrCache with the line argument left to its default.
IVeltraError* CVeltraFilterBase::GetWidth(int32_t* width)
{
    return ForwardOrCache([&](IVeltraDataSource* source) { return source->GetWidth(width); });
}
IVeltraError* CVeltraFilterBase::GetHeight(int32_t* height)
{
    return ForwardOrCache([&](IVeltraDataSource* source) { return source->GetHeight(height); });
}
IVeltraError* CVeltraFilterBase::GetColorSpace(int32_t* colorSpace)
{
    return ForwardOrCache([&](IVeltraDataSource* source) { return source->GetColorSpace(colorSpace); });
}
IVeltraError* CVeltraFilterBase::GetResolution(double* resolution)
{
    return ForwardOrCache([&](IVeltraDataSource* source) { return source->GetResolution(resolution); });
}
IVeltraError* CVeltraFilterBase::GetFlip(bool* flip)
{
    return ForwardOrCache([&](IVeltraDataSource* source) { return source->GetFlip(flip); });
}
IVeltraError* CVeltraFilterBase::GetRotation(double* rotation)
{
    return ForwardOrCache([&](IVeltraDataSource* source) { return source->GetRotation(rotation); });
}
IVeltraError* CVeltraFilterBase::GetTileSize(int32_t* tileSize)
{
    return ForwardOrCache([&](IVeltraDataSource* source) { return source->GetTileSize(tileSize); });
}
IVeltraError* CVeltraFilterBase::GetPalette(VeltraPalette* palette)
{
    return ForwardOrCache([&](IVeltraDataSource* source) { return source->GetPalette(palette); });
}
IVeltraError* CVeltraFilterBase::TileExists(bool* exists, const IVeltraTileID& id)
{
    return ForwardOrCache([&](IVeltraDataSource* source) { return source->TileExists(exists, id); });
}
IVeltraError* CVeltraFilterBase::TileExists(bool* exists, int32_t column, int32_t row)
{
    return ForwardOrCache([&](IVeltraDataSource* source) { return source->TileExists(exists, column, row); });
}
IVeltraError* CVeltraFilterBase::GetTile(IVeltraTile** tile, const IVeltraTileID& id)
{
    return ForwardOrCache([&](IVeltraDataSource* source) { return source->GetTile(tile, id); });
}
IVeltraError* CVeltraFilterBase::GetTile(IVeltraTile** tile, int32_t column, int32_t row)
{
    return ForwardOrCache([&](IVeltraDataSource* source) { return source->GetTile(tile, column, row); });
}
IVeltraError* CVeltraFilterBase::UnlockTile(const IVeltraTileGrid& grid, int32_t column, int32_t row)
{
    return ForwardOrCache([&](IVeltraDataSource* source) { return source->UnlockTile(grid, column, row); });
}
IVeltraError* CVeltraFilterBase::UnlockTile(const IVeltraTileID& id)
{
    return ForwardOrCache([&](IVeltraDataSource* source) { return source->UnlockTile(id); });
}
IVeltraError* CVeltraFilterBase::UnlockTile(int32_t column, int32_t row)
{
    return ForwardOrCache([&](IVeltraDataSource* source) { return source->UnlockTile(column, row); });
}
bool CVeltraFilterBase::AllowsLocksFromSeveralThreads()
{
    // Reads the framework's live list rather than the m_sources copy. The answer is true when
    // there are no sources, and false as soon as any non-null source refuses.
    const int32_t count = VeltraGetDataSourceCount(this);
    for (int32_t i = 0; i < count; ++i)
        if (IVeltraDataSource* source = VeltraGetDataSource(this, i); source && !source->AllowsLocksFromSeveralThreads())
            return false;
    return true;
}

IVeltraError* CVeltraFilterBase::MapRect(IVeltraTileGrid** grid, const VeltraRect& rect)
{
    return ForwardOrCache([&](IVeltraDataSource* source) { return source->MapRect(grid, rect); });
}

IVeltraError* CVeltraFilterBase::LockTile(void** bits, int32_t column, int32_t row, VeltraBitmapHeader** header)
{
    IVeltraDataSource* forward = nullptr;
    if (IVeltraError* e = RouteCall(&forward, __LINE__))
        return e;
    if (forward)
        return VeltraWrap(kModule, forward->LockTile(bits, column, row, header));
    // On the cache path the tile comes from m_cacheImage and is locked through LockAndGenerate,
    // not through the cache image's own LockTile.
    IVeltraTile* tile = nullptr;
    if (IVeltraError* e = m_cacheImage->GetTile(&tile, column, row))
        return VeltraWrap(kModule, e);
    return VeltraWrap(kModule, LockAndGenerate(bits, tile, header));
}

IVeltraError* CVeltraFilterBase::LockTile(void** bits, const IVeltraTileID& id, VeltraBitmapHeader** header)
{
    IVeltraDataSource* forward = nullptr;
    if (IVeltraError* e = RouteCall(&forward, __LINE__))
        return e;
    if (forward)
        return VeltraWrap(kModule, forward->LockTile(bits, id, header));
    IVeltraTile* tile = nullptr;
    if (IVeltraError* e = m_cacheImage->GetTile(&tile, id))
        return VeltraWrap(kModule, e);
    return VeltraWrap(kModule, LockAndGenerate(bits, tile, header));
}

IVeltraError* CVeltraFilterBase::LockTile(void** bits, VeltraRect* tileRect, VeltraRect* coveredRect, int32_t* rowBytes,
                                          const IVeltraTileGrid& grid, int32_t column, int32_t row,
                                          VeltraBitmapHeader** header)
{
    IVeltraDataSource* forward = nullptr;
    if (IVeltraError* e = RouteCall(&forward, __LINE__))
        return e;
    if (forward)
        return VeltraWrap(kModule, forward->LockTile(bits, tileRect, coveredRect, rowBytes, grid, column, row, header));
    IVeltraTile* tile = nullptr;
    // The tile is taken from the caller's grid, not from m_cacheImage.
    if (IVeltraError* e = grid.GetTile(&tile, column, row))
        return VeltraWrap(kModule, e);
    // the lock may re-lay a tile that changed shape while another reader held
    // it, so its rectangle and row length are read once it is locked
    if (IVeltraError* e = LockAndGenerate(bits, tile, header))
        return VeltraWrap(kModule, e);
    // The three extra outputs are optional and are filled only when given.
    if (tileRect)
        tile->GetRect(tileRect);
    if (coveredRect)
        grid.GetCoveredRect(column, row, coveredRect);
    if (rowBytes)
        *rowBytes = tile->GetRowBytes();
    return nullptr;
}

// ---- watchers

IVeltraError* CVeltraFilterBase::AddWatcher(CVeltraFilterWatcher* watcher)
{
    if (!watcher)
        return IVeltraError::Add(nullptr, kModule, __LINE__, 0, kVeltraBadArgument);
    // Registrations are counted: adding the same watcher twice counts 2 on both sides, and only
    // the first add sends the list.
    const bool fresh = m_watchers.find(watcher) == m_watchers.end();
    ++m_watchers[watcher];
    ++watcher->m_registeredWith[this];
    if (!fresh)
        return nullptr;
    return SendWatcherList(true, watcher);
}

IVeltraError* CVeltraFilterBase::RemoveWatcher(CVeltraFilterWatcher* watcher)
{
    auto it = m_watchers.find(watcher);
    // An unknown watcher is ignored without error.
    if (it == m_watchers.end())
        return nullptr;
    auto reg = watcher->m_registeredWith.find(this);
    // The watcher's count of this filter drops in step with the filter's count of the watcher.
    // Example: after two adds, one remove leaves both at 1 and sends nothing.
    if (reg != watcher->m_registeredWith.end() && --reg->second <= 0)
        watcher->m_registeredWith.erase(reg);
    if (--it->second > 0)
        return nullptr;
    m_watchers.erase(it);
    // The list is sent after erasing, so it no longer names the removed watcher. On an add it
    // already includes the new one.
    watcher->m_registeredWith.erase(this);
    return SendWatcherList(false, watcher);
}

IVeltraError* CVeltraFilterBase::SendWatcherList(bool added, CVeltraFilterWatcher* watcher)
{
    const size_t n = m_watchers.size();
    // When the last watcher has gone, n is 0 and one slot is allocated while the record reports a
    // count of 0. The array is freed on return, so a watcher must not keep the record's pointer.
    std::unique_ptr<CVeltraFilterWatcher*[]> list(new (std::nothrow) CVeltraFilterWatcher*[n ? n : 1]);
    if (!list)
        return IVeltraError::Add(nullptr, kModule, __LINE__, 0, kVeltraOutOfMemory);
    size_t i = 0;
    for (auto& [w, count] : m_watchers)
        list[i++] = w;
    WatcherList record{added, watcher, static_cast<int32_t>(n), list.get()};
    // Code 0 carries a WatcherList record.
    return NotifyWatchers(0, &record);
}

IVeltraError* CVeltraFilterBase::NotifyWatchers(int32_t code, void* data)
{
    // Watchers are copied out first, so one that adds or removes watchers inside FilterNotify does
    // not upset the loop over m_watchers.
    std::vector<CVeltraFilterWatcher*> watchers;
    for (auto& [w, count] : m_watchers)
        watchers.push_back(w);
    for (CVeltraFilterWatcher* w : watchers)
        if (IVeltraError* e = w->FilterNotify(this, code, data))
            return VeltraWrap(kModule, e);
    return nullptr;
}

// ---- output tile of a ProcessTile call

bool CVeltraFilterBase::TileTarget::FindRegion()
{
    // Returns false, leaving rect and rowBytes untouched, when the tile has nothing invalid to
    // generate.
    if (!m_tile->GetInvalidRect(&region))
        return false;
    m_tile->GetRect(&rect);
    rowBytes = m_tile->GetRowBytes();
    return true;
}

IVeltraError* CVeltraFilterBase::TileTarget::Lock()
{
    void* p = nullptr;
    if (IVeltraError* e = m_tile->LockBits(&p, nullptr))
        return e;
    bits = static_cast<unsigned char*>(p);
    // The row length is read again after locking, since the lock may re-lay the tile.
    rowBytes = m_tile->GetRowBytes();
    m_locked = true;
    return nullptr;
}

void CVeltraFilterBase::TileTarget::Unlock()
{
    // Does nothing when not locked, so it can be called on every exit path. An error from
    // unlocking is released and dropped.
    if (!m_locked)
        return;
    m_locked = false;
    if (IVeltraError* e = m_tile->UnlockBits())
        e->Release();
}

IVeltraError* CVeltraFilterBase::TileTarget::Finish(bool done)
{
    // The tile is completed only when done is set and unlocking, if it was needed, succeeded. The
    // unlock error is returned to the caller rather than dropped.
    IVeltraError* err = nullptr;
    if (m_locked) {
        m_locked = false;
        err = m_tile->UnlockBits();
    }
    if (done && !err)
        m_tile->Complete();
    return err;
}
