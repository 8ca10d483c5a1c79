// The SSE2 form: eight u16 lanes per register, on every x86-64 processor. The
// portable form is compiled with it too (the same loop, reading the position map).
#include "Caravel/Tintara/MultiLutKernelForms.h"
#include "Caravel/Tintara/MultiLutKernelsSse2.h"
#include "Caravel/Tintara/ShadowRefinement.h"

#include <cstring>

#if defined(__SSE2__)

namespace tintara {

template <int G, int I, int O>
void PortableInterpolate(const std::uint16_t* in, std::uint16_t* out, const std::uint16_t* table,
                         const std::uint16_t* positionMap, std::size_t count)
{
    kernels::InterpolateSse2<G, I, O, true>(in, out, table, positionMap, count);
}

template void PortableInterpolate<256, 1, 1>(const std::uint16_t*, std::uint16_t*, const std::uint16_t*, const std::uint16_t*, std::size_t);
template void PortableInterpolate<256, 1, 3>(const std::uint16_t*, std::uint16_t*, const std::uint16_t*, const std::uint16_t*, std::size_t);
template void PortableInterpolate<256, 1, 4>(const std::uint16_t*, std::uint16_t*, const std::uint16_t*, const std::uint16_t*, std::size_t);
template void PortableInterpolate<32, 3, 1>(const std::uint16_t*, std::uint16_t*, const std::uint16_t*, const std::uint16_t*, std::size_t);
template void PortableInterpolate<32, 3, 3>(const std::uint16_t*, std::uint16_t*, const std::uint16_t*, const std::uint16_t*, std::size_t);
template void PortableInterpolate<32, 3, 4>(const std::uint16_t*, std::uint16_t*, const std::uint16_t*, const std::uint16_t*, std::size_t);
template void PortableInterpolate<16, 4, 1>(const std::uint16_t*, std::uint16_t*, const std::uint16_t*, const std::uint16_t*, std::size_t);
template void PortableInterpolate<16, 4, 3>(const std::uint16_t*, std::uint16_t*, const std::uint16_t*, const std::uint16_t*, std::size_t);
template void PortableInterpolate<16, 4, 4>(const std::uint16_t*, std::uint16_t*, const std::uint16_t*, const std::uint16_t*, std::size_t);

namespace kernels {

namespace {

template <int G, int I, int O>
void ProcessorInterpolate(const std::uint16_t* in, std::uint16_t* out, const std::uint16_t* table,
                          std::size_t count)
{
    InterpolateSse2<G, I, O, false>(in, out, table, nullptr, count);
}

} // namespace

const ProcessorKernel kSse2Kernels[9] = {
    ProcessorInterpolate<256, 1, 1>, ProcessorInterpolate<256, 1, 3>, ProcessorInterpolate<256, 1, 4>,
    ProcessorInterpolate<32, 3, 1>,  ProcessorInterpolate<32, 3, 3>,  ProcessorInterpolate<32, 3, 4>,
    ProcessorInterpolate<16, 4, 1>,  ProcessorInterpolate<16, 4, 3>,  ProcessorInterpolate<16, 4, 4>,
};

void InterpolateBytesOneByOne(const std::uint8_t* in, std::uint8_t* out, std::size_t count,
                              const std::uint16_t* table, const ByteCells& cells)
{
    // two pixels a turn, both read before either is written (rows may be
    // converted in place): two chains of steps the processor can overlap
    std::size_t p = 0;
    for (; p + 2 <= count; p += 2, in += 6, out += 6) {
        const __m128i r = ByteCellInterpolate(in, table, cells);
        const __m128i q = ByteCellInterpolate(in + 3, table, cells);
        out[0] = cells.output[0][std::uint16_t(_mm_extract_epi16(r, 0))];
        out[1] = cells.output[1][std::uint16_t(_mm_extract_epi16(r, 1))];
        out[2] = cells.output[2][std::uint16_t(_mm_extract_epi16(r, 2))];
        out[3] = cells.output[0][std::uint16_t(_mm_extract_epi16(q, 0))];
        out[4] = cells.output[1][std::uint16_t(_mm_extract_epi16(q, 1))];
        out[5] = cells.output[2][std::uint16_t(_mm_extract_epi16(q, 2))];
    }
    for (; p < count; ++p, in += 3, out += 3) {
        const __m128i r = ByteCellInterpolate(in, table, cells);
        out[0] = cells.output[0][std::uint16_t(_mm_extract_epi16(r, 0))];
        out[1] = cells.output[1][std::uint16_t(_mm_extract_epi16(r, 1))];
        out[2] = cells.output[2][std::uint16_t(_mm_extract_epi16(r, 2))];
    }
}

// A row converted in place loses its samples as it goes: each pixel's dark
// channels are worked out again while its samples are still at hand.
void InterpolateBytesInPlace(std::uint8_t* row, std::size_t count, const std::uint16_t* table,
                             const ByteCells& cells, const ShadowRefinement& shadows)
{
    for (std::size_t p = 0; p < count; ++p, row += 3) {
        const std::uint8_t samples[3] = {row[0], row[1], row[2]};
        InterpolateBytesOneByOne(samples, row, 1, table, cells);
        shadows.RefinePixel(samples, row, 1);
    }
}

namespace {

// The pixels of a row worked out again, remembered by their samples: the dark
// parts of a photograph repeat a few colours (the whole pixel's bytes follow from
// its samples, so a remembered pixel is exact).
class ShadowMemo {
public:
    void Refine(const std::uint8_t* samples, std::uint8_t* out, const ShadowRefinement& shadows)
    {
        if (out[0] >= shadows.limit[0] && out[1] >= shadows.limit[1] && out[2] >= shadows.limit[2])
            return;
        if (const std::uint8_t* known = shadows.Dark(samples)) { // worked out already
            for (int c = 0; c < 3; ++c)
                if (out[c] < shadows.limit[c])
                    out[c] = known[c];
            return;
        }
        if (!ready_) {
            std::memset(key_, 0xFF, sizeof key_); // no 24-bit colour
            ready_ = true;
        }
        const std::uint32_t key = samples[0] | std::uint32_t(samples[1]) << 8 | std::uint32_t(samples[2]) << 16;
        const std::uint32_t slot = (key * 2654435761u) >> 24;
        if (key_[slot] == key) {
            std::memcpy(out, bytes_[slot], 3);
            return;
        }
        shadows.RefinePixel(samples, out, 1);
        key_[slot] = key;
        std::memcpy(bytes_[slot], out, 3);
    }

private:
    bool ready_ = false;
    std::uint32_t key_[256];
    std::uint8_t bytes_[256][3];
};

// Whether all sixteen pixels (48 samples) lie under the dark side, so that every
// one has its entry in the dark table.
bool AllDark(const std::uint8_t* samples)
{
    static_assert(ShadowRefinement::kDarkSide == 32, "one mask of the samples' high bits");
    const __m128i any = _mm_or_si128(_mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(samples)),
                                                  _mm_loadu_si128(reinterpret_cast<const __m128i*>(samples + 16))),
                                     _mm_loadu_si128(reinterpret_cast<const __m128i*>(samples + 32)));
    const __m128i high = _mm_and_si128(any, _mm_set1_epi8(char(0xE0)));
    return _mm_movemask_epi8(_mm_cmpeq_epi8(high, _mm_setzero_si128())) == 0xFFFF;
}

// Sixteen dark pixels: their entries side by side, and each byte under its limit
// replaced by its entry's, sixteen bytes at a time (what ShadowMemo::Refine does
// for a dark pixel, without a branch a channel).
void RefineDarkBlock(const std::uint8_t* samples, std::uint8_t* out, const __m128i (&limit)[3],
                     const ShadowRefinement& shadows)
{
    alignas(16) std::uint8_t known[48 + 16]; // room for the last entry's fourth byte
    const std::uint8_t* dark = shadows.dark.data();
    for (int q = 0; q < 16; ++q)
        std::memcpy(known + 3 * q, dark + ShadowRefinement::DarkIndex(samples + 3 * q) * ShadowRefinement::kDarkStride,
                    ShadowRefinement::kDarkStride);
    for (int k = 0; k < 3; ++k) {
        auto* at = reinterpret_cast<__m128i*>(out + 16 * k);
        const __m128i bytes = _mm_loadu_si128(at);
        // all ones where the byte is at or above its limit
        const __m128i keep = _mm_cmpeq_epi8(_mm_subs_epu8(limit[k], bytes), _mm_setzero_si128());
        const __m128i entry = _mm_load_si128(reinterpret_cast<const __m128i*>(known + 16 * k));
        _mm_storeu_si128(at, _mm_or_si128(_mm_and_si128(keep, bytes), _mm_andnot_si128(keep, entry)));
    }
}

} // namespace

// The dark channels of a converted row worked out again. Such pixels are few:
// sixteen pixels (48 bytes) are tested at once against the channels' limits.
void RefineShadowBytes(const std::uint8_t* in, std::uint8_t* out, std::size_t count,
                       const ShadowRefinement& shadows)
{
    alignas(16) std::uint8_t pattern[48];
    for (int i = 0; i < 48; ++i)
        pattern[i] = shadows.limit[i % 3];
    const __m128i limit[3] = {_mm_load_si128(reinterpret_cast<const __m128i*>(pattern)),
                              _mm_load_si128(reinterpret_cast<const __m128i*>(pattern + 16)),
                              _mm_load_si128(reinterpret_cast<const __m128i*>(pattern + 32))};
    const bool table = !shadows.dark.empty() && shadows.inputs == 3;
    ShadowMemo memo;
    std::size_t p = 0;
    const __m128i zero = _mm_setzero_si128();
    for (; p + 16 <= count; p += 16) {
        const auto* o = reinterpret_cast<const __m128i*>(out + 3 * p);
        // a byte under its limit leaves a non-zero saturated difference; one bit
        // per byte of the 48, set where the byte is under
        const auto fine = [&](const __m128i& limit, const __m128i* at) {
            return std::uint64_t(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_subs_epu8(limit, _mm_loadu_si128(at)), zero)));
        };
        std::uint64_t under = ~(fine(limit[0], o) | fine(limit[1], o + 1) << 16 | fine(limit[2], o + 2) << 32) &
                              0xFFFFFFFFFFFFull;
        if (under != 0 && table && AllDark(in + 3 * p)) {
            RefineDarkBlock(in + 3 * p, out + 3 * p, limit, shadows);
            continue;
        }
        while (under != 0) {
            const auto q = std::size_t(__builtin_ctzll(under)) / 3;
            under &= ~(std::uint64_t(7) << (3 * q));
            memo.Refine(in + 3 * (p + q), out + 3 * (p + q), shadows);
        }
    }
    for (; p < count; ++p)
        memo.Refine(in + 3 * p, out + 3 * p, shadows);
}

} // namespace kernels

} // namespace tintara

#endif
