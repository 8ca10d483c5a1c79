/*
 * Computes where each thumbnail item sits in the browser's grid from the pane width and thumbnail
 * size S. CellForIndex numbers rows and columns from 1 and turns them into pixel corners, which
 * CentreThumbnail and ItemRect then build on.
 */
#include "viewer/browser/view/ThumbGrid.h"

int32_t GridColumns(int32_t paneWidth, int32_t thumbSize) {
    const int32_t pitch = thumbSize + 21;
    const int32_t c = pitch > 0 ? paneWidth / pitch : 0;
    return c < 1 ? 1 : c;
}

GridCell CellForIndex(int32_t index, int32_t paneWidth, int32_t thumbSize) {
    const int32_t n = index + 1;
    const int32_t c = GridColumns(paneWidth, thumbSize);
    GridCell cell;
    if (n < c)
        cell.row = 1;
    else
        cell.row = n / c + (n % c != 0 ? 1 : 0);
    // A full last column gives n % c == 0, so the column is c. For example, with c = 7 and index
    // 6, n = 7 gives row 1 and column 7.
    cell.column = n % c != 0 ? n % c : c;
    cell.left = cell.column * (thumbSize + 21) - thumbSize - 6;
    cell.top = cell.row * (thumbSize + 36) - thumbSize - 6;
    return cell;
}

void CentreThumbnail(const GridCell& cell, int32_t thumbSize, int32_t bitmapWidth, int32_t bitmapHeight,
                     int32_t* x, int32_t* y) {
    *x = cell.left + 3;
    *y = cell.top + 3;
    // Wide or square bitmaps are centred vertically and tall ones horizontally. For example, with
    // S = 64, a 64x48 bitmap moves down by 8.
    if (bitmapHeight <= bitmapWidth)
        *y += (thumbSize - bitmapHeight) / 2;
    else
        *x += (thumbSize - bitmapWidth) / 2;
}

GridRect ItemRect(int32_t left, int32_t top, int32_t thumbSize) {
    return GridRect{left, top - 15, left + thumbSize + 6, top + thumbSize + 30};
}
