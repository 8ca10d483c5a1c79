#include "Caravel/Tintara/MultiLutKernels.h"

#include "Caravel/Tintara/CpuFeatures.h"
#include "Caravel/Tintara/ShadowRefinement.h"

#include <cstring>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

namespace tintara {

namespace {

constexpr long Power(long g, int n)
{
    long r = 1;
    for (int k = 0; k < n; ++k)
        r *= g;
    return r;
}

// Offsets of the 2^I corners of a cell, axis 0 in the most significant bit of
// the corner number; an axis with fraction 0 contributes no step.
// (Every loop here runs a count known when compiling; the pragmas unroll them at
// any optimisation level, as the distributions build at -O2.)
template <int I>
inline void CornerOffsets(const std::size_t (&stride)[4], std::size_t (&corner)[16])
{
    // each axis doubles the corners found so far: the new half one stride further
    corner[0] = 0;
#pragma GCC unroll 4
    for (int k = I - 1, n = 1; k >= 0; --k, n *= 2)
#pragma GCC unroll 8
        for (int j = 0; j < n; ++j)
            corner[n + j] = corner[j] + stride[k];
}

// ---- portable form ----------------------------------------------------------

inline std::int32_t TruncatedStep(std::int32_t a, std::int32_t b, std::int32_t f)
{
    return a + ((b - a) * f) / 32768;
}

#if defined(__GNUC__)
typedef std::int32_t V4i __attribute__((vector_size(16)));
typedef std::uint16_t V4u16 __attribute__((vector_size(8)));

inline V4i LoadNode(const std::uint16_t* p)
{
    V4u16 v;
    std::memcpy(&v, p, sizeof v);
    return __builtin_convertvector(v, V4i);
}

inline void StoreNode(std::uint16_t* p, V4i v)
{
    const V4u16 r = __builtin_convertvector(v, V4u16);
    std::memcpy(p, &r, sizeof r);
}

// a + trunc((b - a) f / 32768): the bias makes the shift round toward zero
inline V4i TruncatedStep(V4i a, V4i b, std::int32_t f)
{
    V4i t = (b - a) * f;
    t = (t + ((t >> 31) & 32767)) >> 15;
    return a + t;
}
#endif

#if defined(__SSE2__)
// a + trunc((b - a) f / 32768) on eight u16 lanes, f passed doubled (2 f < 65536):
// one of the saturated differences is 0, and the high product of the other with
// 2 f is floor(|b - a| f / 32768), which taken toward a is the truncated step.
inline __m128i TruncatedStep(__m128i a, __m128i b, __m128i twiceF)
{
    const __m128i up = _mm_mulhi_epu16(_mm_subs_epu16(b, a), twiceF);
    const __m128i down = _mm_mulhi_epu16(_mm_subs_epu16(a, b), twiceF);
    return _mm_sub_epi16(_mm_add_epi16(a, up), down);
}

inline __m128i TwiceFraction(std::int32_t f)
{
    return _mm_set1_epi16(std::int16_t(std::uint16_t(2 * f)));
}
#endif

// Index and fraction of each input, from the map (portable form) or worked out
// (processor form): the same numbers either way.
template <int G, int I, bool kMap>
inline std::size_t Cell(const std::uint16_t* in, const std::uint16_t* map, int nodeSize,
                        std::int32_t (&fraction)[4], std::size_t (&stride)[4])
{
    std::size_t base = 0;
#pragma GCC unroll 4
    for (int k = 0; k < I; ++k) {
        std::uint32_t index;
        if constexpr (kMap) {
            const std::uint16_t* entry = map + 2 * std::size_t(in[k]);
            index = entry[0];
            fraction[k] = entry[1];
        } else {
            GridPosition<G>(in[k], index, fraction[k]);
        }
        base = base * G + index;
        stride[k] = fraction[k] ? std::size_t(Power(G, I - 1 - k)) * std::size_t(nodeSize) : 0;
    }
    return base * std::size_t(nodeSize);
}

// Inlined into each form's kernel, also those compiled for AVX2 below.
template <int G, int I, int O, bool kMap>
__attribute__((always_inline)) inline void Interpolate(const std::uint16_t* in, std::uint16_t* out,
                                                       const std::uint16_t* table, const std::uint16_t* positionMap,
                                                       std::size_t count)
{
    constexpr int S = O / 3 * 3 + 1;
    std::int32_t f[4];
    std::size_t stride[4];
    std::size_t corner[16];
#if defined(__SSE2__)
    if constexpr (S == 4) {
        // nodes two to a register, the last axis across the halves
        constexpr int kPairs = 1 << (I - 1);
        for (std::size_t p = 0; p < count; ++p, in += I, out += 4) {
            const std::uint16_t* node = table + Cell<G, I, kMap>(in, positionMap, 4, f, stride);
            if constexpr (I > 1)
                CornerOffsets<I - 1>(stride, corner);
            else
                corner[0] = 0;
            const std::size_t last = stride[I - 1];
            __m128i c[kPairs];
#pragma GCC unroll 8
            for (int j = 0; j < kPairs; ++j) {
                const std::uint16_t* n0 = node + corner[j];
                c[j] = _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(n0)),
                                          _mm_loadl_epi64(reinterpret_cast<const __m128i*>(n0 + last)));
            }
#pragma GCC unroll 4
            for (int k = 0, n = kPairs; k < I - 1; ++k) {
                n >>= 1;
                const __m128i fk = TwiceFraction(f[k]);
#pragma GCC unroll 4
                for (int j = 0; j < n; ++j)
                    c[j] = TruncatedStep(c[j], c[j + n], fk);
            }
            const __m128i r = TruncatedStep(c[0], _mm_unpackhi_epi64(c[0], c[0]), TwiceFraction(f[I - 1]));
            _mm_storel_epi64(reinterpret_cast<__m128i*>(out), r);
        }
        return;
    }
    if constexpr (S == 1 && I >= 3) {
        // one output: all corners in one register (two for four inputs), each
        // step pairing the lower half of the lanes with the upper
        for (std::size_t p = 0; p < count; ++p, in += I, ++out) {
            const std::uint16_t* node = table + Cell<G, I, kMap>(in, positionMap, 1, f, stride);
            CornerOffsets<I>(stride, corner);
            constexpr int kFirst = I - 3;
            __m128i c = _mm_setr_epi16(std::int16_t(node[corner[0]]), std::int16_t(node[corner[1]]),
                                       std::int16_t(node[corner[2]]), std::int16_t(node[corner[3]]),
                                       std::int16_t(node[corner[4]]), std::int16_t(node[corner[5]]),
                                       std::int16_t(node[corner[6]]), std::int16_t(node[corner[7]]));
            if constexpr (I == 4) {
                const __m128i upper = _mm_setr_epi16(std::int16_t(node[corner[8]]), std::int16_t(node[corner[9]]),
                                                     std::int16_t(node[corner[10]]), std::int16_t(node[corner[11]]),
                                                     std::int16_t(node[corner[12]]), std::int16_t(node[corner[13]]),
                                                     std::int16_t(node[corner[14]]), std::int16_t(node[corner[15]]));
                c = TruncatedStep(c, upper, TwiceFraction(f[0]));
            }
            c = TruncatedStep(c, _mm_srli_si128(c, 8), TwiceFraction(f[kFirst]));
            c = TruncatedStep(c, _mm_srli_si128(c, 4), TwiceFraction(f[kFirst + 1]));
            c = TruncatedStep(c, _mm_srli_si128(c, 2), TwiceFraction(f[kFirst + 2]));
            *out = std::uint16_t(_mm_cvtsi128_si32(c));
        }
        return;
    }
#endif
    for (std::size_t p = 0; p < count; ++p, in += I, out += S) {
        const std::uint16_t* node = table + Cell<G, I, kMap>(in, positionMap, S, f, stride);
        CornerOffsets<I>(stride, corner);
#if defined(__GNUC__)
        if constexpr (S == 4) {
            V4i c[16];
#pragma GCC unroll 16
            for (int j = 0; j < (1 << I); ++j)
                c[j] = LoadNode(node + corner[j]);
            // reduce axis 0 first, then 1, ...: pairs differ in the top remaining bit
#pragma GCC unroll 16
            for (int k = 0, n = 1 << I; k < I; ++k) {
                n >>= 1;
#pragma GCC unroll 16
                for (int j = 0; j < n; ++j)
                    c[j] = TruncatedStep(c[j], c[j + n], f[k]);
            }
            StoreNode(out, c[0]);
            continue;
        }
#endif
#pragma GCC unroll 16
        for (int o = 0; o < S; ++o) {
            std::int32_t c[16];
#pragma GCC unroll 16
            for (int j = 0; j < (1 << I); ++j)
                c[j] = node[corner[j] + o];
#pragma GCC unroll 16
            for (int k = 0, n = 1 << I; k < I; ++k) {
                n >>= 1;
#pragma GCC unroll 16
                for (int j = 0; j < n; ++j)
                    c[j] = TruncatedStep(c[j], c[j + n], f[k]);
            }
            out[o] = std::uint16_t(c[0]);
        }
    }
}

} // namespace

template <int G, int I, int O>
void PortableInterpolate(const std::uint16_t* in, std::uint16_t* out, const std::uint16_t* table,
                         const std::uint16_t* positionMap, std::size_t count)
{
    Interpolate<G, I, O, true>(in, out, table, positionMap, count);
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

// ---- processor-specific form --------------------------------------------------

namespace {

template <int G, int I, int O>
void ProcessorInterpolate(const std::uint16_t* in, std::uint16_t* out, const std::uint16_t* table,
                          std::size_t count)
{
    Interpolate<G, I, O, false>(in, out, table, nullptr, count);
}

#if defined(__SSE2__)
// The same steps compiled for AVX2, chosen when the processor has it: the
// instructions take three operands, so the register copies between the steps go,
// and the integers are the same.
template <int G, int I, int O>
__attribute__((target("avx2"))) void ProcessorInterpolateAvx2(const std::uint16_t* in, std::uint16_t* out,
                                                              const std::uint16_t* table, std::size_t count)
{
    Interpolate<G, I, O, false>(in, out, table, nullptr, count);
}
#endif

#if defined(__SSE2__)
// The (32, 3) table's corners of a cell along axes 0 and 1, as the byte cells read them.
constexpr std::size_t kByteStep0 = 32 * 32 * 4, kByteStep1 = 32 * 4;
constexpr std::size_t kByteCorner[4] = {0, kByteStep1, kByteStep0, kByteStep0 + kByteStep1};

// Axis k's doubled fraction of sample s in every lane.
inline __m128i LoadFraction(const ByteCells& cells, int k, std::uint32_t s)
{
    return _mm_load_si128(reinterpret_cast<const __m128i*>(cells.twiceFraction[k][s]));
}

// One pixel's three axes through the byte cells, then the same pair-wise
// reduction as Interpolate<32, 3, 3>.
inline __m128i ByteCellInterpolate(const std::uint8_t* in, const std::uint16_t* table, const ByteCells& cells)
{
    const std::uint32_t s0 = in[0], s1 = in[1], s2 = in[2];
    const std::uint16_t* node = table + cells.offset[0][s0] + cells.offset[1][s1] + cells.offset[2][s2];
    // each corner with its neighbour along axis 2 (the next node) in the upper half
    __m128i c[4];
#pragma GCC unroll 16
    for (int j = 0; j < 4; ++j)
        c[j] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(node + kByteCorner[j]));
    const __m128i f0 = LoadFraction(cells, 0, s0);
    c[0] = TruncatedStep(c[0], c[2], f0);
    c[1] = TruncatedStep(c[1], c[3], f0);
    c[0] = TruncatedStep(c[0], c[1], LoadFraction(cells, 1, s1));
    return TruncatedStep(c[0], _mm_unpackhi_epi64(c[0], c[0]), LoadFraction(cells, 2, s2));
}
#endif

} // namespace

ProcessorKernel FindProcessorKernel(long grid, long inputs, long outputs)
{
    static const ProcessorKernel kKernels[9] = {
        ProcessorInterpolate<256, 1, 1>, ProcessorInterpolate<256, 1, 3>, ProcessorInterpolate<256, 1, 4>,
        ProcessorInterpolate<32, 3, 1>,  ProcessorInterpolate<32, 3, 3>,  ProcessorInterpolate<32, 3, 4>,
        ProcessorInterpolate<16, 4, 1>,  ProcessorInterpolate<16, 4, 3>,  ProcessorInterpolate<16, 4, 4>,
    };
#if defined(__SSE2__)
    static const ProcessorKernel kWideKernels[9] = {
        ProcessorInterpolateAvx2<256, 1, 1>, ProcessorInterpolateAvx2<256, 1, 3>, ProcessorInterpolateAvx2<256, 1, 4>,
        ProcessorInterpolateAvx2<32, 3, 1>,  ProcessorInterpolateAvx2<32, 3, 3>,  ProcessorInterpolateAvx2<32, 3, 4>,
        ProcessorInterpolateAvx2<16, 4, 1>,  ProcessorInterpolateAvx2<16, 4, 3>,  ProcessorInterpolateAvx2<16, 4, 4>,
    };
    const ProcessorKernel* kernels = UseWideVectors() ? kWideKernels : kKernels;
#else
    const ProcessorKernel* kernels = kKernels;
#endif
    int row;
    switch (inputs) {
    case 1: row = 0; break;
    case 3: row = 1; break;
    case 4: row = 2; break;
    default: return nullptr;
    }
    static const long kGrid[3] = {256, 32, 16};
    if (grid != kGrid[row])
        return nullptr;
    int column;
    switch (outputs) {
    case 1: column = 0; break;
    case 3: column = 1; break;
    case 4: column = 2; break;
    default: return nullptr;
    }
    return kernels[column + 3 * row];
}

bool BuildByteCells(const std::uint16_t* inputTables, const std::uint16_t* outputTables, ByteCells& cells)
{
#if defined(__SSE2__)
    constexpr int G = 32;
    for (int k = 0; k < 3; ++k) {
        // one axis of the cell, its nodes spaced as axis k's are in the table
        const std::uint32_t axis = std::uint32_t(Power(G, 2 - k)) * 4;
        for (int s = 0; s < 256; ++s) {
            std::uint32_t index;
            std::int32_t fraction;
            GridPosition<G>(inputTables[k * 256 + s], index, fraction);
            cells.offset[k][s] = index * axis;
            for (std::uint16_t& lane : cells.twiceFraction[k][s])
                lane = std::uint16_t(2 * fraction);
        }
    }
    for (int c = 0; c < 3; ++c)
        for (std::uint32_t r = 0; r < 65536; ++r)
            cells.output[c][r] = std::uint8_t(outputTables[std::size_t(c) * 65536 + r]);
    return true;
#else
    (void)inputTables;
    (void)outputTables;
    (void)cells;
    return false;
#endif
}

#if defined(__SSE2__)
namespace {

void InterpolateBytesOneByOne(const std::uint8_t* in, std::uint8_t* out, std::size_t count,
                              const std::uint16_t* table, const ByteCells& cells)
{
    for (std::size_t p = 0; p < count; ++p, in += 3, out += 3) {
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

// The pixels of a row worked out again, remembered by their samples: the dark
// parts of a photograph repeat a few colours (the whole pixel's bytes follow from
// its samples, so a remembered pixel is exact).
class ShadowMemo {
public:
    void Refine(const std::uint8_t* samples, std::uint8_t* out, const ShadowRefinement& shadows)
    {
        if (out[0] >= shadows.limit[0] && out[1] >= shadows.limit[1] && out[2] >= shadows.limit[2])
            return;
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

// The dark channels of a converted row worked out again. Such pixels are few:
// sixteen pixels (48 bytes) are tested at once against the channels' limits.
void RefineShadowBytes(const std::uint8_t* in, std::uint8_t* out, std::size_t count,
                       const ShadowRefinement& shadows)
{
    alignas(16) std::uint8_t pattern[48];
    for (int i = 0; i < 48; ++i)
        pattern[i] = shadows.limit[i % 3];
    const __m128i limit0 = _mm_load_si128(reinterpret_cast<const __m128i*>(pattern));
    const __m128i limit1 = _mm_load_si128(reinterpret_cast<const __m128i*>(pattern + 16));
    const __m128i limit2 = _mm_load_si128(reinterpret_cast<const __m128i*>(pattern + 32));
    ShadowMemo memo;
    std::size_t p = 0;
    for (; p + 16 <= count; p += 16) {
        const auto* o = reinterpret_cast<const __m128i*>(out + 3 * p);
        // a byte under its limit leaves a non-zero saturated difference
        const __m128i under = _mm_or_si128(_mm_or_si128(_mm_subs_epu8(limit0, _mm_loadu_si128(o)),
                                                        _mm_subs_epu8(limit1, _mm_loadu_si128(o + 1))),
                                           _mm_subs_epu8(limit2, _mm_loadu_si128(o + 2)));
        if (_mm_movemask_epi8(_mm_cmpeq_epi8(under, _mm_setzero_si128())) == 0xFFFF)
            continue;
        for (std::size_t q = p; q < p + 16; ++q)
            memo.Refine(in + 3 * q, out + 3 * q, shadows);
    }
    for (; p < count; ++p)
        memo.Refine(in + 3 * p, out + 3 * p, shadows);
}

// TruncatedStep on sixteen lanes: two pixels, one in each half.
__attribute__((target("avx2"))) inline __m256i TruncatedStepPair(__m256i a, __m256i b, __m256i twiceF)
{
    const __m256i up = _mm256_mulhi_epu16(_mm256_subs_epu16(b, a), twiceF);
    const __m256i down = _mm256_mulhi_epu16(_mm256_subs_epu16(a, b), twiceF);
    return _mm256_sub_epi16(_mm256_add_epi16(a, up), down);
}

// Axis k's doubled fraction of pixel a in the low half, of pixel b in the high.
__attribute__((target("avx2"))) inline __m256i FractionPair(const ByteCells& cells, int k, std::uint32_t a,
                                                            std::uint32_t b)
{
    return _mm256_inserti128_si256(_mm256_castsi128_si256(LoadFraction(cells, k, a)), LoadFraction(cells, k, b), 1);
}

// ByteCellInterpolate for two pixels at once, each in its own half of the
// registers: the same steps on the same lanes, so the same integers.
__attribute__((target("avx2"))) void InterpolateBytesInPairs(const std::uint8_t* in, std::uint8_t* out,
                                                             std::size_t count, const std::uint16_t* table,
                                                             const ByteCells& cells)
{
    std::size_t p = 0;
    for (; p + 2 <= count; p += 2, in += 6, out += 6) {
        const std::uint16_t* node[2];
#pragma GCC unroll 16
        for (int q = 0; q < 2; ++q)
            node[q] = table + cells.offset[0][in[3 * q]] + cells.offset[1][in[3 * q + 1]] +
                      cells.offset[2][in[3 * q + 2]];
        __m256i c[4];
#pragma GCC unroll 16
        for (int j = 0; j < 4; ++j)
            c[j] = _mm256_inserti128_si256(
                _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(node[0] + kByteCorner[j]))),
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(node[1] + kByteCorner[j])), 1);
        const __m256i f0 = FractionPair(cells, 0, in[0], in[3]);
        c[0] = TruncatedStepPair(c[0], c[2], f0);
        c[1] = TruncatedStepPair(c[1], c[3], f0);
        c[0] = TruncatedStepPair(c[0], c[1], FractionPair(cells, 1, in[1], in[4]));
        const __m256i r =
            TruncatedStepPair(c[0], _mm256_unpackhi_epi64(c[0], c[0]), FractionPair(cells, 2, in[2], in[5]));
        const __m128i ra = _mm256_castsi256_si128(r), rb = _mm256_extracti128_si256(r, 1);
        out[0] = cells.output[0][std::uint16_t(_mm_extract_epi16(ra, 0))];
        out[1] = cells.output[1][std::uint16_t(_mm_extract_epi16(ra, 1))];
        out[2] = cells.output[2][std::uint16_t(_mm_extract_epi16(ra, 2))];
        out[3] = cells.output[0][std::uint16_t(_mm_extract_epi16(rb, 0))];
        out[4] = cells.output[1][std::uint16_t(_mm_extract_epi16(rb, 1))];
        out[5] = cells.output[2][std::uint16_t(_mm_extract_epi16(rb, 2))];
    }
    InterpolateBytesOneByOne(in, out, count - p, table, cells);
}

} // namespace
#endif

void ProcessorInterpolateBytes(const std::uint8_t* in, std::uint8_t* out, std::size_t count,
                               const std::uint16_t* table, const ByteCells& cells)
{
#if defined(__SSE2__)
    if (cells.shadows && in == out)
        InterpolateBytesInPlace(out, count, table, cells, *cells.shadows);
    else if (UseWideVectors())
        InterpolateBytesInPairs(in, out, count, table, cells);
    else
        InterpolateBytesOneByOne(in, out, count, table, cells);
    if (cells.shadows && in != out)
        RefineShadowBytes(in, out, count, *cells.shadows);
#else
    (void)in;
    (void)out;
    (void)count;
    (void)table;
    (void)cells;
#endif
}

} // namespace tintara
