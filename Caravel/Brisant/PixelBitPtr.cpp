/*
 * CPixelBitPtr points at one pixel in a row whose pixels may be smaller than a byte. It holds a
 * byte pointer and, for sub-byte pixels, a bit offset counted from the most significant bit, with
 * a mask and shift derived from the two. MoveX steps along the row in either direction. The
 * single-pixel copies move one value between packed positions or unpacked bytes. The run copies
 * use memmove for whole-byte pixels and CopyBits otherwise; CopyBits copies any bit run between
 * two bit positions and leaves the surrounding bits untouched.
 */
#include "Caravel/Brisant/PixelBitPtr.h"
#include "Caravel/Brisant/IntegerDivision.h"

#include <algorithm>
#include <cstring>

// Bits per pixel come from the colour-space code. The bit offset is rounded down to a pixel
// boundary: for 2-bit pixels bit 5 becomes 4, for 4-bit pixels bit 6 becomes 4, and for 1-bit
// pixels bits 0..7 stay as they are.
CVeltraFilterBase::CPixelBitPtr::CPixelBitPtr(unsigned char* pointer, int32_t bit, int32_t colorSpace, int32_t rowBytes)
    : m_pointer(pointer),
      m_bitsPerPixel(IVeltraDataSource::GetBitsPerPixel(colorSpace)),
      m_bytesPerPixel(m_bitsPerPixel / 8),
      m_rowBytes(rowBytes)
{
    // align the bit to the pixel size within the byte
    m_bit = bit & (8 - m_bitsPerPixel);
    Derive();
}

void CVeltraFilterBase::CPixelBitPtr::Derive()
{
    // Pixels are packed from the top of the byte. 2-bit pixels at bit 2 give mask 0x03 and shift
    // 4, so the pixel is bits 5 and 4. For pixels of 8 bits or more the mask is 0 and the bit
    // fields go unused.
    m_mask = SubByte() ? static_cast<unsigned char>((1u << m_bitsPerPixel) - 1) : 0;
    m_shift = 8 - m_bitsPerPixel - m_bit;
}

void CVeltraFilterBase::CPixelBitPtr::SetBit(int32_t bit)
{
    // The bit is taken as given, without the rounding the constructor applies.
    m_bit = bit;
    Derive();
}

unsigned char CVeltraFilterBase::CPixelBitPtr::GetPixel() const
{
    // GetPixel and SetPixel act only on sub-byte pixels. For wider pixels GetPixel returns 0 and
    // SetPixel does nothing.
    if (!SubByte())
        return 0;
    return static_cast<unsigned char>((*m_pointer >> m_shift) & m_mask);
}

void CVeltraFilterBase::CPixelBitPtr::SetPixel(unsigned char value)
{
    if (!SubByte())
        return;
    // Only the pixel's own bits change, and value bits above the pixel size are dropped by the
    // mask.
    const unsigned char place = static_cast<unsigned char>(m_mask << m_shift);
    *m_pointer = static_cast<unsigned char>((*m_pointer & ~place) | ((value & m_mask) << m_shift));
}

CVeltraFilterBase::CPixelBitPtr& CVeltraFilterBase::CPixelBitPtr::MoveX(int32_t n)
{
    if (!SubByte()) {
        m_pointer += static_cast<ptrdiff_t>(n) * m_bytesPerPixel;
        return *this;
    }
    const int64_t total = static_cast<int64_t>(m_bit) + static_cast<int64_t>(n) * m_bitsPerPixel;
    // FloorDiv keeps negative moves right. 4-bit pixels at bit 0 moved by -1 give total -4, so the
    // pointer goes back one byte and the bit becomes 4. Truncating division would move 0 bytes and
    // leave a bit of -4.
    const int64_t bytes = brisant::FloorDiv(total, 8);
    m_pointer += bytes;
    m_bit = static_cast<int32_t>(total - bytes * 8);
    Derive();
    return *this;
}

int CVeltraFilterBase::CPixelBitPtr::Compare(const CPixelBitPtr& o) const
{
    const uintptr_t a = reinterpret_cast<uintptr_t>(m_pointer);
    const uintptr_t b = reinterpret_cast<uintptr_t>(o.m_pointer);
    // Orders by address first, then by bit within the same byte.
    if (a != b)
        return a < b ? -1 : 1;
    if (m_bit != o.m_bit)
        return m_bit < o.m_bit ? -1 : 1;
    return 0;
}

void CVeltraFilterBase::CPixelBitPtr::CopyPixelTo(unsigned char* destination) const
{
    // A sub-byte pixel is unpacked into one whole destination byte.
    if (SubByte())
        *destination = GetPixel();
    else
        CPixelPtr::CopyOne(destination, m_pointer, m_bytesPerPixel);
}

void CVeltraFilterBase::CPixelBitPtr::CopyPixelTo(CPixelBitPtr& destination) const
{
    if (SubByte())
        destination.SetPixel(GetPixel());
    else
        CPixelPtr::CopyOne(destination.m_pointer, m_pointer, m_bytesPerPixel);
}

void CVeltraFilterBase::CPixelBitPtr::CopyPixelFrom(const unsigned char* source)
{
    if (SubByte())
        SetPixel(*source);
    else
        CPixelPtr::CopyOne(m_pointer, source, m_bytesPerPixel);
}

void CVeltraFilterBase::CPixelBitPtr::CopyPixelFrom(const CPixelBitPtr& source)
{
    // The source's pixel size decides the copy; the destination's own pixel size is not consulted.
    if (source.SubByte())
        SetPixel(source.GetPixel());
    else
        CPixelPtr::CopyOne(m_pointer, source.m_pointer, source.m_bytesPerPixel);
}

void CVeltraFilterBase::CPixelBitPtr::CopyPixelsTo(unsigned char* destination, int32_t n) const
{
    if (n <= 0)
        return;
    // Runs of sub-byte pixels go through CopyBits, with the plain byte buffer starting at bit 0.
    // For whole-byte pixels, memmove allows the two ranges to overlap.
    if (SubByte())
        CopyBits(m_pointer, m_bit, destination, 0, static_cast<int64_t>(n) * m_bitsPerPixel);
    else
        std::memmove(destination, m_pointer, static_cast<size_t>(n) * static_cast<size_t>(m_bytesPerPixel));
}

void CVeltraFilterBase::CPixelBitPtr::CopyPixelsTo(CPixelBitPtr& destination, int32_t n) const
{
    if (n <= 0)
        return;
    if (SubByte())
        CopyBits(m_pointer, m_bit, destination.m_pointer, destination.m_bit, static_cast<int64_t>(n) * m_bitsPerPixel);
    else
        std::memmove(destination.m_pointer, m_pointer, static_cast<size_t>(n) * static_cast<size_t>(m_bytesPerPixel));
}

void CVeltraFilterBase::CPixelBitPtr::CopyPixelsFrom(const unsigned char* source, int32_t n)
{
    if (n <= 0)
        return;
    if (SubByte())
        CopyBits(source, 0, m_pointer, m_bit, static_cast<int64_t>(n) * m_bitsPerPixel);
    else
        std::memmove(m_pointer, source, static_cast<size_t>(n) * static_cast<size_t>(m_bytesPerPixel));
}

void CVeltraFilterBase::CPixelBitPtr::CopyPixelsFrom(const CPixelBitPtr& source, int32_t n)
{
    if (n <= 0)
        return;
    if (source.SubByte())
        CopyBits(source.m_pointer, source.m_bit, m_pointer, m_bit, static_cast<int64_t>(n) * source.m_bitsPerPixel);
    else
        std::memmove(m_pointer, source.m_pointer, static_cast<size_t>(n) * static_cast<size_t>(source.m_bytesPerPixel));
}

void CVeltraFilterBase::CPixelBitPtr::CopyBits(const unsigned char* source, int32_t sourceBit,
                                               unsigned char* destination, int32_t destinationBit, int64_t nbits)
{
    if (nbits <= 0)
        return;
    // Worked example for the same phase: bit 3 with 10 bits copies the first byte's low 5 bits
    // under mask 0x1F. No whole bytes follow, and the next byte's top 5 bits are copied under mask
    // 0xF8.
    if (sourceBit == destinationBit) {
        // same phase: partial first byte, whole bytes as a block, partial last byte
        int32_t bit = sourceBit;
        if (bit != 0) {
            const int64_t take = std::min<int64_t>(8 - bit, nbits);
            const unsigned char mask =
                static_cast<unsigned char>(((1u << take) - 1) << (8 - bit - take));
            *destination = static_cast<unsigned char>((*destination & ~mask) | (*source & mask));
            ++source;
            ++destination;
            nbits -= take;
        }
        const int64_t whole = nbits / 8;
        if (whole > 0)
            std::memmove(destination, source, static_cast<size_t>(whole));
        source += whole;
        destination += whole;
        nbits -= whole * 8;
        if (nbits > 0) {
            const unsigned char mask = static_cast<unsigned char>(0xFFu << (8 - nbits));
            *destination = static_cast<unsigned char>((*destination & ~mask) | (*source & mask));
        }
        return;
    }
    // different phase: fill one destination byte at a time from at most two source bytes
    int32_t s = sourceBit;
    int32_t d = destinationBit;
    while (nbits > 0) {
        // Each pass fills what remains of the current destination byte and reads across a source
        // byte boundary when needed. Source bit 6 into destination bit 0 with 8 bits joins the low
        // 2 bits of source[0] with the top 6 bits of source[1].
        const int32_t take = static_cast<int32_t>(std::min<int64_t>(8 - d, nbits));
        uint32_t v;
        if (s + take <= 8) {
            v = (static_cast<uint32_t>(source[0]) >> (8 - s - take)) & ((1u << take) - 1);
        } else {
            const int32_t first = 8 - s;
            const int32_t second = take - first;
            v = ((static_cast<uint32_t>(source[0]) & ((1u << first) - 1)) << second) |
                (static_cast<uint32_t>(source[1]) >> (8 - second));
        }
        const unsigned char mask = static_cast<unsigned char>(((1u << take) - 1) << (8 - d - take));
        *destination = static_cast<unsigned char>((*destination & ~mask) | ((v << (8 - d - take)) & mask));
        // Bit positions carry over into the byte pointers, so both stay within 0..7 between
        // passes.
        s += take;
        source += s / 8;
        s %= 8;
        d += take;
        destination += d / 8;
        d %= 8;
        nbits -= take;
    }
}
