/*
 * Decodes a picture file into an IVeltraImage in one of two ways: band by band through Step, or
 * tile by tile when the image asks for tiles after ReadOnDemand. Open picks a PictureReader for
 * the stream's path and fills the tag control. SetDestination then sizes the image and the band
 * buffer, and it must come before Step or ReadOnDemand. Rows are always decoded into the band
 * before SetData copies them on, and m_row counts the rows the reader has already passed. In
 * on-demand mode, a tile row that lies behind the reader makes it reopen the file and read again
 * from the top.
 */
#include "outside/grindel/Load.h"

#include <algorithm>
#include <new>

#include "outside/grindel/Grindel.h"
#include "outside/grindel/TagControl.h"
#include "outside/veltra/VeltraImage.h"

namespace {
// Each failure is reported under this module with the source line it came from.
IVeltraError* fail(int32_t line, int32_t code) { return IVeltraError::Add(nullptr, kGrindelModule, line, 0, code); }
IVeltraError* fail(int32_t line, const char* text) { return IVeltraError::Add(nullptr, kGrindelModule, line, text); }
}  // namespace

IVeltraError* IVeltraLoad::CreateLoad(IVeltraLoad** load)
{
    // A null out-pointer is rejected before anything is allocated; nothrow new turns a failed
    // allocation into an error instead of an exception.
    if (!load) return fail(__LINE__, kVeltraBadArgument);
    *load = new (std::nothrow) Load;
    return *load ? nullptr : fail(__LINE__, kVeltraOutOfMemory);
}

IVeltraError* Load::Open(IVeltraFileStream* stream, IVeltraTagControl* tags, int32_t bufferSize, int32_t flags)
{
    // A loader opens one file; a second Open without Close is refused.
    if (m_reader) return fail(__LINE__, kVeltraBadState);
    if (!stream || !*stream->GetPath() || bufferSize <= 0 || flags != 0) return fail(__LINE__, kVeltraBadArgument);
    std::string error;
    // The reader is opened from the path, not from the stream object itself.
    m_reader = OpenPictureReader(stream->GetPath(), &error);
    if (!m_reader) return IVeltraError::Add(nullptr, kGrindelModule, __LINE__, error.c_str());
    m_bufferSize = bufferSize;
    m_path = stream->GetPath();
    // Tags are a bonus: a file whose tags cannot be read still loads.
    if (auto* control = dynamic_cast<TagControl*>(tags)) {
        control->ReadFrom(stream->GetPath());
        // The reader converted the pixels with the file's profile, so the tags carry the profile
        // that describes the delivered pixels instead of the file's.
        if (m_reader->ProfileReplaced()) control->ReplaceIccProfile(m_reader->OutputProfile());
    }
    return nullptr;
}

IVeltraError* Load::Close()
{
    if (!m_reader) return fail(__LINE__, kVeltraBadState);
    // The image stops asking this loader for tiles once its reader is gone.
    if (m_onDemand) m_image->SetTileMaker(nullptr);
    m_onDemand = false;
    m_reader.reset();
    m_image = nullptr;
    m_band.reset();
    return nullptr;
}

IVeltraError* Load::GetFileFormat(int32_t* format)
{
    if (!format) return fail(__LINE__, kVeltraBadArgument);
    if (!m_reader) return fail(__LINE__, kVeltraBadState);
    *format = m_reader->Format();
    return nullptr;
}

IVeltraError* Load::SetDestination(IVeltraImage* image)
{
    if (!image) return fail(__LINE__, kVeltraBadArgument);
    // A set m_image means a destination was already accepted.
    if (!m_reader || m_image) return fail(__LINE__, kVeltraBadState);  // a reader decodes once
    const int32_t cs = m_reader->ColorSpace();
    if (IVeltraError* e = image->SetColorSpace(cs)) return VELTRA_WRAP(kGrindelModule, e);
    if (IVeltraError* e = image->SetSize(m_reader->Width(), m_reader->Height())) return VELTRA_WRAP(kGrindelModule, e);
    if (m_reader->Resolution() > 0) {
        if (IVeltraError* e = image->SetResolution(m_reader->Resolution())) return VELTRA_WRAP(kGrindelModule, e);
    }
    // For example, a 4000-pixel row at 24 bits per pixel takes 12000 bytes.
    m_rowBytes = m_reader->Width() * (IVeltraDataSource::GetBitsPerPixel(cs) / 8);
    // The buffer size is split into whole rows, at least one and at most the picture: 1,000,000
    // bytes over 12000-byte rows gives 83 rows, and a buffer smaller than one row still gets a
    // one-row band; max(…,1) keeps a zero-width row from dividing by zero.
    m_bandRows = std::clamp(m_bufferSize / std::max(m_rowBytes, 1), 1, m_reader->Height());
    // bands of whole tile rows where the buffer holds one: every tile is then written
    // in full by one band, and its memory need not be cleared before
    int32_t side = 0;
    // With 64-pixel tiles, 83 rows become 64; a tile-size error is ignored and the band keeps its
    // size, and a band covering the whole picture is never cut.
    if (IVeltraError* e = image->GetTileSize(&side))
        e->Release();
    else if (side > 0 && m_bandRows > side && m_bandRows < m_reader->Height())
        m_bandRows -= m_bandRows % side;
    // every row is decoded into the band before it is handed on: no need to clear it
    m_band.reset(new (std::nothrow) unsigned char[static_cast<size_t>(m_rowBytes) * static_cast<size_t>(m_bandRows)]);
    if (!m_band) return fail(__LINE__, kVeltraOutOfMemory);
    // m_image is set only after every step succeeded, so a failed call leaves SetDestination
    // callable again.
    m_image = image;
    m_row = 0;
    return nullptr;
}

// Rows always land at the start of the band; callers advance m_row themselves.
IVeltraError* Load::ReadBand(int32_t rows)
{
    std::string error;
    if (!m_reader->ReadRows(m_band.get(), m_rowBytes, rows, &error))
        return IVeltraError::Add(nullptr, kGrindelModule, __LINE__, error.c_str());
    return nullptr;
}

IVeltraError* Load::Step()
{
    // Band reading and tile making exclude each other.
    if (!m_image || m_onDemand) return fail(__LINE__, kVeltraBadState);
    const int32_t rows = std::min(m_bandRows, m_reader->Height() - m_row);
    // Nothing is left to read; IsDone already reports true.
    if (rows <= 0) return nullptr;
    if (IVeltraError* e = ReadBand(rows)) return e;
    const VeltraRect rect{0, m_row, m_reader->Width(), m_row + rows};
    if (IVeltraError* e = m_image->SetData(m_band.get(), m_rowBytes, rect)) return VELTRA_WRAP(kGrindelModule, e);
    // m_row moves only after the image accepted the rows.
    m_row += rows;
    return nullptr;
}

IVeltraError* Load::ReadOnDemand()
{
    // On-demand mode may start only before Step has read any rows.
    if (!m_image || m_onDemand || m_row != 0) return fail(__LINE__, kVeltraBadState);
    int32_t side = 0;
    if (IVeltraError* e = m_image->GetTileSize(&side)) return VELTRA_WRAP(kGrindelModule, e);
    if (side <= 0) return fail(__LINE__, kVeltraBadState);
    // the band holds one row of tiles, so each tile is made whole from it
    const int32_t rows = std::min(side, m_reader->Height());
    m_band.reset(new (std::nothrow) unsigned char[static_cast<size_t>(m_rowBytes) * static_cast<size_t>(rows)]);
    if (!m_band) return fail(__LINE__, kVeltraOutOfMemory);
    m_bandRows = rows;
    m_tileSide = side;
    // -1 marks that no tile row has been decoded yet.
    m_bandTileRow = -1;
    if (IVeltraError* e = m_image->SetTileMaker(this)) return VELTRA_WRAP(kGrindelModule, e);
    // On-demand mode begins only once the image accepted this tile maker.
    m_onDemand = true;
    return nullptr;
}

IVeltraError* Load::MakeTile(int32_t column, int32_t row)
{
    if (!m_onDemand) return fail(__LINE__, kVeltraBadState);
    const int32_t x0 = column * m_tileSide, y0 = row * m_tileSide;
    if (column < 0 || row < 0 || x0 >= m_reader->Width() || y0 >= m_reader->Height())
        return fail(__LINE__, kVeltraBadArgument);
    // Tiles of the same tile row reuse the band without decoding again.
    if (row != m_bandTileRow) {
        if (IVeltraError* e = BandForTileRow(row)) return e;
    }
    // Edge tiles are clipped: with width 1000 and side 256, column 3 spans x 768 to 1000.
    const VeltraRect rect{x0, y0, std::min(x0 + m_tileSide, m_reader->Width()),
                          std::min(y0 + m_tileSide, m_reader->Height())};
    const int32_t pixelBytes = IVeltraDataSource::GetBitsPerPixel(m_reader->ColorSpace()) / 8;
    // The band's first row is row y0, so the data starts at the tile's first column and rows are
    // m_rowBytes apart.
    return VELTRA_WRAP(kGrindelModule,
                       m_image->SetData(m_band.get() + static_cast<ptrdiff_t>(x0) * pixelBytes, m_rowBytes, rect));
}

IVeltraError* Load::BandForTileRow(int32_t tileRow)
{
    const int32_t top = tileRow * m_tileSide;
    // Cleared first, so a failure below never leaves the band claimed for a tile row.
    m_bandTileRow = -1;
    if (top < m_row) {
        // The reader moves forward only, so an earlier tile row means reading from the file's
        // start.
        if (IVeltraError* e = Restart()) return e;
    }
    // rows above the wanted ones, left unread by the reader of the image, are passed over
    while (m_row <= top) {
        // With side 256, tileRow 2 and m_row 0, rows 0–255 and 256–511 are read and dropped; at
        // m_row 512 the band reads 512–767, m_row becomes 768, and the loop ends.
        const int32_t end = m_row < top ? top : m_reader->Height();
        const int32_t rows = std::min(m_bandRows, end - m_row);
        if (IVeltraError* e = ReadBand(rows)) {
            m_row = m_reader->Height();  // where the reader stands is unknown: the next band starts again
            return e;
        }
        m_row += rows;
    }
    m_bandTileRow = tileRow;
    return nullptr;
}

IVeltraError* Load::Restart()
{
    std::string error;
    std::unique_ptr<PictureReader> reader = OpenPictureReader(m_path, &error);
    if (!reader) return IVeltraError::Add(nullptr, kGrindelModule, __LINE__, error.c_str());
    // The reopened file must still match what the image was sized for.
    if (reader->Width() != m_reader->Width() || reader->Height() != m_reader->Height() ||
        reader->ColorSpace() != m_reader->ColorSpace())
        return fail(__LINE__, "the file changed while it was read");
    m_reader = std::move(reader);
    // The new reader stands at the top.
    m_row = 0;
    return nullptr;
}

IVeltraError* Load::IsDone(bool* done)
{
    if (!done) return fail(__LINE__, kVeltraBadArgument);
    if (!m_image) return fail(__LINE__, kVeltraBadState);
    *done = m_row >= m_reader->Height();
    return nullptr;
}

IVeltraError* Load::GetProgress(int32_t* done, int32_t* total)
{
    if (!done || !total) return fail(__LINE__, kVeltraBadArgument);
    *done = m_row;
    *total = m_reader ? m_reader->Height() : 0;
    return nullptr;
}
