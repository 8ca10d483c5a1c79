#pragma once

// The SSE2 form's steps: eight u16 lanes per register. Included by the SSE2 and
// AVX2 forms' files; the AVX2 one compiles the same steps for its processor.

#include "Caravel/Tintara/ByteCells.h"
#include "Caravel/Tintara/MultiLutKernelSteps.h"

#include <immintrin.h>

namespace tintara::kernels {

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

// The kernels' loop with SSE2 where it has one for the shape (nodes of four
// outputs, or one output of three or four inputs), the plain loop elsewhere.
template <int G, int I, int O, bool kMap>
__attribute__((always_inline)) inline void InterpolateSse2(const std::uint16_t* in, std::uint16_t* out,
                                                           const std::uint16_t* table, const std::uint16_t* positionMap,
                                                           std::size_t count)
{
    constexpr int S = O / 3 * 3 + 1;
    std::int32_t f[4];
    std::size_t stride[4];
    std::size_t corner[16];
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
    } else if constexpr (S == 1 && I >= 3) {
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
    } else {
        InterpolatePlain<G, I, O, kMap>(in, out, table, positionMap, count);
    }
}

// The (32, 3) table's corners of a cell along axes 0 and 1, as the byte cells read them.
constexpr std::size_t kByteStep0 = 32 * 32 * 4, kByteStep1 = 32 * 4;
constexpr std::size_t kByteCorner[4] = {0, kByteStep1, kByteStep0, kByteStep0 + kByteStep1};

// Axis k's doubled fraction of sample s in every lane.
inline __m128i LoadFraction(const ByteCells& cells, int k, std::uint32_t s)
{
    return _mm_load_si128(reinterpret_cast<const __m128i*>(cells.twiceFraction[k][s]));
}

// One pixel's three axes through the byte cells, then the same pair-wise
// reduction as InterpolateSse2<32, 3, 3>.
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

} // namespace tintara::kernels
