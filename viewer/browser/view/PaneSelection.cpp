/*
 * Keeps the pane's selection, anchor and current item in step with clicks, band drags, right
 * clicks and arrow keys over the shared item list; every change goes through SetSelected, which
 * logs flipped indexes in changed_. Hit geometry comes from the item cells and size_, each cell
 * spanning size_ + 6 pixels.
 */
#include "viewer/browser/view/PaneSelection.h"
#include "viewer/browser/view/ThumbGrid.h"

#include <algorithm>

int32_t PaneSelection::HitTest(int32_t x, int32_t y) const {
    for (size_t i = 0; i < items_.size(); ++i) {
        const ItemCell& c = items_.cell(i);
        // Unplaced cells have no position yet and never hit; the first placed cell containing the
        // point wins.
        if (!c.placed) continue;
        if (x >= c.left && x < c.left + size_ + 6 && y >= c.top && y < c.top + size_ + 6)
            return static_cast<int32_t>(i);
    }
    return -1;
}

void PaneSelection::SetSelected(size_t i, bool on) {
    BrowserItem& item = items_.item(i);
    // Only real changes are logged, so changed_ lists just the items whose flag flipped.
    if (item.selected == on) return;
    item.selected = on;
    changed_.push_back(i);
}

void PaneSelection::SelectOnly(size_t index) {
    for (size_t i = 0; i < items_.size(); ++i) SetSelected(i, i == index);
}

void PaneSelection::SelectRange(size_t from, size_t to) {
    if (from > to) std::swap(from, to);
    for (size_t i = 0; i < items_.size(); ++i) SetSelected(i, i >= from && i <= to);
}

bool PaneSelection::Press(int32_t index, bool shift, bool ctrl) {
    if (index < 0 || static_cast<size_t>(index) >= items_.size()) return false;
    const size_t i = static_cast<size_t>(index);
    if (shift) {
        if (anchor_ < 0) anchor_ = index;
        current_ = index;
        SelectRange(static_cast<size_t>(anchor_), i);
        return false;
    }
    if (ctrl) {
        SetSelected(i, !items_.item(i).selected);
        // Ctrl on the anchor itself clears anchor and current; elsewhere it moves both to the
        // item.
        if (anchor_ == index)
            anchor_ = current_ = -1;
        else
            anchor_ = current_ = index;
        return false;
    }
    // A plain press on a selected item changes nothing and returns true; narrowing to that item is
    // left to ReleaseOnSelected.
    if (items_.item(i).selected) return true;
    SelectOnly(i);
    anchor_ = current_ = index;
    return false;
}

void PaneSelection::ReleaseOnSelected(int32_t index) {
    if (index < 0 || static_cast<size_t>(index) >= items_.size()) return;
    SelectOnly(static_cast<size_t>(index));
    anchor_ = current_ = index;
}

bool PaneSelection::Intersects(size_t i, const GridRect& band) const {
    const ItemCell& c = items_.cell(i);
    // The band is normalised, so a drag in any direction works; edges that only touch a cell do
    // not count.
    const int32_t l = std::min(band.left, band.right), r = std::max(band.left, band.right);
    const int32_t t = std::min(band.top, band.bottom), b = std::max(band.top, band.bottom);
    return c.placed && l < c.left + size_ + 6 && r > c.left && t < c.top + size_ + 6 && b > c.top;
}

void PaneSelection::ReleaseBand(const GridRect& band, const GridRect& previous, bool shift, bool ctrl) {
    ClearAnchor();
    // A band with zero width or height acts as a click on empty space: it clears the selection
    // unless Ctrl or Shift is held.
    const bool empty = band.left == band.right || band.top == band.bottom;
    for (size_t i = 0; i < items_.size(); ++i) {
        const bool selected = items_.item(i).selected;
        if (empty) {
            if (!ctrl && !shift) SetSelected(i, false);
        } else if (Intersects(i, band)) {
            SetSelected(i, ctrl ? !selected : true);
        } else if (Intersects(i, previous)) {
            SetSelected(i, ctrl ? !selected : false);
        } else if (!ctrl && !shift) {
            SetSelected(i, false);
        }
    }
}

void PaneSelection::RightClick(int32_t index, bool ctrl) {
    if (index < 0 || static_cast<size_t>(index) >= items_.size()) {
        for (size_t i = 0; i < items_.size(); ++i) SetSelected(i, false);
        ClearAnchor();
        return;
    }
    const size_t i = static_cast<size_t>(index);
    if (items_.item(i).selected) return;
    if (!ctrl)
        SelectOnly(i);
    else
        SetSelected(i, true);
    anchor_ = current_ = index;
}

void PaneSelection::SelectAll() {
    for (size_t i = 0; i < items_.size(); ++i) SetSelected(i, true);
    ClearAnchor();
}

bool PaneSelection::MoveCurrent(Arrow arrow, bool shift) {
    if (items_.empty()) return false;
    // With no valid anchor or current item, an arrow just selects the first item.
    if (anchor_ < 0 || current_ < 0 || static_cast<size_t>(current_) >= items_.size()) {
        SelectOnly(0);
        anchor_ = current_ = 0;
        return true;
    }
    const ItemCell& c = items_.cell(static_cast<size_t>(current_));
    // The probe sits one pixel inside the current cell, moved by a column pitch of size_ + 21 or a
    // row pitch of size_ + 36; with size_ 96, Right probes 117 pixels further.
    int32_t x = c.left + 1, y = c.top + 1;
    switch (arrow) {
    // A cell at left 15 probes x 16, inside itself, so the current cell is hit again.
    case Arrow::Left: x = std::max(15, c.left - (size_ + 21)) + 1; break;
    case Arrow::Right: x += size_ + 21; break;
    case Arrow::Up: y -= size_ + 36; break;
    case Arrow::Down: y += size_ + 36; break;
    }
    const int32_t target = HitTest(x, y);
    // No cell under the probe, as past the last row, leaves everything unchanged.
    if (target < 0) return false;
    current_ = target;
    if (shift) {
        SelectRange(static_cast<size_t>(anchor_), static_cast<size_t>(target));
    } else {
        SelectOnly(static_cast<size_t>(target));
        anchor_ = target;
    }
    return true;
}

namespace {

// A moved thumbnail is centred in its new cell by its own shape, as when it was
// placed (a portrait one may have no quarter turns at all).
void Recentre(ItemCell& cell, const PictureRecord* record, int32_t size) {
    cell.pictureX = cell.left + 3;
    cell.pictureY = cell.top + 3;
    if (!record) return;
    GridCell grid;
    grid.left = cell.left;
    grid.top = cell.top;
    CentreThumbnail(grid, size, static_cast<int32_t>(record->width), static_cast<int32_t>(record->height),
                    &cell.pictureX, &cell.pictureY);
}

}  // namespace

int32_t CompactRemovedItems(BrowserItems& items, int32_t thumbSize) {
    BrowserItems kept;
    int32_t removed = 0;
    size_t next = 0;   // the earliest free cell
    for (size_t i = 0; i < items.size(); ++i) {
        BrowserItem& item = items.item(i);
        // Items marked removed or without a record are dropped and counted.
        if (item.removed.load() != 0 || !item.record) {
            ++removed;
            continue;
        }
        // A kept item moves into the earliest free slot's position but brings its own placed flag;
        // e.g. with item 1 removed, item 2 takes cell 1's place and index 1 and is recentred.
        ItemCell cell = items.cell(next);   // the cell keeps its place
        const ItemCell& own = items.cell(i);
        cell.placed = own.placed;
        cell.index = static_cast<int32_t>(next);
        if (next != i) Recentre(cell, item.record.get(), thumbSize);
        else cell = own;
        item.record->index = static_cast<int32_t>(next);
        kept.Append(items.Take(i), cell);
        ++next;
    }
    items.Swap(kept);
    return removed;
}

PaneMenuStates PaneMenuEnabling(int32_t selected, int32_t selectedMovies, int32_t selectedWithoutThumb, bool idle,
                                bool checkLocal, bool checkWeb) {
    PaneMenuStates s;
    if (selected > 0 && idle) {
        s.open = s.save = s.rotate = s.transfer = s.remove = true;
        s.print = selectedMovies == 0;
    }
    // This also runs with no selection, where 0 equals 0 + 0.
    if (selected == selectedWithoutThumb + selectedMovies) s.rotate = false;
    if (!checkLocal && !checkWeb) s.transfer = false;
    return s;
}
