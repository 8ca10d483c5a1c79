/*
 * Keeps the browser's item list, selection counts and reader state, and turns worker reports into
 * changes on the window's thread. Sink wraps each report in work handed to the poster, which calls
 * the matching On… handler. Each handler first drops reports whose generation is no longer
 * current. The usual order is StartFileListRead, then OnListReady, which swaps in or refreshes the
 * items and calls StartRun; thumbnail reports then place items one by one until OnRunFinished
 * makes the view idle. itemLock_ guards items_ and counts_ against the window's own readers of the
 * list, such as the information text and the drag copy.
 */
#include "viewer/browser/view/BrowserViewModel.h"

#include <utility>

#include "viewer/browser/view/ThumbGrid.h"
#include "viewer/sources/JqIfMngResult.h"

// Turns each report of a worker into work posted to the window's thread. The
// work does nothing once the model is gone.
class BrowserViewModel::Sink : public ReaderSink {
public:
    // model_ is a raw pointer that is only dereferenced after the weak alive_ copy locks, so
    // queued work never reaches a destroyed model.
    Sink(BrowserViewModel& model, Poster post) : model_(&model), alive_(model.alive_), post_(std::move(post)) {}

    void ListReady(uint64_t g, ListResult result) override {
        // The list sits in a shared pointer so the lambda stays copyable, as std::function
        // requires; the handler moves it out when the work runs.
        auto payload = std::make_shared<ListResult>(std::move(result));
        Post([g, payload](BrowserViewModel& m) { m.OnListReady(g, std::move(*payload)); });
    }
    void ThumbnailRead(uint64_t g, int32_t index, std::unique_ptr<PictureRecord> record) override {
        // A unique_ptr capture would make the lambda move-only, which std::function cannot hold,
        // so it is wrapped in a shared pointer.
        auto payload = std::make_shared<std::unique_ptr<PictureRecord>>(std::move(record));
        Post([g, index, payload](BrowserViewModel& m) { m.OnThumbnailRead(g, index, std::move(*payload)); });
    }
    void ItemDropped(uint64_t g, int32_t index) override {
        Post([g, index](BrowserViewModel& m) { m.OnItemDropped(g, index); });
    }
    void ThumbnailMissing(uint64_t g, int32_t index) override {
        Post([g, index](BrowserViewModel& m) { m.OnThumbnailMissing(g, index); });
    }
    void TargetChanged(uint64_t g, int32_t status) override {
        Post([g, status](BrowserViewModel& m) { m.OnTargetChanged(g, status); });
    }
    void RunFinished(uint64_t g) override {
        Post([g](BrowserViewModel& m) { m.OnRunFinished(g); });
    }
    void LibraryResult(uint64_t g, int32_t kind) override {
        Post([g, kind](BrowserViewModel& m) { m.OnLibraryResult(g, kind); });
    }
    void Error(uint64_t g, int32_t code) override {
        Post([g, code](BrowserViewModel& m) { m.OnError(g, code); });
    }
    void TargetMessage(int32_t textId) override {
        // This report has no generation, so it reaches the host even after a newer read has
        // started; only the alive check applies.
        Post([textId](BrowserViewModel& m) { m.host_.TargetMessage(textId); });
    }
    void StatusReset(uint64_t g) override {
        Post([g](BrowserViewModel& m) { m.OnStatusReset(g); });
    }

private:
    // Each report becomes a closure that holds the model pointer and a weak copy of alive_, so
    // work still queued when the model goes runs as a no-op.
    void Post(std::function<void(BrowserViewModel&)> work) {
        BrowserViewModel* model = model_;
        std::weak_ptr<bool> alive = alive_;
        post_([model, alive, work = std::move(work)] {
            // After the destructor resets alive_, lock yields null here and the work is skipped.
            if (alive.lock()) work(*model);
        });
    }

    BrowserViewModel* model_;
    std::weak_ptr<bool> alive_;
    Poster post_;
};

// Moves the tile blocks and copies sizes, depth, exif and thumbValue. shotInfo is replaced only
// when the read produced one, so an earlier caption otherwise stays. read is left without its
// blocks.
void MergeThumbnail(PictureRecord& into, PictureRecord& read) {
    into.blocks = std::move(read.blocks);
    into.tileWidth = read.tileWidth;
    into.tileHeight = read.tileHeight;
    into.lastColumnWidth = read.lastColumnWidth;
    into.lastRowHeight = read.lastRowHeight;
    into.width = read.width;
    into.height = read.height;
    into.tilesAcross = read.tilesAcross;
    into.tilesDown = read.tilesDown;
    into.depth = read.depth;
    into.exif = read.exif;
    into.thumbValue = read.thumbValue;
    if (read.shotInfo) into.shotInfo = std::move(read.shotInfo);
}

BrowserViewModel::BrowserViewModel(BrowserSource& source, BrowserViewHost& host, Poster post)
    : source_(source), host_(host), alive_(std::make_shared<bool>(true)) {
    // The sink is built before the readers because BrowserReaders keeps a reference to it.
    sink_ = std::make_unique<Sink>(*this, std::move(post));
    readers_ = std::make_unique<BrowserReaders>(source_, *sink_);
}

BrowserViewModel::~BrowserViewModel() {
    readers_.reset();   // joins the workers before the sink goes
    // Any work still queued after this point finds the weak pointer expired.
    alive_.reset();
}

// ---------------------------------------------------------------- starting

bool BrowserViewModel::StartFileListRead(const std::string& folder, int32_t mode) {
    // The folder is stored even when the read is held or fails, so HoldReaders and ReadListAgain
    // use the newest folder.
    folder_ = folder;
    // While held, only the mode is kept, and a later request overwrites it. True is returned as if
    // the read had started.
    if (readersHeld_) {
        heldListMode_ = mode;
        return true;
    }
    if (!source_.CheckFolderName(folder)) return false;
    std::vector<std::string> oldNames;
    // A refresh (mode 1) passes the current names so the reader can compare them with the card's
    // list.
    if (mode == 1) {
        std::lock_guard<std::recursive_mutex> lock(itemLock_);
        for (const BrowserItem& item : items_.list()) oldNames.push_back(item.fileName);
    }
    // A zero from the readers means nothing started, so no state changes and the caller reports
    // the failure.
    if (readers_->StartFileListRead(folder, mode, std::move(oldNames)) == 0) return false;
    listing_ = true;
    listMode_ = mode;
    host_.BusyAnimation(true);
    idle_ = false;
    host_.UpdateButtons();
    return true;
}

void BrowserViewModel::HoldReaders(bool hold) {
    readersHeld_ = hold;
    if (hold || heldListMode_ < 0) return;
    // The held mode is cleared before the replay, so the held request runs only once; e.g. a
    // request for mode 1 while held becomes heldListMode_ 1 and runs when the hold ends.
    const int32_t mode = std::exchange(heldListMode_, -1);
    if (!StartFileListRead(folder_, mode)) {
        idle_ = true;
        // A failed replay leaves the view idle and reports JqIfMngResult_NoMemory.
        host_.ReportError(JqIfMngResult_NoMemory);
    }
}

bool BrowserViewModel::StartRun() {
    // Entries are snapshotted under the lock; an item without a record is read with rotation 0 and
    // not as a movie.
    std::vector<ReadEntry> entries;
    {
        std::lock_guard<std::recursive_mutex> lock(itemLock_);
        for (const BrowserItem& item : items_.list())
            entries.push_back({item.fileName, item.record ? item.record->rotation : 0,
                               item.record && item.record->movie != 0});
    }
    // settings_ is handed over as it is now, so later size changes take effect only through
    // RestartThumbnailRun.
    if (readers_->StartThumbnailRun(folder_, std::move(entries), settings_) == 0) return false;
    runActive_ = true;
    return true;
}

void BrowserViewModel::OnListReady(uint64_t generation, ReaderSink::ListResult result) {
    if (!readers_->IsCurrent(generation)) return;   // a stopped read: its items just go
    // listing_ is cleared only for the current read, so a stopped read's late list does not end
    // the listing state.
    listing_ = false;
    host_.BusyAnimation(false);
    {
        std::lock_guard<std::recursive_mutex> lock(itemLock_);
        if (result.mode == 1) {
            // A refresh commits its plan onto the existing items; any other mode replaces the
            // whole list.
            const RefreshOutcome outcome = CommitRefresh(result.plan, items_);
            counts_ = outcome.counts;
            if (outcome.singleSelected >= 0) host_.SelectionChanged(outcome.singleSelected);
        } else {
            items_.Swap(result.items);
            counts_ = CountSelection(items_);
        }
    }
    // The items are already committed, so the pane is repainted before the error and no run
    // starts.
    if (result.result != 0) {
        idle_ = true;
        host_.ItemsChanged();
        host_.ReportError(result.result);
        return;
    }
    host_.FolderListed(folder_);
    // An empty folder ends at once, the same way OnRunFinished does.
    if (items_.empty()) {
        idle_ = true;
        host_.ResetPane();
        host_.UpdateButtons();
        host_.BroadcastAccessState(1);
        host_.ResetStatusText();
        return;
    }
    host_.ResetPane();
    host_.BusyAnimation(true);
    if (!StartRun()) {
        host_.BusyAnimation(false);
        idle_ = true;
        host_.ReportError(JqIfMngResult_NoMemory);
    }
}

void BrowserViewModel::RestartThumbnailRun() {
    // A list read stopped before its list came is read again, the run after
    // it: a run over the old items would leave out what the card gained.
    if (listing_) {
        ReadListAgain();
        return;
    }
    // With no items there is nothing to run, and nothing is stopped.
    if (items_.empty()) return;
    readers_->StopWorkerThreads();
    host_.BroadcastAccessState(0);
    host_.BusyAnimation(true);
    runActive_ = false;
    idle_ = false;
    {
        std::lock_guard<std::recursive_mutex> lock(itemLock_);
        // Every cell is unplaced, so Reflow skips it until its new thumbnail places it again.
        for (size_t i = 0; i < items_.size(); ++i) items_.cell(i).placed = false;
    }
    host_.ResetPane();
    if (!StartRun()) {
        host_.BusyAnimation(false);
        idle_ = true;
        host_.ReportError(JqIfMngResult_NoMemory);
    }
}

void BrowserViewModel::ReadListAgain() {
    readers_->StopWorkerThreads();
    host_.BroadcastAccessState(0);
    runActive_ = false;
    // The read repeats with the mode of the last started read.
    if (!StartFileListRead(folder_, listMode_)) {
        listing_ = false;
        host_.BusyAnimation(false);
        idle_ = true;
        host_.ReportError(JqIfMngResult_NoMemory);
    }
}

// ---------------------------------------------------------------- placing

void BrowserViewModel::PlaceItem(size_t index, int32_t bitmapWidth, int32_t bitmapHeight) {
    // The caller holds itemLock_. The cell follows from the index, pane width and thumb size, and
    // the picture is centred in it by its bitmap size.
    const int32_t s = settings_.thumbSize;
    const GridCell cell = CellForIndex(static_cast<int32_t>(index), host_.PaneWidth(), s);
    ItemCell& c = items_.cell(index);
    c.left = cell.left;
    c.top = cell.top;
    CentreThumbnail(cell, s, bitmapWidth, bitmapHeight, &c.pictureX, &c.pictureY);
    c.placed = true;
}

void BrowserViewModel::OnThumbnailRead(uint64_t generation, int32_t index, std::unique_ptr<PictureRecord> record) {
    // A null record is dropped without placing the item.
    if (!readers_->IsCurrent(generation) || !record) return;
    {
        std::lock_guard<std::recursive_mutex> lock(itemLock_);
        // The index came from a worker, and the list may have shrunk since, so it is checked again
        // under the lock.
        if (index < 0 || static_cast<size_t>(index) >= items_.size()) return;
        BrowserItem& item = items_.item(static_cast<size_t>(index));
        if (!item.record) return;
        MergeThumbnail(*item.record, *record);
        PlaceItem(static_cast<size_t>(index), static_cast<int32_t>(item.record->width),
                  static_cast<int32_t>(item.record->height));
    }
    // The item is placed even after a stop, but the host is told only while the run is active.
    if (runActive_) host_.ItemPlaced(static_cast<size_t>(index));
}

void BrowserViewModel::OnThumbnailMissing(uint64_t generation, int32_t index) {
    if (!readers_->IsCurrent(generation)) return;
    {
        std::lock_guard<std::recursive_mutex> lock(itemLock_);
        if (index < 0 || static_cast<size_t>(index) >= items_.size()) return;
        BrowserItem& item = items_.item(static_cast<size_t>(index));
        if (item.record) FreeBitmapArray(*item.record);   // no stale thumbnail of an earlier read
        // A missing thumbnail is placed as a 0×0 bitmap.
        PlaceItem(static_cast<size_t>(index), 0, 0);
    }
    if (runActive_) host_.ItemPlaced(static_cast<size_t>(index));
}

// After a removal, the later items each move down one; e.g. dropping index 3 of 6 renumbers the
// old 4 and 5 as 3 and 4, in both the cell and the record.
void BrowserViewModel::RenumberFrom(size_t index) {
    for (size_t i = index; i < items_.size(); ++i) {
        items_.cell(i).index = static_cast<int32_t>(i);
        if (items_.item(i).record) items_.item(i).record->index = static_cast<int32_t>(i);
    }
}

void BrowserViewModel::OnItemDropped(uint64_t generation, int32_t index) {
    if (!readers_->IsCurrent(generation)) return;
    {
        std::lock_guard<std::recursive_mutex> lock(itemLock_);
        if (index < 0 || static_cast<size_t>(index) >= items_.size()) return;
        items_.RemoveAt(static_cast<size_t>(index));
        RenumberFrom(static_cast<size_t>(index));
        // The counts are rebuilt because the dropped item may have been selected.
        counts_ = CountSelection(items_);
    }
    host_.ItemsChanged();
}

void BrowserViewModel::Reflow() {
    std::lock_guard<std::recursive_mutex> lock(itemLock_);
    const int32_t s = settings_.thumbSize;
    const int32_t width = host_.PaneWidth();
    for (size_t i = 0; i < items_.size(); ++i) {
        ItemCell& c = items_.cell(i);
        if (!c.placed) continue;
        const GridCell cell = CellForIndex(static_cast<int32_t>(i), width, s);
        // The picture moves by the cell's shift, so it stays centred without its bitmap size; e.g.
        // a cell moving left from 0 to 120 takes pictureX from 10 to 130.
        c.pictureX += cell.left - c.left;
        c.pictureY += cell.top - c.top;
        c.left = cell.left;
        c.top = cell.top;
    }
}

// ---------------------------------------------------------------- ending

void BrowserViewModel::OnRunFinished(uint64_t generation) {
    if (!readers_->IsCurrent(generation)) return;
    host_.BusyAnimation(false);
    // The recount does not notify the host.
    RecountSelection(false);
    idle_ = true;
    host_.UpdateButtons();
    host_.BroadcastAccessState(1);
    host_.ResetStatusText();
}

// A fatal report ends the run: the animation stops with it.
void BrowserViewModel::OnLibraryResult(uint64_t generation, int32_t kind) {
    if (!readers_->IsCurrent(generation)) return;
    host_.BusyAnimation(false);
    host_.ReportLibraryResult(kind);
}

void BrowserViewModel::OnTargetChanged(uint64_t generation, int32_t status) {
    if (!readers_->IsCurrent(generation)) return;
    // Like the other fatal reports, this one stops the animation before the host acts.
    host_.BusyAnimation(false);
    host_.TargetChanged(status);
}

void BrowserViewModel::OnError(uint64_t generation, int32_t code) {
    if (!readers_->IsCurrent(generation)) return;
    host_.BusyAnimation(false);
    host_.ReportError(code);
}

void BrowserViewModel::OnStatusReset(uint64_t generation) {
    if (!readers_->IsCurrent(generation)) return;
    host_.ResetStatusText();
}

void BrowserViewModel::StopWorkerThreads() {
    // The viewers hear of the stop before the workers are stopped.
    host_.BroadcastAccessState(0);
    readers_->StopWorkerThreads();
}

void BrowserViewModel::ClearItems() {
    std::lock_guard<std::recursive_mutex> lock(itemLock_);
    items_.Clear();
    counts_ = SelectionCounts{};
}

void BrowserViewModel::StopThumbnailRun() {
    runActive_ = false;
    listing_ = false;
    StopWorkerThreads();
    // The animation is running only when the view is not idle.
    if (!idle_) host_.BusyAnimation(false);
    // This is taken before ClearItems zeroes the counts, so a shown information text can still be
    // cleared.
    const bool oneSelected = counts_.selected == 1;
    ClearItems();
    if (oneSelected) host_.SelectionChanged(-1);
    idle_ = true;
}

void BrowserViewModel::OnTargetFilesChanged() {
    StopWorkerThreads();
    host_.BusyAnimation(false);
    runActive_ = false;
    // The information text is cleared because the refresh may change the selection.
    if (counts_.selected == 1) host_.SelectionChanged(-1);
    // Mode 1 refreshes the kept items instead of replacing them.
    if (!StartFileListRead(folder_, 1)) {
        listing_ = false;
        idle_ = true;
        host_.ReportError(JqIfMngResult_NoMemory);
    }
}

bool BrowserViewModel::RecountSelection(bool notify) {
    std::lock_guard<std::recursive_mutex> lock(itemLock_);
    // before lets a single selection that goes away clear the text; e.g. 1→2 sends -1 and 0→1
    // sends the index.
    const int32_t before = counts_.selected;
    counts_ = CountSelection(items_);
    if (notify) {
        if (counts_.selected == 1)
            host_.SelectionChanged(SingleSelected(items_));
        else if (before == 1)
            host_.SelectionChanged(-1);
    }
    return counts_.anySelected;
}

void BrowserViewModel::RecentreSelected() {
    std::lock_guard<std::recursive_mutex> lock(itemLock_);
    for (size_t i = 0; i < items_.size(); ++i) {
        const BrowserItem& item = items_.item(i);
        ItemCell& c = items_.cell(i);
        // Only placed, selected items with a record are recentred, in their same cell by the
        // record's current size.
        if (!item.selected || !c.placed || !item.record) continue;
        GridCell cell;
        cell.left = c.left;
        cell.top = c.top;
        CentreThumbnail(cell, settings_.thumbSize, static_cast<int32_t>(item.record->width),
                        static_cast<int32_t>(item.record->height), &c.pictureX, &c.pictureY);
    }
}
