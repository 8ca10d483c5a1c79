/*
 * Cuts a decoded picture into tiles that are each a packed DIB. LoadImageBuffer drives the
 * image-file library through open, describe, turn, describe again and read, then hands the pixels
 * to MakePictureRecord, which names a record and calls BuildPictureTiles. BuildPictureTiles runs
 * the numbered steps in order on the shared CImageBuffer fields. geometry sets sizes and the tile
 * side, makeHeader builds a template header, layout derives grid counts and strides, makeTiles
 * allocates zeroed blocks each holding a header copy, and fill converts rows into them. On success
 * the tiles move into the record and the buffer keeps only the layout numbers.
 */
#include "viewer/browser/ImageBuffer.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "viewer/sources/JqFileLib.h"

namespace {

constexpr int32_t kGreyModel = 2;
// The smallest side shown: tiles are a multiple of four pixels on a side, so a
// picture narrower than that has no tile grid. (Small camera pictures, such as
// the thumbnail-sized ones a camera writes beside its movies, are shown.)
constexpr uint32_t kMinSide = 4;

// Writes little-endian whatever the host byte order, as the DIB header fields require.
void put32(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
}

void put16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

// The DIB header of the whole picture (with a grey palette for 8 bits).
bool makeHeader(CImageBuffer& b) {
    // An 8-bit picture needs 40 header bytes plus 256 palette entries of 4 bytes, which makes
    // 1064.
    b.headerSize = b.bitsPerPixel == 8 ? CImageBuffer::kPaletteHeaderSize : CImageBuffer::kHeaderSize;
    try {
        b.header.assign(b.headerSize, 0);
    } catch (const std::bad_alloc&) {
        return false;
    }
    uint8_t* h = b.header.data();
    // The size field is always 40, even when the palette follows.
    put32(h, CImageBuffer::kHeaderSize);
    put32(h + 4, b.width);
    // A positive height marks the rows as stored bottom-up.
    put32(h + 8, b.height);
    put16(h + 12, 1);
    put16(h + 14, static_cast<uint16_t>(b.bitsPerPixel));
    if (b.bitsPerPixel == 8)
        for (uint32_t i = 0; i < 256; ++i) {
            // Entry i is grey i,i,i; its fourth byte stays zero from the assign above.
            uint8_t* e = h + CImageBuffer::kHeaderSize + i * 4;
            e[0] = e[1] = e[2] = static_cast<uint8_t>(i);
        }
    return true;
}

// 1: geometry
bool geometry(CImageBuffer& b, bool singleTile, const ImageDescription& d) {
    // Only one or two bytes per sample are accepted.
    if (d.width <= 0 || d.height <= 0 || (d.depth != 1 && d.depth != 2))
        return false;
    b.width = static_cast<uint32_t>(d.width);
    b.height = static_cast<uint32_t>(d.height);
    b.depth = static_cast<uint32_t>(d.depth);
    // Any colour model other than the grey one is built as three-channel 24-bit.
    b.bitsPerPixel = d.colorModel == kGreyModel ? 8 : 24;
    if (singleTile) {
        b.tileWidth = b.width;
        b.tileHeight = b.height;
    } else {
        // The side is the smallest of width, height and 216, rounded down to a multiple of 4. A
        // 1000x150 picture gets 148; a 640x480 picture gets 216; a width of 3 gives 0 and fails.
        const uint32_t side = std::min({b.width, b.height, CImageBuffer::kMaxTile}) / 4 * 4;
        if (side == 0)
            return false;
        b.tileWidth = b.tileHeight = side;
    }
    return true;
}

// 3: layout
void layout(CImageBuffer& b) {
    // A width of 1000 with tiles of 216 leaves 136 for the last column. A width of 1001 leaves
    // 137, which rounds up to 140. The last row height is not rounded, and it is 0 when the height
    // divides evenly.
    const uint32_t rest = b.width % b.tileWidth;
    b.lastColumnWidth = rest == 0 ? 0 : (rest + 3) / 4 * 4;
    b.lastRowHeight = b.height % b.tileHeight;
    // Both counts round up, so 1000/216 gives 5 tiles across.
    b.tilesAcross = (b.width + b.tileWidth - 1) / b.tileWidth;
    b.tilesDown = (b.height + b.tileHeight - 1) / b.tileHeight;
    b.tileCount = b.tilesAcross * b.tilesDown;
    b.fullStride = b.Stride(b.tileWidth);
    b.fullRowBits = b.RowBits(b.tileWidth);
    b.lastColumnStride = b.Stride(b.lastColumnWidth);
    b.lastColumnRowBits = b.RowBits(b.lastColumnWidth);
    b.widthRemainder = static_cast<int32_t>(b.width % 4);
}

// 4: one zero-filled block per tile with its own copy of the header
bool makeTiles(CImageBuffer& b) {
    try {
        b.tiles.clear();
        b.tiles.reserve(b.tileCount);
        uint32_t rowsLeft = b.height;
        for (uint32_t row = 0; row < b.tilesDown; ++row) {
            // lastRowHeight is used only for a final row shorter than a tile, so its value of 0
            // for an even division is never taken.
            const uint32_t h = rowsLeft >= b.tileHeight ? b.tileHeight : b.lastRowHeight;
            rowsLeft -= h;
            uint32_t colsLeft = b.width;
            for (uint32_t col = 0; col < b.tilesAcross; ++col) {
                // The narrow last column is chosen only when fewer than tileWidth columns remain.
                // For a width of 1000, colsLeft runs 1000, 784, 568, 352, 136, so only column 4 is
                // the last. When the width divides evenly, no column is the last.
                const bool last = colsLeft < b.tileWidth;
                const uint32_t w = last ? b.lastColumnWidth : b.tileWidth;
                const uint32_t stride = last ? b.lastColumnStride : b.fullStride;
                colsLeft -= std::min(colsLeft, b.tileWidth);
                BitmapRecord t;
                t.headerSize = b.headerSize;
                // Each block holds its header and then h rows of the tile's own stride.
                t.size = b.headerSize + h * stride;
                t.width = w;
                t.height = h;
                t.block.assign(t.size, 0);
                std::memcpy(t.block.data(), b.header.data(), b.headerSize);
                // The copied header is patched at offsets 4, 8 and 20, the width, height and
                // image-size fields, to describe this tile alone.
                put32(t.block.data() + 4, w);
                put32(t.block.data() + 8, h);
                put32(t.block.data() + 20, h * stride);
                b.tiles.push_back(std::move(t));
            }
        }
    } catch (const std::bad_alloc&) {
        // The partly built set is dropped so no half-filled tile list remains.
        b.tiles.clear();
        return false;
    }
    return true;
}

// One source row into DIB order: B,G,R or grey, 16-bit samples reduced to their high byte.
void convertRow(const CImageBuffer& b, const uint8_t* src, uint8_t* dst) {
    const uint32_t channels = b.bitsPerPixel == 8 ? 1 : 3;
    for (uint32_t x = 0; x < b.width; ++x) {
        for (uint32_t k = 0; k < channels; ++k) {
            // For three channels, destination k 0,1,2 takes source sample 2,1,0, which reverses
            // R,G,B into B,G,R.
            const uint32_t from = channels == 3 ? 2 - k : k;
            const size_t i = (static_cast<size_t>(x) * channels + from) * b.depth;
            uint8_t v;
            if (b.depth == 2) {
                uint16_t s;
                // The 16-bit sample is read in host byte order, and its high byte is kept.
                std::memcpy(&s, src + i, 2);
                v = static_cast<uint8_t>(s >> 8);
            } else {
                v = src[i];
            }
            dst[x * channels + k] = v;
        }
    }
}

// 5: fill, bottom source row first
bool fill(CImageBuffer& b, const uint8_t* pixels) {
    const uint32_t channels = b.bitsPerPixel == 8 ? 1 : 3;
    const uint32_t pad = b.widthRemainder ? 4 - static_cast<uint32_t>(b.widthRemainder) : 0;
    std::vector<uint8_t> row;
    try {
        // The last column copies lastColumnWidth pixels, which is rounded up to 4, so it may reach
        // up to three pixels past the width. The slack past width keeps that read inside the
        // zeroed tail.
        row.assign((static_cast<size_t>(b.width) + pad + b.tileWidth) * channels, 0);
    } catch (const std::bad_alloc&) {
        return false;
    }
    const size_t srcRow = static_cast<size_t>(b.width) * channels * b.depth;
    for (uint32_t line = 0; line < b.height; ++line) {
        // Source rows are taken bottom first to match bottom-up DIB storage. Tile rows therefore
        // count from the picture's bottom, and the short last tile row holds the top lines.
        const uint8_t* src = pixels + static_cast<size_t>(b.height - 1 - line) * srcRow;
        convertRow(b, src, row.data());
        const uint32_t tileRow = line / b.tileHeight;
        if (tileRow >= b.tilesDown)
            return false;
        const uint32_t y = line % b.tileHeight;
        size_t offset = 0;
        for (uint32_t col = 0; col < b.tilesAcross; ++col) {
            BitmapRecord& t = b.tiles[tileRow * b.tilesAcross + col];
            const size_t stride = b.Stride(t.width);
            const size_t take = std::min<size_t>(static_cast<size_t>(t.width) * channels, row.size() - offset);
            // y counts up from the bottom, which is the same order the tile's rows are stored in.
            std::memcpy(t.bits() + y * stride, row.data() + offset, take);
            offset += static_cast<size_t>(t.width) * channels;
        }
    }
    return true;
}

std::string fileNameOf(const std::string& path) {
    // Both slash and backslash count as separators; a path with neither is its own name.
    const size_t cut = path.find_last_of("\\/");
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

}  // namespace

uint32_t CImageBuffer::Stride(uint32_t pixels) const {
    // Five pixels take 8 bytes at 8 bits and 16 bytes at 24 bits.
    return bitsPerPixel == 8 ? (pixels + 3) / 4 * 4 : RowStride24(pixels);
}

int32_t BuildPictureTiles(CImageBuffer& buffer, bool singleTile, const ImageDescription& d, uint64_t dataSize,
                          const uint8_t* pixels, PictureRecord& record) {
    if (!pixels || !geometry(buffer, singleTile, d))
        return 0;
    // The product is taken in 64 bits so a huge description cannot wrap to a small need.
    const uint64_t need = uint64_t{buffer.width} * buffer.height * (buffer.bitsPerPixel == 8 ? 1 : 3) * buffer.depth;
    if (dataSize < need)
        return 0;  // never read past what the caller has
    if (!makeHeader(buffer))
        return 0;
    layout(buffer);
    const bool ok = makeTiles(buffer) && fill(buffer, pixels);
    // The template header is cleared on both the success and the failure path.
    buffer.header.clear();  // the picture's header never outlives the build
    if (!ok) {
        buffer.tiles.clear();
        return 0;
    }
    // The clear after the move leaves the buffer's tile list known to be empty.
    record.blocks = std::move(buffer.tiles);
    buffer.tiles.clear();
    record.tileWidth = buffer.tileWidth;
    record.tileHeight = buffer.tileHeight;
    record.lastColumnWidth = buffer.lastColumnWidth;
    record.lastRowHeight = buffer.lastRowHeight;
    record.width = buffer.width;
    record.height = buffer.height;
    record.tilesAcross = buffer.tilesAcross;
    record.tilesDown = buffer.tilesDown;
    record.depth = buffer.depth;
    return 1;
}

int32_t MakePictureRecord(CImageBuffer& buffer, bool singleTile, const std::string& path,
                          const ImageDescription& d, uint64_t dataSize, const uint8_t* pixels,
                          std::unique_ptr<PictureRecord>& out) {
    std::unique_ptr<PictureRecord> record;
    try {
        record = std::make_unique<PictureRecord>();
        record->name = fileNameOf(path);
    } catch (const std::bad_alloc&) {
        return 0;
    }
    // On failure the local record is destroyed and out is left as it was.
    if (!BuildPictureTiles(buffer, singleTile, d, dataSize, pixels, *record))
        return 0;
    out = std::move(record);
    return 1;
}

void FreeImageBuffer(std::unique_ptr<PictureRecord>& record, bool withRecord) {
    FreePictureRecord(record, withRecord);
}

int32_t LoadImageBuffer(CImageBuffer& buffer, const std::string& path, std::unique_ptr<PictureRecord>& out,
                        int32_t quarterTurns) {
    // 1
    CJqFileLib lib(path);
    if (!lib.IsLoaded())
        return kLoadNoLibrary;
    // 2
    int32_t rc = lib.Initialize();
    if (rc != 0)
        return rc;
    // Once Initialize succeeds, every return below closes the file if it was opened and always
    // terminates the library.
    struct Ender {
        CJqFileLib& lib;
        bool open = false;
        ~Ender() {
            if (open) lib.CloseFile();
            lib.Terminate();
        }
    } ender{lib};
    if ((rc = lib.OpenFile()) != 0)
        return rc;
    ender.open = true;
    if ((rc = lib.GetFileType()) != 0)
        return rc;
    ImageDescription d;
    if ((rc = lib.GetImageInfo(&d.width, &d.height, &d.depth, &d.colorModel)) != 0)
        return rc;
    // 3
    if (d.colorModel == 4 || d.colorModel == 34)
        return kLoadCannotShow;
    // 4: turned as asked; the size is read again
    static const int32_t kOrientation[4] = {1, 8, 3, 6};
    // The double modulo handles negative turns: -1 gives ((-1 % 4) + 4) % 4 = 3.
    const int32_t orientation = kOrientation[((quarterTurns % 4) + 4) % 4];
    if ((rc = lib.SetImageInfo(d.width, d.height, d.depth, d.colorModel, orientation)) != 0)
        return rc;
    // The size is read back so the checks below see the picture as turned.
    if ((rc = lib.GetImageInfo(&d.width, &d.height, &d.depth, &d.colorModel)) != 0)
        return rc;
    // 5
    if (d.width < static_cast<int32_t>(kMinSide) || d.height < static_cast<int32_t>(kMinSide))
        return kLoadCannotShow;
    // 6: sizes in 64 bits; a picture too large for one read cannot be shown,
    // which is no sign of the machine running out of memory
    const uint64_t channels = d.colorModel == kGreyModel ? 1 : 3;
    const uint64_t bytes = channels * static_cast<uint64_t>(d.depth) * static_cast<uint64_t>(d.width) *
                           static_cast<uint64_t>(d.height);
    if (d.depth < 1 || d.depth > 2)
        return kLoadCannotShow;
    // At one byte and three channels, a 30000x30000 picture needs 2.7e9 bytes and is refused here.
    if (bytes > 0x7FFFFFFFull)
        return JQFL_TOO_LARGE;
    // The library decodes the whole picture at the first read; a corner read
    // first lets it refuse a picture too large to hold, or a damaged one, before
    // the buffer for all of it is taken here as well.
    uint8_t corner[6] = {};
    // Six bytes hold one pixel at the widest layout, three channels of two bytes each.
    if ((rc = lib.ReadImage(0, 0, 1, 1, sizeof corner, corner)) != 0)
        return rc;
    std::vector<uint8_t> pixels;
    try {
        pixels.resize(static_cast<size_t>(bytes));
    } catch (const std::bad_alloc&) {
        return kLoadNoMemory;
    }
    // 7
    if ((rc = lib.ReadImage(0, 0, d.width, d.height, static_cast<uint32_t>(bytes), pixels.data())) != 0)
        return rc;
    std::unique_ptr<PictureRecord> record;
    // Passing false builds square tiles of at most 216 pixels rather than one tile.
    if (!MakePictureRecord(buffer, false, path, d, bytes, pixels.data(), record))
        return kLoadNoMemory;
    out = std::move(record);
    return kLoadOk;
}
