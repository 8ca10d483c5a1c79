/*
 * Writes an IVeltraDataSource to a JPEG file one row of tiles per Step, once Open and SetSource
 * have been called. The first Step runs Begin, which creates a temporary file beside the target,
 * starts the JpegFileWriter and sizes the band to one tile row. Each later Step converts one tile
 * row into JPEG rows and writes it, while the next tile row is prepared on another thread. After
 * the last row, Finish writes the tags and renames the temporary file over the target. A failure,
 * a new source, Close before the end, or destruction runs Abandon, which waits for the background
 * work and deletes the temporary file.
 */
#include "outside/grindel/Save.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <system_error>

#include "outside/grindel/Grindel.h"
#include "outside/grindel/JpegFileWriter.h"
#include "outside/grindel/TagControl.h"
#include "outside/veltra/VeltraDataSource.h"
#include "outside/veltra/VeltraPrepare.h"

namespace {

// Failures carry this module and the source line they came from.
IVeltraError* fail(int32_t line, int32_t code) { return IVeltraError::Add(nullptr, kGrindelModule, line, 0, code); }
IVeltraError* fail(int32_t line, const char* text) { return IVeltraError::Add(nullptr, kGrindelModule, line, text); }

// Maps options 1 to 4 onto JPEG qualities; any other option gives 0, which Open refuses.
int32_t qualityFor(int32_t option)
{
    switch (option) {
    case 1: return 50;
    case 2: return 75;
    case 3: return 90;
    case 4: return 95;
    default: return 0;
    }
}

// Components written for a source colour space; 0 when it cannot be written as JPEG.
int32_t componentsFor(int32_t colorSpace)
{
    // Any colour space not listed gives 0, which Begin turns into an error.
    switch (colorSpace) {
    case 2: case 3: case 19: return 1;
    case 32: case 33: case 38: return 3;
    default: return 0;
    }
}

// One row of source pixels to 8-bit grey or RGB (16 bits keep their high byte).
void toJpegRow(const unsigned char* in, unsigned char* out, int32_t pixels, int32_t colorSpace)
{
    switch (colorSpace) {
    case 3:
    case 33: {
        // Samples are counted, not pixels: 10 pixels of three samples read 30 two-byte values.
        const int32_t n = pixels * (colorSpace == 3 ? 1 : 3);
        for (int32_t i = 0; i < n; ++i) {
            uint16_t v;
            // memcpy reads the host-order sample without needing aligned input; 0xABCD keeps 0xAB.
            std::memcpy(&v, in + 2 * i, 2);
            out[i] = static_cast<unsigned char>(v >> 8);
        }
        break;
    }
    case 38:
        for (int32_t x = 0; x < pixels; ++x) {
            // The first and third byte of each three-byte pixel trade places.
            out[3 * x] = in[3 * x + 2];
            out[3 * x + 1] = in[3 * x + 1];
            out[3 * x + 2] = in[3 * x];
        }
        break;
    default:
        // The remaining listed spaces are already 8-bit rows of the written layout and are copied
        // as they are.
        std::memcpy(out, in, static_cast<size_t>(pixels) * static_cast<size_t>(componentsFor(colorSpace)));
    }
}

}  // namespace

IVeltraError* IVeltraSave::CreateSave(IVeltraSave** save)
{
    if (!save) return fail(__LINE__, kVeltraBadArgument);
    *save = new (std::nothrow) Save;
    return *save ? nullptr : fail(__LINE__, kVeltraOutOfMemory);
}

Save::Save() = default;

// Waits for background work and deletes an unfinished temporary file.
Save::~Save() { Abandon(); }

IVeltraError* Save::Open(IVeltraFileStream* stream, IVeltraTagControl* tags, int32_t format, int32_t option)
{
    if (m_open) return fail(__LINE__, kVeltraBadState);
    if (!stream || !*stream->GetPath()) return fail(__LINE__, kVeltraBadArgument);
    if (format != kGrindelSaveJpeg) return fail(__LINE__, "file format cannot be written");
    // The option is checked before anything is stored, so a refused Open leaves the saver closed.
    if (!qualityFor(option)) return fail(__LINE__, kVeltraBadArgument);
    m_path = stream->GetPath();
    // Tags of any other type are not written.
    m_tags = dynamic_cast<TagControl*>(tags);
    m_quality = qualityFor(option);
    m_open = true;
    return nullptr;
}

IVeltraError* Save::SetSource(IVeltraDataSource* source, int32_t flags, int32_t reserved)
{
    if (!m_open) return fail(__LINE__, kVeltraBadState);
    if (!source || flags != 0 || reserved != 0) return fail(__LINE__, kVeltraBadArgument);
    // A new source starts over: the writer is dropped, so the next Step runs Begin again.
    Abandon();
    m_source = source;
    // The size is read now so GetProgress has a total before the first Step; Begin reads it again.
    if (IVeltraError* e = source->GetSize(&m_width, &m_height)) return VELTRA_WRAP(kGrindelModule, e);
    return nullptr;
}

IVeltraError* Save::Begin()
{
    if (IVeltraError* e = m_source->GetSize(&m_width, &m_height)) return VELTRA_WRAP(kGrindelModule, e);
    if (IVeltraError* e = m_source->GetColorSpace(&m_colorSpace)) return VELTRA_WRAP(kGrindelModule, e);
    if (IVeltraError* e = m_source->GetTileSize(&m_tileSize)) return VELTRA_WRAP(kGrindelModule, e);
    if (IVeltraError* e = m_source->GetRowBytes(&m_tileRowBytes)) return VELTRA_WRAP(kGrindelModule, e);
    double resolution = 0;
    if (IVeltraError* e = m_source->GetResolution(&resolution)) return VELTRA_WRAP(kGrindelModule, e);
    const int32_t components = componentsFor(m_colorSpace);
    if (!components) return fail(__LINE__, "colour space cannot be written as JPEG");
    // A tile size of 0 would divide by zero when tile columns and rows are counted.
    if (m_width <= 0 || m_height <= 0 || m_width > 65500 || m_height > 65500 || m_tileSize <= 0)
        return fail(__LINE__, "picture size cannot be written as JPEG");

    // Written beside the target and renamed over it at the end: no half-written file.
    m_tempPath = m_path + ".partXXXXXX";
    // mkostemp replaces the XXXXXX in m_tempPath in place, so the string holds the real name
    // afterwards.
    const int fd = mkostemp(m_tempPath.data(), O_CLOEXEC);
    if (fd < 0) {
        m_tempPath.clear();
        return fail(__LINE__, "cannot create the file");
    }
    // The temporary file is created private; the renamed file gets ordinary read permissions.
    fchmod(fd, 0644);
    std::FILE* file = fdopen(fd, "wb");
    if (!file) {
        // The temporary path is kept, so the Abandon that Step runs on this error unlinks the
        // file.
        close(fd);
        return fail(__LINE__, "cannot create the file");
    }
    m_writer = std::make_unique<JpegFileWriter>();
    if (!m_writer->Start(file, m_width, m_height, components, m_quality, resolution))
        return fail(__LINE__, m_writer->Error());
    try {
        // The band holds one tile row of JPEG rows; a failed allocation becomes an error instead
        // of an exception.
        m_band.assign(static_cast<size_t>(m_width) * components * m_tileSize, 0);
    } catch (const std::bad_alloc&) {
        return fail(__LINE__, kVeltraOutOfMemory);
    }
    m_row = 0;
    return nullptr;
}

// Pulls one row of tiles from the source into the band as JPEG rows.
IVeltraError* Save::CopyBand(int32_t tileRow, int32_t rows)
{
    // The source is touched only after the background preparation of this row has ended; its error
    // fails this band.
    if (IVeltraError* e = WaitForPrepared()) return VELTRA_WRAP(kGrindelModule, e);
    const int32_t components = componentsFor(m_colorSpace);
    const int32_t rowBytes = m_width * components;
    // Tile columns round up: width 1000 and tile 256 give 4.
    const int32_t columns = (m_width + m_tileSize - 1) / m_tileSize;
    // the row's tiles are made on all cores first (unless made ahead), then copied in order
    const VeltraRect band{0, tileRow * m_tileSize, m_width, tileRow * m_tileSize + rows};
    if (IVeltraError* e = VeltraPrepareTiles(m_source, band)) return VELTRA_WRAP(kGrindelModule, e);
    for (int32_t c = 0; c < columns; ++c) {
        void* bits = nullptr;
        // Each locked tile starts at this tile row's top, its rows m_tileRowBytes apart.
        if (IVeltraError* e = m_source->LockTile(&bits, c, tileRow, nullptr)) return VELTRA_WRAP(kGrindelModule, e);
        const int32_t x0 = c * m_tileSize;
        // The last column is narrower: 1000 − 768 leaves 232 pixels.
        const int32_t pixels = std::min(m_tileSize, m_width - x0);
        for (int32_t y = 0; y < rows; ++y) {
            const auto* in = static_cast<const unsigned char*>(bits) + static_cast<ptrdiff_t>(y) * m_tileRowBytes;
            toJpegRow(in, m_band.data() + static_cast<ptrdiff_t>(y) * rowBytes + x0 * components, pixels,
                      m_colorSpace);
        }
        if (IVeltraError* e = m_source->UnlockTile(c, tileRow)) return VELTRA_WRAP(kGrindelModule, e);
    }
    // The next tile row is prepared while this band is compressed and written.
    PrepareAhead(tileRow + 1);
    if (!m_writer->WriteRows(m_band.data(), rowBytes, rows)) return fail(__LINE__, m_writer->Error());
    return nullptr;
}

void Save::PrepareAhead(int32_t tileRow)
{
    const int32_t top = tileRow * m_tileSize;
    // No tile row lies past the bottom.
    if (top >= m_height) return;
    // the source is touched by nothing else until the next band waits for this
    IVeltraDataSource* source = m_source;
    // The last tile row is clipped to the picture's height.
    const VeltraRect band{0, top, m_width, std::min(top + m_tileSize, m_height)};
    try {
        // The previous future was consumed by WaitForPrepared, so replacing it does not block.
        m_prepared = std::async(std::launch::async, [source, band] { return VeltraPrepareTiles(source, band); });
    } catch (const std::system_error&) {
        // no thread to spare: the band is made when it is read
    }
}

IVeltraError* Save::WaitForPrepared()
{
    // get() empties the future, so each prepared row is waited for once.
    return m_prepared.valid() ? m_prepared.get() : nullptr;
}

IVeltraError* Save::Finish()
{
    if (!m_writer->Finish()) return fail(__LINE__, m_writer->Error());
    // The file is closed before the tags are written into it and before it is renamed.
    m_writer.reset();
    if (m_tags && !m_tags->WriteInto(m_tempPath, m_width, m_height, componentsFor(m_colorSpace)))
        return fail(__LINE__, "cannot write the tags");
    // The target changes only now, in one rename, so it never holds a partly written picture.
    if (std::rename(m_tempPath.c_str(), m_path.c_str()) != 0) return fail(__LINE__, "cannot replace the file");
    // Cleared so Abandon never unlinks a path after the rename.
    m_tempPath.clear();
    m_done = true;
    return nullptr;
}

IVeltraError* Save::Step()
{
    if (!m_open || !m_source) return fail(__LINE__, kVeltraBadState);
    // Once finished, further Steps do nothing.
    if (m_done) return nullptr;
    IVeltraError* e = nullptr;
    if (!m_writer) e = Begin();
    if (!e) {
        // Bands are whole tile rows except the last: height 1000 with tile 256 gives 256, 256,
        // 256, 232.
        const int32_t rows = std::min(m_tileSize, m_height - m_row);
        // m_row is always a multiple of the tile size here, so the division finds its tile row.
        e = CopyBand(m_row / m_tileSize, rows);
        if (!e) m_row += rows;
    }
    if (!e && m_row >= m_height) e = Finish();
    // Any error discards the temporary file and resets to row 0, so the next Step starts over with
    // Begin.
    if (e) Abandon();
    return e;
}

IVeltraError* Save::IsDone(bool* done)
{
    if (!done) return fail(__LINE__, kVeltraBadArgument);
    if (!m_open || !m_source) return fail(__LINE__, kVeltraBadState);
    *done = m_done;
    return nullptr;
}

IVeltraError* Save::GetProgress(int32_t* done, int32_t* total)
{
    if (!done || !total) return fail(__LINE__, kVeltraBadArgument);
    *done = m_row;
    *total = m_height;
    return nullptr;
}

void Save::Abandon()
{
    // the tiles made ahead are of no use now, but the source must be left alone
    if (IVeltraError* e = WaitForPrepared()) e->Release();
    m_writer.reset();  // closes the file
    // Only an unfinished temporary file is still named here.
    if (!m_tempPath.empty()) unlink(m_tempPath.c_str());
    m_tempPath.clear();
    m_row = 0;
    m_done = false;
}

IVeltraError* Save::Close()
{
    if (!m_open) return fail(__LINE__, kVeltraBadState);
    // A finished file is kept; an unfinished one is removed.
    if (!m_done) Abandon();
    m_open = false;
    m_source = nullptr;
    return nullptr;
}
