/*
 * Exercises pane selection and compaction on a small grid of placed thumbnails. Grid builds the
 * items the way the pane places them, Selected reads the marks back as a string of 1s and 0s, and
 * each test drives a PaneSelection over those same items with presses, rubber bands, arrows or
 * right clicks, then compares that string. The marks PaneSelection sets show up directly through
 * Selected, so no copy of the items is needed. The later tests check that removing items renumbers
 * and re-centres the survivors, and how the context menu's states follow their inputs.
 */
#include "viewer/browser/view/PaneSelection.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// n placed items of 64-pixel thumbnails (64 x 48) in a 400-pixel pane: four columns.
BrowserItems Grid(int32_t n) {
    BrowserItems items;
    for (int32_t i = 0; i < n; ++i) {
        BrowserItem item("P" + std::to_string(i), false);
        item.record = std::make_unique<PictureRecord>();
        item.record->width = 64;
        item.record->height = 48;
        // In a 400-pixel pane at size 64, cells sit 85 pixels apart across from x 15 and 100 apart
        // down from y 30, so item 1's cell starts at x 100.
        const GridCell g = CellForIndex(i, 400, 64);
        ItemCell cell;
        cell.index = i;
        cell.left = g.left;
        cell.top = g.top;
        // Each picture lands 3 pixels in from its cell's corner, and this 64 x 48 one a further
        // (64 - 48) / 2 = 8 down.
        CentreThumbnail(g, 64, 64, 48, &cell.pictureX, &cell.pictureY);
        cell.placed = true;
        items.Append(std::move(item), cell);
    }
    return items;
}

std::string Selected(const BrowserItems& items) {
    std::string s;
    // One character per item in list order, so position i of the string is item i.
    for (const BrowserItem& item : items.list()) s += item.selected ? '1' : '0';
    return s;
}

TEST(PaneSelectionTest, ClicksWithShiftAndCtrl) {
    BrowserItems items = Grid(6);
    PaneSelection sel(items, 64);
    // x 100 is cell 1's left edge, while cell 0's rectangle ends at x 85, so x 90 falls in the
    // gap.
    EXPECT_EQ(1, sel.HitTest(100, 30));
    EXPECT_EQ(-1, sel.HitTest(90, 30));    // between two cells
    sel.Press(2, true, false);             // Shift without an anchor: this one alone
    EXPECT_EQ("001000", Selected(items));
    EXPECT_EQ(2, sel.Anchor());
    sel.Press(4, true, false);
    EXPECT_EQ("001110", Selected(items));
    sel.Press(0, true, false);
    // The anchor stays on item 2 after each Shift press, so the range now runs 0 to 2 and items 3
    // and 4 drop out.
    EXPECT_EQ("111000", Selected(items));
    sel.Press(5, false, true);             // Ctrl flips
    EXPECT_EQ("111001", Selected(items));
    sel.Press(5, false, true);             // again on the anchor: no anchor left
    EXPECT_EQ("111000", Selected(items));
    EXPECT_EQ(-1, sel.Anchor());
    EXPECT_TRUE(sel.Press(1, false, false));   // on a selected item: a drag may follow
    EXPECT_EQ("111000", Selected(items));
    // Releasing without a drag narrows the selection to the pressed item.
    sel.ReleaseOnSelected(1);
    EXPECT_EQ("010000", Selected(items));
}

TEST(PaneSelectionTest, RubberBandSelectsWhatItTouches) {
    BrowserItems items = Grid(8);
    PaneSelection sel(items, 64);
    sel.Press(7, false, false);
    // The band spans x 20 to 110, touching cell 0 (15 to 85) and cell 1 (from 100); item 7,
    // pressed first, loses its mark.
    sel.ReleaseBand({20, 20, 110, 60}, {}, false, false);   // cells 0 and 1
    EXPECT_EQ("11000000", Selected(items));
    // The second band is the previous one; the new one lies in row 2, which starts at y 130, so it
    // touches only item 4.
    sel.ReleaseBand({20, 140, 30, 150}, {20, 20, 110, 60}, false, true);   // Ctrl: 4 flips, 0 and 1 flip back
    EXPECT_EQ("00001000", Selected(items));
    sel.ReleaseBand({20, 20, 20, 300}, {}, false, false);   // no width: clears
    EXPECT_EQ("00000000", Selected(items));
}

TEST(PaneSelectionTest, ArrowsWalkTheGrid) {
    BrowserItems items = Grid(6);
    PaneSelection sel(items, 64);
    EXPECT_TRUE(sel.MoveCurrent(PaneSelection::Arrow::Right, false));   // no anchor: the first
    EXPECT_EQ("100000", Selected(items));
    sel.MoveCurrent(PaneSelection::Arrow::Left, false);   // stops at the first column
    EXPECT_EQ("100000", Selected(items));
    // With four columns, Down from item 0 lands on item 4, the same column one row lower.
    EXPECT_TRUE(sel.MoveCurrent(PaneSelection::Arrow::Down, false));
    EXPECT_EQ("000010", Selected(items));
    EXPECT_TRUE(sel.MoveCurrent(PaneSelection::Arrow::Right, true));
    EXPECT_EQ("000011", Selected(items));
    // Item 5 is already in the last row, so Down has nowhere to go and reports false.
    EXPECT_FALSE(sel.MoveCurrent(PaneSelection::Arrow::Down, true));
    // Up from item 5, column 2 of row 2, lands on item 1 and, without Shift, selects it alone.
    EXPECT_TRUE(sel.MoveCurrent(PaneSelection::Arrow::Up, false));
    EXPECT_EQ("010000", Selected(items));
}

TEST(PaneSelectionTest, RightClickAndMarks) {
    BrowserItems items = Grid(4);
    items.item(2).record->protect = 1;
    items.item(3).record->transferMarked = 1;
    PaneSelection sel(items, 64);
    sel.Press(0, false, false);
    // With the flag true the right-clicked item joins the existing selection instead of replacing
    // it.
    sel.RightClick(1, true);
    EXPECT_EQ("1100", Selected(items));
    sel.RightClick(-1, false);
    EXPECT_EQ("0000", Selected(items));
    // SelectWhere replaces the selection with the items whose record matches and returns how many
    // matched.
    EXPECT_EQ(1, sel.SelectWhere([](const PictureRecord& r) { return r.protect == 1; }));
    EXPECT_EQ("0010", Selected(items));
    // Only item 3 is transfer-marked, so the other three match.
    EXPECT_EQ(3, sel.SelectWhere([](const PictureRecord& r) { return r.transferMarked == 0; }));
    EXPECT_EQ("1110", Selected(items));
}

TEST(PaneSelectionTest, RemovedPicturesLeaveNoGaps) {
    BrowserItems items = Grid(5);
    items.item(1).removed = 1;
    items.item(3).removed = 1;
    items.item(4).selected = true;
    items.item(4).record->width = 48;   // a portrait thumbnail
    items.item(4).record->height = 64;
    items.item(4).record->rotation = 1;
    const int32_t cell2Left = items.cell(2).left;
    // Items 1 and 3 are removed; the return value counts them and the survivors move up into
    // consecutive cells.
    EXPECT_EQ(2, CompactRemovedItems(items, 64));
    ASSERT_EQ(3u, items.size());
    EXPECT_EQ("P0", items.item(0).fileName);
    EXPECT_EQ("P2", items.item(1).fileName);
    EXPECT_EQ("P4", items.item(2).fileName);
    EXPECT_EQ(100, items.cell(1).left);           // the second cell
    EXPECT_EQ(cell2Left, items.cell(2).left);     // P4 in the third cell
    // P4 is portrait 48 x 64, so it is centred across, 3 + (64 - 48) / 2 = 11 from the cell's
    // left, and only 3 below the row-1 top of 30, giving 33.
    EXPECT_EQ(cell2Left + 3 + 8, items.cell(2).pictureX);   // re-centred across
    EXPECT_EQ(33, items.cell(2).pictureY);
    EXPECT_TRUE(items.item(2).selected);
    // The cell's index is rewritten to the item's new position, and its selection mark travels
    // with it.
    EXPECT_EQ(2, items.cell(2).index);
}

// A thumbnail that moves up after a delete is centred by its own shape, whatever
// the user's quarter turns: pictures come upright by their orientation, so a
// portrait one may have none, and a turned landscape one may be wide again.
TEST(PaneSelectionTest, MovedThumbnailsAreCentredByTheirShape) {
    struct Case {
        const char* name;
        uint32_t width, height;
        int32_t rotation;
        int32_t dx, dy;   // from the cell's corner
    };
    // dx and dy are measured from the cell corner: 3 is the fixed inset, the rest half the gap on
    // the short side, for example (64 - 20) / 2 = 22 for the 20-pixel-high picture.
    const Case cases[] = {
        {"portrait, no turns", 48, 64, 0, 3 + 8, 3},
        {"portrait, one turn", 48, 64, 1, 3 + 8, 3},
        {"landscape, no turns", 64, 48, 0, 3, 3 + 8},
        {"landscape, one turn", 64, 48, 1, 3, 3 + 8},
        {"small landscape", 40, 20, 2, 3, 3 + 22},
        {"square", 64, 64, 0, 3, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BrowserItems items = Grid(3);
        items.item(0).removed = 1;
        items.item(2).record->width = c.width;
        items.item(2).record->height = c.height;
        items.item(2).record->rotation = c.rotation;
        // Item 0 is removed, so item 2 moves into cell 1 and is centred afresh from its own width
        // and height.
        EXPECT_EQ(1, CompactRemovedItems(items, 64));
        ASSERT_EQ(2u, items.size());
        EXPECT_EQ(c.dx, items.cell(1).pictureX - items.cell(1).left);
        EXPECT_EQ(c.dy, items.cell(1).pictureY - items.cell(1).top);
    }
}

TEST(PaneSelectionTest, ContextMenuEnabling) {
    // A first argument of 0 or a fourth of false turns every state off, and a second argument of 1
    // turns off only the third state.
    EXPECT_EQ((PaneMenuStates{true, true, true, true, true, true}), PaneMenuEnabling(2, 0, 0, true, true, false));
    EXPECT_EQ((PaneMenuStates{true, true, false, true, true, true}), PaneMenuEnabling(2, 1, 0, true, true, false));
    EXPECT_EQ((PaneMenuStates{}), PaneMenuEnabling(0, 0, 0, true, true, true));
    EXPECT_EQ((PaneMenuStates{}), PaneMenuEnabling(2, 0, 0, false, true, true));
    // This combination, with 1 as the third argument and false as the fifth, turns off the fourth
    // and fifth states.
    EXPECT_EQ((PaneMenuStates{true, true, true, false, false, true}), PaneMenuEnabling(1, 0, 1, true, false, false));
}

}  // namespace
