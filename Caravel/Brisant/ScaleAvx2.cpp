// The scale filter's AVX2 forms, built for AVX2 function by function (the rest of the
// library stays in the base set) and taken only where the processor has it.
#include "Caravel/Brisant/ScaleKernels.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>

#include "Caravel/Brisant/VectorForm.h"

#include <cstring>

namespace brisant::scale {

namespace {

// Divider32 on eight lanes (sums below 2^31).
struct DividerLanes {
    __attribute__((target("avx2"))) explicit DividerLanes(const Divider32& d)
        : reciprocal(_mm256_set1_epi64x(static_cast<int64_t>(d.m))),
          divisor(_mm256_set1_epi32(static_cast<int32_t>(d.d))),
          divisorLess1(_mm256_set1_epi32(static_cast<int32_t>(d.d - 1)))
    {
    }
    __attribute__((target("avx2"))) __m256i operator()(__m256i n) const
    {
        const __m256i even = _mm256_srli_epi64(_mm256_mul_epu32(n, reciprocal), 32);
        const __m256i odd = _mm256_mul_epu32(_mm256_srli_epi64(n, 32), reciprocal);
        const __m256i q = _mm256_blend_epi32(even, odd, 0xAA);
        const __m256i rest = _mm256_sub_epi32(n, _mm256_mullo_epi32(q, divisor));
        return _mm256_sub_epi32(q, _mm256_cmpgt_epi32(rest, divisorLess1));
    }
    __m256i reciprocal, divisor, divisorLess1;
};

// The shuffle that packs, in each 128-bit half, two pixels' three 16-bit samples
// (each pixel's first three of four) into the half's first 12 bytes.
__attribute__((target("avx2"))) inline __m256i PackPixelPairs()
{
    return _mm256_setr_epi8(0, 1, 2, 3, 4, 5, 8, 9, 10, 11, 12, 13, -1, -1, -1, -1, 0, 1, 2, 3, 4, 5, 8, 9, 10, 11, 12,
                            13, -1, -1, -1, -1);
}

// The last two pixels of a group (the first 12 bytes of v) at o. Every store of a
// group writes two samples past its pixels, which the next store (or the next
// group, or the plain loop) writes afterwards; the row's last pixels go through a
// copy of their own, so that nothing is written past the row.
__attribute__((target("avx2"))) inline void StoreLastPair(uint16_t* o, __m128i v, bool endOfRow)
{
    if (!endOfRow) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(o), v);
        return;
    }
    uint16_t last[8];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(last), v);
    std::memcpy(o, last, 6 * sizeof(uint16_t));
}

// Down the ring rows: the portable loops built for AVX2.
template <class T>
__attribute__((target("avx2"))) void AreaColumnsWide(uint16_t* const* rows, const int32_t* weights, int32_t samples,
                                                     uint32_t D, const Divider32& divide, uint32_t* acc, void* target)
{
    AreaColumnsLoops<T>(rows, weights, samples, D, divide, acc, target);
}

}  // namespace

// 8-bit RGB, eight output columns at a time (AVX2). One gather per tap brings the
// tap's three samples of all eight columns (four bytes from each column's start; the
// gathered row has room past its last pixel). Each sum is weight times sample
// added tap by tap in 32 bits, as the plain loop adds them, and the division is
// Divider32's, lane by lane: the same integers. Weights must be below 2^15 (the
// multiply works on 16-bit halves) and the divisor at least 2.
__attribute__((target("avx2"))) void AreaRowRgb8Wide(const AreaTaps& t, const void* gathered, uint16_t* ring)
{
    const auto* src = static_cast<const uint8_t*>(gathered);
    const __m256i low = _mm256_set1_epi32(0xFF);
    const DividerLanes divide(t.divide);
    const __m256i pack = PackPixelPairs();
    int32_t x = 0;
    for (; x + 8 <= t.width; x += 8) {
        const __m256i starts = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(t.start.data() + x));
        __m256i r = _mm256_setzero_si256(), g = _mm256_setzero_si256(), b = _mm256_setzero_si256();
        for (int32_t j = 0; j < t.taps; ++j) {
            const __m256i v =
                _mm256_i32gather_epi32(reinterpret_cast<const int*>(src + 3 * static_cast<ptrdiff_t>(j)), starts, 1);
            const __m256i w = _mm256_loadu_si256(
                reinterpret_cast<const __m256i*>(t.byTap.data() + static_cast<size_t>(j) * t.width + x));
            r = _mm256_add_epi32(r, _mm256_madd_epi16(_mm256_and_si256(v, low), w));
            g = _mm256_add_epi32(g, _mm256_madd_epi16(_mm256_and_si256(_mm256_srli_epi32(v, 8), low), w));
            b = _mm256_add_epi32(b, _mm256_madd_epi16(_mm256_and_si256(_mm256_srli_epi32(v, 16), low), w));
        }
        const __m256i rg = _mm256_or_si256(divide(r), _mm256_slli_epi32(divide(g), 16));
        const __m256i blue = divide(b);
        // pixels 0, 1 | 4, 5 and 2, 3 | 6, 7
        const __m256i first = _mm256_shuffle_epi8(_mm256_unpacklo_epi32(rg, blue), pack);
        const __m256i second = _mm256_shuffle_epi8(_mm256_unpackhi_epi32(rg, blue), pack);
        uint16_t* o = ring + static_cast<ptrdiff_t>(x) * 3;
        _mm_storeu_si128(reinterpret_cast<__m128i*>(o), _mm256_castsi256_si128(first));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 6), _mm256_castsi256_si128(second));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 12), _mm256_extracti128_si256(first, 1));
        StoreLastPair(o + 18, _mm256_extracti128_si256(second, 1), x + 8 == t.width);
    }
    AreaColumnsFrom<uint8_t, 3, 0>(t, gathered, ring, x);
}

bool AreaRowRgb8WideFits(const AreaTaps& t)
{
    return brisant::WideVectors() && t.divide.d >= 2 && t.divide.d < 32768;
}

// 8-bit RGB, four output columns at a time (AVX2), for the usual reductions: each
// column's taps in groups of four, the group's 12 bytes loaded at once and
// shuffled into its four reds, greens and blues; a multiply-add of bytes by byte
// weights and one of the 16-bit pairs give the three sums of the group. Weights
// of 64 or less keep each pair of products within 16 bits (they are the output
// width's share of a pixel, at most B); the sums stay below 2^32 as the plain
// loop's do (AreaTaps::Fits). The same sums and division as the plain loop. It is
// taken for up to 8 taps (reductions to about 7:1), where it was measured faster
// than the gathering form.
__attribute__((target("avx2"))) void AreaRowRgb8Shuffled(const AreaTaps& t, const void* gathered, uint16_t* ring)
{
    const auto* src = static_cast<const uint8_t*>(gathered);
    const DividerLanes divide(t.divide);
    const __m256i ones = _mm256_set1_epi16(1);
    // per 128-bit half: the reds, greens and blues of four pixels, then zeros
    const __m256i planes = _mm256_setr_epi8(0, 3, 6, 9, 1, 4, 7, 10, 2, 5, 8, 11, -1, -1, -1, -1, 0, 3, 6, 9, 1, 4,
                                            7, 10, 2, 5, 8, 11, -1, -1, -1, -1);
    const __m256i pack = PackPixelPairs();
    const size_t groupBytes = static_cast<size_t>(t.groups) * 16;
    // the sums of columns a and b, a in the low half and b in the high: R G B 0 each
    auto sums = [&](int32_t a, int32_t b) __attribute__((target("avx2"))) {
        const uint8_t* pa = src + t.start[static_cast<size_t>(a)];
        const uint8_t* pb = src + t.start[static_cast<size_t>(b)];
        const int8_t* wa = t.byGroup.data() + static_cast<size_t>(a) * groupBytes;
        const int8_t* wb = t.byGroup.data() + static_cast<size_t>(b) * groupBytes;
        __m256i total = _mm256_setzero_si256();
        for (int32_t g = 0; g < t.groups; ++g) {
            const __m256i px = _mm256_shuffle_epi8(
                _mm256_inserti128_si256(
                    _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(pa + 12 * g))),
                    _mm_loadu_si128(reinterpret_cast<const __m128i*>(pb + 12 * g)), 1),
                planes);
            const __m256i w = _mm256_inserti128_si256(
                _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(wa + 16 * g))),
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(wb + 16 * g)), 1);
            total = _mm256_add_epi32(total, _mm256_madd_epi16(_mm256_maddubs_epi16(px, w), ones));
        }
        return divide(total);
    };
    int32_t x = 0;
    for (; x + 4 <= t.width; x += 4) {
        // packing the sums of x, x + 2 with those of x + 1, x + 3 puts x, x + 1 in the
        // low half and x + 2, x + 3 in the high
        const __m256i out = _mm256_shuffle_epi8(_mm256_packus_epi32(sums(x, x + 2), sums(x + 1, x + 3)), pack);
        uint16_t* o = ring + static_cast<ptrdiff_t>(x) * 3;
        _mm_storeu_si128(reinterpret_cast<__m128i*>(o), _mm256_castsi256_si128(out));
        StoreLastPair(o + 6, _mm256_extracti128_si256(out, 1), x + 4 == t.width);
    }
    AreaColumnsFrom<uint8_t, 3, 0>(t, gathered, ring, x);
}

bool AreaRowRgb8ShuffledFits(const AreaTaps& t, int64_t B)
{
    return brisant::WideVectors() && t.divide.d >= 2 && B <= 64 && t.taps <= 8;
}

AreaColumnsFn WideAreaColumns(int32_t bytesPerSample)
{
    return bytesPerSample == 1 ? AreaColumnsWide<uint8_t> : AreaColumnsWide<uint16_t>;
}

}  // namespace brisant::scale
#endif
