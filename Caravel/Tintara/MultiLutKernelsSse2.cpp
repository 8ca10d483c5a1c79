// The SSE2 form: eight u16 lanes per register, on every x86-64 processor. The
// portable form is compiled with it too (the same loop, reading the position map).
#include "Caravel/Tintara/MultiLutKernelForms.h"
#include "Caravel/Tintara/MultiLutKernelsSse2.h"
#include "Caravel/Tintara/ShadowRefinement.h"

#include <algorithm>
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

namespace {

template <bool kCodes>
void BytesOneByOne(const std::uint8_t* in, std::uint8_t* out, std::size_t count, const std::uint16_t* table,
                   const ByteCells& cells, std::uint16_t* codes)
{
    // two pixels a turn, both read before either is written (rows may be
    // converted in place): two chains of steps the processor can overlap
    std::size_t p = 0;
    for (; p + 2 <= count; p += 2, in += 6, out += 6) {
        const __m128i r = ByteCellInterpolate(in, table, cells);
        const __m128i q = ByteCellInterpolate(in + 3, table, cells);
        if constexpr (kCodes) {
            _mm_storel_epi64(reinterpret_cast<__m128i*>(codes + 3 * p), r);
            _mm_storel_epi64(reinterpret_cast<__m128i*>(codes + 3 * p + 3), q);
        }
        out[0] = cells.output[0][std::uint16_t(_mm_extract_epi16(r, 0))];
        out[1] = cells.output[1][std::uint16_t(_mm_extract_epi16(r, 1))];
        out[2] = cells.output[2][std::uint16_t(_mm_extract_epi16(r, 2))];
        out[3] = cells.output[0][std::uint16_t(_mm_extract_epi16(q, 0))];
        out[4] = cells.output[1][std::uint16_t(_mm_extract_epi16(q, 1))];
        out[5] = cells.output[2][std::uint16_t(_mm_extract_epi16(q, 2))];
    }
    for (; p < count; ++p, in += 3, out += 3) {
        const __m128i r = ByteCellInterpolate(in, table, cells);
        if constexpr (kCodes)
            _mm_storel_epi64(reinterpret_cast<__m128i*>(codes + 3 * p), r);
        out[0] = cells.output[0][std::uint16_t(_mm_extract_epi16(r, 0))];
        out[1] = cells.output[1][std::uint16_t(_mm_extract_epi16(r, 1))];
        out[2] = cells.output[2][std::uint16_t(_mm_extract_epi16(r, 2))];
    }
}

} // namespace

void InterpolateBytesOneByOne(const std::uint8_t* in, std::uint8_t* out, std::size_t count,
                              const std::uint16_t* table, const ByteCells& cells, std::uint16_t* codes)
{
    WithOrWithoutCodes(codes, [&](auto keep) {
        BytesOneByOne<decltype(keep)::value>(in, out, count, table, cells, codes);
    });
}

// A row converted in place loses its samples as it goes: each pixel's dark
// channels are worked out again while its samples are still at hand.
void InterpolateBytesInPlace(std::uint8_t* row, std::size_t count, const std::uint16_t* table,
                             const ByteCells& cells, const ShadowRefinement& shadows)
{
    for (std::size_t p = 0; p < count; ++p, row += 3) {
        const std::uint8_t samples[3] = {row[0], row[1], row[2]};
        std::uint16_t codes[4];
        InterpolateBytesOneByOne(samples, row, 1, table, cells, codes);
        shadows.RefinePixel(samples, row, 1, codes);
    }
}

namespace {

// The pixels of a row worked out again, remembered by their samples: the dark
// parts of a photograph repeat a few colours (the whole pixel's bytes follow from
// its samples, so a remembered pixel is exact).
class ShadowMemo {
public:
    // codes: the pixel's node codes (see ShadowRefinement::settledBelow)
    void Refine(const std::uint8_t* samples, std::uint8_t* out, const std::uint16_t* codes,
                const ShadowRefinement& shadows)
    {
        bool open = false;
        for (int c = 0; c < 3; ++c)
            open |= out[c] < shadows.limit[c] && codes[c] >= shadows.settledBelow[c];
        if (!open)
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
        shadows.RefinePixel(samples, out, 1, codes);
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

// The limits and settled codes of the channels, laid out as sixteen pixels' bytes
// and codes lie (the pattern of three channels repeats every 48 bytes, every 24 codes).
struct ShadowPatterns {
    explicit ShadowPatterns(const ShadowRefinement& shadows)
    {
        alignas(16) std::uint8_t bytes[48];
        alignas(16) std::uint16_t codes[24];
        for (int i = 0; i < 48; ++i)
            bytes[i] = shadows.limit[i % 3];
        for (int i = 0; i < 24; ++i)
            codes[i] = shadows.settledBelow[i % 3];
        for (int k = 0; k < 3; ++k) {
            limit[k] = _mm_load_si128(reinterpret_cast<const __m128i*>(bytes + 16 * k));
            settled[k] = _mm_load_si128(reinterpret_cast<const __m128i*>(codes + 8 * k));
        }
    }
    __m128i limit[3];
    __m128i settled[3];
};

// One bit for each of sixteen pixels' 48 channels: set where the byte lies under its
// limit and the node code is not settled (see ShadowRefinement::settledBelow).
std::uint64_t OpenChannels(const std::uint8_t* out, const std::uint16_t* codes, const ShadowPatterns& patterns)
{
    const __m128i zero = _mm_setzero_si128();
    const auto* o = reinterpret_cast<const __m128i*>(out);
    const auto* c = reinterpret_cast<const __m128i*>(codes);
    std::uint64_t open = 0;
    for (int k = 0; k < 3; ++k) {
        // all ones where the byte is at or above its limit (a byte under it leaves
        // a non-zero saturated difference)
        const __m128i fine = _mm_cmpeq_epi8(_mm_subs_epu8(patterns.limit[k], _mm_loadu_si128(o + k)), zero);
        // all ones where the code is at or above its settled bound (the codes of
        // these 16 bytes in two registers, each paired with its bound's pattern)
        const auto unsettled = [&](int j) {
            return _mm_cmpeq_epi16(_mm_subs_epu16(patterns.settled[(2 * k + j) % 3], _mm_loadu_si128(c + 2 * k + j)),
                                   zero);
        };
        const __m128i open16 = _mm_andnot_si128(fine, _mm_packs_epi16(unsettled(0), unsettled(1)));
        open |= std::uint64_t(std::uint32_t(_mm_movemask_epi8(open16))) << (16 * k);
    }
    return open;
}

// The dark channels of a converted row worked out again, its node codes at hand.
// Such channels are few: sixteen pixels (48 bytes) are tested at once.
void RefineShadowBytes(const std::uint8_t* in, std::uint8_t* out, const std::uint16_t* codes, std::size_t count,
                       const ShadowRefinement& shadows, const ShadowPatterns& patterns, ShadowMemo& memo)
{
    const bool table = !shadows.dark.empty() && shadows.inputs == 3;
    std::size_t p = 0;
    for (; p + 16 <= count; p += 16) {
        std::uint64_t open = OpenChannels(out + 3 * p, codes + 3 * p, patterns);
        if (open != 0 && table && AllDark(in + 3 * p)) {
            RefineDarkBlock(in + 3 * p, out + 3 * p, patterns.limit, shadows);
            continue;
        }
        while (open != 0) {
            const auto q = std::size_t(__builtin_ctzll(open)) / 3;
            open &= ~(std::uint64_t(7) << (3 * q));
            memo.Refine(in + 3 * (p + q), out + 3 * (p + q), codes + 3 * (p + q), shadows);
        }
    }
    for (; p < count; ++p)
        memo.Refine(in + 3 * p, out + 3 * p, codes + 3 * p, shadows);
}

} // namespace

void InterpolateBytesWithShadows(const std::uint8_t* in, std::uint8_t* out, std::size_t count,
                                 const std::uint16_t* table, const ByteCells& cells, bool inPairs)
{
    const ShadowRefinement& shadows = *cells.shadows;
    const ShadowPatterns patterns(shadows);
    ShadowMemo memo;
    // a stretch of the row at a time, its codes kept on the stack
    constexpr std::size_t kStretch = 256;
    alignas(16) std::uint16_t codes[3 * kStretch + 1];
    for (std::size_t p = 0; p < count; p += kStretch) {
        const std::size_t n = std::min(kStretch, count - p);
        if (inPairs)
            InterpolateBytesInPairs(in + 3 * p, out + 3 * p, n, table, cells, codes);
        else
            InterpolateBytesOneByOne(in + 3 * p, out + 3 * p, n, table, cells, codes);
        RefineShadowBytes(in + 3 * p, out + 3 * p, codes, n, shadows, patterns, memo);
    }
}

} // namespace kernels

} // namespace tintara

#endif
