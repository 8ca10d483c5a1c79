// Process runs of CVeltraFilterBase: the whole output rendered into a caller's image.
#include "Caravel/Brisant/VeltraFilterBase.h"

#include <new>

// Releases the tile grid only if the run still holds one; ExecuteProcess destroys and nulls it
// once the last row is done, so it is never released twice.
CVeltraFilterBase::CProcessInfo::~CProcessInfo()
{
    if (m_grid)
        m_grid->Destroy();
}

// The leading run id is ignored. Because of std::nothrow, a failed allocation returns null instead
// of throwing, and BeginProcess reports that as out of memory.
CVeltraFilterBase::CProcessInfo* CVeltraFilterBase::AllocateProcessInfo(int32_t, IVeltraDataSource** sources,
                                                                        int32_t count, IVeltraImage* destination)
{
    return new (std::nothrow) CProcessInfo(sources, count, destination);
}

IVeltraError* CVeltraFilterBase::OpenDestinationGrid(IVeltraDataSource** sources, int32_t count,
                                                     IVeltraImage* destination, IVeltraTileGrid** grid)
{
    if (!destination)
        return IVeltraError::Add(nullptr, kModule, __LINE__, 0, kVeltraBadArgument);
    int32_t w = 0, h = 0;
    // DescribeImage fills w and h with the output size, and the grid then covers exactly the
    // rectangle from (0, 0) to (w, h) of the destination.
    if (IVeltraError* e = DescribeImage(sources, count, destination, true, &w, &h))
        return VeltraWrap(kModule, e);
    return VeltraWrap(kModule, destination->MapRect(grid, VeltraRect{0, 0, w, h}));
}

// The grid is opened before anything else, so a failure leaves no run behind. The run is
// registered only after every check has passed.
IVeltraError* CVeltraFilterBase::BeginProcess(int32_t* id, IVeltraDataSource** sources, int32_t count,
                                              IVeltraImage* destination)
{
    if (!id)
        return IVeltraError::Add(nullptr, kModule, __LINE__, 0, kVeltraBadArgument);
    IVeltraTileGrid* grid = nullptr;
    if (IVeltraError* e = OpenDestinationGrid(sources, count, destination, &grid))
        return VeltraWrap(kModule, e);
    CProcessInfo* info = AllocateProcessInfo(m_nextRunId, sources, count, destination);
    if (!info) {
        if (grid)
            grid->Destroy();
        return IVeltraError::Add(nullptr, kModule, __LINE__, 0, kVeltraOutOfMemory);
    }
    // an empty output has no tile: the run is drained from the start
    if (grid && (grid->GetColumnCount() == 0 || grid->GetRowCount() == 0)) {
        grid->Destroy();
        grid = nullptr;
    }
    *id = m_nextRunId++;
    info->m_grid = grid;
    info->m_row = 0;
    info->m_column = 0;
    // m_runs owns info from here until EndProcess destroys it.
    m_runs[*id] = info;
    return nullptr;
}

// Each call produces one tile, row by row, with (m_column, m_row) naming the next tile. Moving to
// the next row happens at the start of the following call. With 3 columns and 2 rows, the calls
// report 1/6, 2/6 and 3/6; the fourth call wraps to row 1 and reports 4/6; after 6/6, the next
// call finds m_row == 2, frees the grid and reports 0/0, which means finished.
IVeltraError* CVeltraFilterBase::ExecuteProcess(int32_t id, int32_t* done, int32_t* total)
{
    auto it = m_runs.find(id);
    if (it == m_runs.end())
        return IVeltraError::Add(nullptr, kModule, __LINE__, 0, kVeltraUnknownRun);
    CProcessInfo* info = it->second;
    auto report = [&](int32_t d, int32_t t) {
        if (done)
            *done = d;
        if (total)
            *total = t;
    };
    if (!info->m_grid) {
        report(0, 0);
        return nullptr;
    }
    const int32_t columns = info->m_grid->GetColumnCount();
    const int32_t rows = info->m_grid->GetRowCount();
    if (info->m_column == columns) {
        info->m_column = 0;
        info->m_row += 1;
    }
    if (info->m_row == rows) {
        info->m_grid->Destroy();
        info->m_grid = nullptr;
        report(0, 0);
        return nullptr;
    }
    IVeltraTile* tile = nullptr;
    // On an error here or in ProcessTile the cursor does not move, so the next call tries the same
    // tile again.
    if (IVeltraError* e = info->m_grid->GetTile(&tile, info->m_column, info->m_row))
        return VeltraWrap(kModule, e);
    // the destination may hold pixels of an earlier run: produce the whole tile again
    tile->Invalidate();
    if (IVeltraError* e = ProcessTile(tile, info))
        return VeltraWrap(kModule, e);
    tile->SetValid(true);
    info->m_column += 1;
    // For example, row 1 and column 2 after the increment, with 3 columns, gives done = 1 * 3 + 2
    // = 5.
    report(info->m_row * columns + info->m_column, rows * columns);
    return nullptr;
}

// The output pointers are written without a null check. They return what BeginProcess stored for
// the run.
IVeltraError* CVeltraFilterBase::GetProcessInfo(int32_t id, IVeltraDataSource*** sources, int32_t* count,
                                                IVeltraImage** destination)
{
    auto it = m_runs.find(id);
    if (it == m_runs.end())
        return IVeltraError::Add(nullptr, kModule, __LINE__, 0, kVeltraUnknownRun);
    *sources = it->second->m_sources;
    *count = it->second->m_count;
    *destination = it->second->m_destination;
    return nullptr;
}

IVeltraError* CVeltraFilterBase::EndProcess(int32_t id)
{
    auto it = m_runs.find(id);
    if (it == m_runs.end())
        return IVeltraError::Add(nullptr, kModule, __LINE__, 0, kVeltraUnknownRun);
    // The info's destructor releases any grid the run still holds.
    it->second->Destroy();
    m_runs.erase(it);
    return nullptr;
}

// Renders the whole output in one call, with no run registered. It uses GenerateTile with the
// sources instead of ProcessTile.
IVeltraError* CVeltraFilterBase::Process(IVeltraDataSource** sources, int32_t count, IVeltraImage* destination)
{
    IVeltraTileGrid* grid = nullptr;
    if (IVeltraError* e = OpenDestinationGrid(sources, count, destination, &grid))
        return VeltraWrap(kModule, e);
    // A null grid means there is nothing to draw.
    if (!grid)
        return nullptr;
    IVeltraError* err = nullptr;
    for (int32_t row = 0; row < grid->GetRowCount() && !err; ++row) {
        for (int32_t col = 0; col < grid->GetColumnCount() && !err; ++col) {
            IVeltraTile* tile = nullptr;
            // The break leaves the column loop, and the outer loop's !err test then stops the
            // rows. The grid is destroyed on both success and error.
            if ((err = grid->GetTile(&tile, col, row)))
                break;
            tile->Invalidate();
            err = GenerateTile(tile, sources, count);
        }
    }
    grid->Destroy();
    return VeltraWrap(kModule, err);
}
