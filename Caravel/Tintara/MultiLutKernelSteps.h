#pragma once

// The interpolation steps every form of the kernels shares: corner offsets, the
// truncating step, the cell of a pixel and the loop in plain integers (or the
// compiler's vectors). Included by each form's file; every function is inlined
// into the kernel that uses it, also where that kernel is compiled for AVX2.

#include "Caravel/Tintara/MultiLutKernels.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace tintara::kernels {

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

// The loop in plain integers, for any shape: the whole of the plain form, and
// the shapes the vector forms have no loop of their own for.
template <int G, int I, int O, bool kMap>
__attribute__((always_inline)) inline void InterpolatePlain(const std::uint16_t* in, std::uint16_t* out,
                                                            const std::uint16_t* table,
                                                            const std::uint16_t* positionMap, std::size_t count)
{
    constexpr int S = O / 3 * 3 + 1;
    std::int32_t f[4];
    std::size_t stride[4];
    std::size_t corner[16];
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

} // namespace tintara::kernels
