/*
 * Draws a picture kept as a grid of DIB tiles, row 0 at the bottom, onto a Surface at a zoom:
 * DrawPictureTiles stretches each tile that meets the clip and stops when keepDrawing clears,
 * while DrawPictureWhole copies all tiles into one DIB and stretches it once. ScaleTiles supplies
 * the scaled tile, edge and total sizes both use. The rotation functions turn a thumbnail's single
 * tile a quarter turn and keep the record's sizes and rotation count in step.
 */
#include "viewer/browser/PictureDrawing.h"

#include "platform/gdi/Dib.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Real pixels of the last tile column (the stored column is padded to 4).
uint32_t RealLastColumn(const PictureRecord& r) {
    // Width 1000 in 256-wide tiles, 4 across, leaves 1000 - 768 = 232 real pixels; a rest equal to
    // a full tile gives 0, meaning no short column.
    if (r.tilesAcross == 0 || r.tileWidth == 0) return 0;
    const uint32_t rest = r.width - (r.tilesAcross - 1) * r.tileWidth;
    return rest == r.tileWidth ? 0 : rest;
}

int32_t Scale(uint32_t v, double zoom) { return int32_t(std::trunc(double(v) * zoom)); }

}  // namespace

// Edges take their own scaled sizes when the record marks them short. With 256-wide tiles, a
// 232-pixel last column and zoom 0.5, totalWidth is 116 + 3 * 128 = 500.
ScaledTiles ScaleTiles(const PictureRecord& r, double zoom) {
    ScaledTiles s;
    s.tileWidth = Scale(r.tileWidth, zoom);
    s.tileHeight = Scale(r.tileHeight, zoom);
    const uint32_t lastColumn = r.lastColumnWidth ? RealLastColumn(r) : 0;
    s.lastColumnWidth = lastColumn ? Scale(lastColumn, zoom) : s.tileWidth;
    s.lastRowHeight = r.lastRowHeight ? Scale(r.lastRowHeight, zoom) : s.tileHeight;
    if (r.tilesDown > 0) s.totalHeight = s.lastRowHeight + int32_t(r.tilesDown - 1) * s.tileHeight;
    if (r.tilesAcross > 0) s.totalWidth = s.lastColumnWidth + int32_t(r.tilesAcross - 1) * s.tileWidth;
    return s;
}

// Returns 1 in every case, also when blocks are missing or keepDrawing clears between tiles. y
// starts at the total height and moves up, so row 0 lands at the bottom; destinations are shifted
// by the scroll.
int32_t DrawPictureTiles(plat::gdi::Surface& dc, const PictureRecord& r, const std::atomic<bool>& keepDrawing,
                         const DrawRect& clip, double zoom, int32_t scrollX, int32_t scrollY) {
    if (r.blocks.empty() || r.blocks.size() < size_t(r.tilesAcross) * r.tilesDown) return 1;
    const ScaledTiles s = ScaleTiles(r, zoom);
    const uint32_t realLast = RealLastColumn(r);
    int32_t y = s.totalHeight;
    for (uint32_t row = 0; row < r.tilesDown; ++row) {
        const int32_t h = row + 1 == r.tilesDown ? s.lastRowHeight : s.tileHeight;
        y -= h;
        int32_t x = 0;
        for (uint32_t col = 0; col < r.tilesAcross; ++col) {
            const bool last = col + 1 == r.tilesAcross;
            const int32_t w = last ? s.lastColumnWidth : s.tileWidth;
            const BitmapRecord& tile = r.blocks[size_t(row) * r.tilesAcross + col];
            const DrawRect dest{x, y, x + w, y + h};
            if (!keepDrawing.load()) return 1;
            if (dest.Intersects(clip)) {
                // For the last column only its real pixels are stretched, so the padding never
                // shows.
                const int32_t sourceWidth = last && realLast ? int32_t(realLast) : int32_t(tile.width);
                dc.stretchDibPart(x - scrollX, y - scrollY, w, h, 0, 0, sourceWidth, int32_t(tile.height),
                                  tile.block.data(), tile.block.size());
            }
            x += w;
        }
    }
    return 1;
}

// False when blocks are missing, a header cannot be read, or a tile's depth or height differs from
// its row, leaving the caller to draw tiles instead.
bool DrawPictureWhole(plat::gdi::Surface& dc, const PictureRecord& r, double zoom, int32_t x, int32_t y) {
    if (r.blocks.empty() || r.blocks.size() < size_t(r.tilesAcross) * r.tilesDown) return false;
    plat::gdi::DibHeader first;
    if (!plat::gdi::readDibHeader(r.blocks.front().block.data(), r.blocks.front().block.size(), &first)) return false;
    const uint32_t bitCount = uint32_t(first.bitCount), bpp = bitCount / 8u;
    std::vector<uint8_t> whole = plat::gdi::makeDib(r.width, r.height, bitCount);
    if (whole.empty()) return false;   // no memory for one more copy: the tiles will do
    const uint32_t stride = plat::gdi::dibStride(r.width, bitCount);
    uint8_t* dst = whole.data() + plat::gdi::dibBitsOffset(first);
    // Rows of tiles are kept from the bottom of the picture up; the top row is
    // the last one and may be lower than the others.
    uint32_t bandBottom = r.height;   // top-down picture row below the current band
    for (uint32_t row = 0; row < r.tilesDown; ++row) {
        const uint32_t bandHeight = r.blocks[size_t(row) * r.tilesAcross].height;
        // Height 600 in 256-high bands puts row 0 at picture rows 344-599, row 1 at 88-343 and the
        // last row, 88 high, at 0-87; a band taller than what is left fails.
        if (bandHeight > bandBottom) return false;
        const uint32_t bandTop = bandBottom - bandHeight;
        uint32_t left = 0;
        for (uint32_t col = 0; col < r.tilesAcross && left < r.width; ++col) {
            const BitmapRecord& tile = r.blocks[size_t(row) * r.tilesAcross + col];
            plat::gdi::DibHeader h;
            if (!plat::gdi::readDibHeader(tile.block.data(), tile.block.size(), &h) || uint32_t(h.bitCount) != bitCount ||
                uint32_t(h.height) != bandHeight)
                return false;
            // Tiles past the picture's width are not visited, and the last one is cut to the
            // width, dropping its padding.
            const uint32_t columns = std::min(uint32_t(h.width), r.width - left);
            const uint32_t tileStride = plat::gdi::dibStride(uint32_t(h.width), bitCount);
            const uint8_t* src = tile.block.data() + plat::gdi::dibBitsOffset(h);
            for (uint32_t ty = 0; ty < bandHeight; ++ty) {
                // both stored bottom-up
                const uint8_t* s = src + size_t(bandHeight - 1 - ty) * tileStride;
                uint8_t* d = dst + size_t(r.height - 1 - (bandTop + ty)) * stride + size_t(left) * bpp;
                std::memcpy(d, s, size_t(columns) * bpp);
            }
            left += uint32_t(h.width);
        }
        bandBottom = bandTop;
    }
    const ScaledTiles s = ScaleTiles(r, zoom);
    return dc.stretchDibPart(x, y, s.totalWidth, s.totalHeight, 0, 0, int32_t(r.width), int32_t(r.height), whole.data(),
                             whole.size());
}

// Direction 1 turns clockwise, the new top-left pixel coming from the old bottom-left; any other
// value turns the other way. A 160 by 120 tile becomes 120 by 160, and the short-edge sizes are
// cleared so ScaleTiles uses whole tiles. A record without blocks counts as turned.
bool RotateThumbnailTile(PictureRecord& record, int32_t direction) {
    if (record.blocks.empty()) return true;
    BitmapRecord& tile = record.blocks.front();
    plat::gdi::DibHeader h;
    if (!plat::gdi::readDibHeader(tile.block.data(), tile.block.size(), &h)) return false;
    const uint32_t w = uint32_t(h.width), ht = uint32_t(h.height), bpp = h.bitCount / 8u;
    std::vector<uint8_t> turned = plat::gdi::makeDib(ht, w, h.bitCount);
    if (turned.empty()) return false;
    const uint32_t oldStride = plat::gdi::dibStride(w, h.bitCount);
    const uint32_t newStride = plat::gdi::dibStride(ht, h.bitCount);
    const uint8_t* src = tile.block.data() + plat::gdi::dibBitsOffset(h);
    uint8_t* dst = turned.data() + plat::gdi::dibBitsOffset(h);
    // Coordinates from the top left; rows are stored bottom-up.
    for (uint32_t ny = 0; ny < w; ++ny) {
        for (uint32_t nx = 0; nx < ht; ++nx) {
            const uint32_t sx = direction == 1 ? ny : w - 1 - ny;
            const uint32_t sy = direction == 1 ? ht - 1 - nx : nx;
            const uint8_t* s = src + size_t(ht - 1 - sy) * oldStride + sx * bpp;
            uint8_t* d = dst + size_t(w - 1 - ny) * newStride + nx * bpp;
            for (uint32_t k = 0; k < bpp; ++k) d[k] = s[k];
        }
    }
    tile.block = std::move(turned);
    tile.size = uint32_t(tile.block.size());
    tile.headerSize = plat::gdi::dibBitsOffset(h);
    std::swap(tile.width, tile.height);
    std::swap(record.width, record.height);
    std::swap(record.tileWidth, record.tileHeight);
    record.lastColumnWidth = 0;
    record.lastRowHeight = 0;
    return true;
}

// Skips unselected items, items without records and movies; rotation stays in 0 to 3, (turns + 3)
// % 4 taking 0 to 3. Returns 0 at the first failed turn, leaving earlier items turned.
int32_t RotateSelectedThumbnails(BrowserItemList& items, int32_t direction) {
    for (BrowserItem& item : items) {
        if (!item.selected || !item.record || item.record->movie) continue;
        if (!RotateThumbnailTile(*item.record, direction)) return 0;
        int32_t& turns = item.record->rotation;
        turns = direction == 1 ? (turns + 1) % 4 : (turns + 3) % 4;
    }
    return 1;
}
