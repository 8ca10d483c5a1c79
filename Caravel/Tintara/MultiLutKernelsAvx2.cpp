// The AVX2 form, chosen where the processor has it: the SSE2 form's steps
// compiled for AVX2 (three-operand instructions, so the register copies between
// the steps go), and 8-bit rows two pixels at a time. The integers are the same.
#include "Caravel/Tintara/MultiLutKernelForms.h"
#include "Caravel/Tintara/MultiLutKernelsSse2.h"

#if defined(__SSE2__)

namespace tintara::kernels {

namespace {

template <int G, int I, int O>
__attribute__((target("avx2"))) void ProcessorInterpolateAvx2(const std::uint16_t* in, std::uint16_t* out,
                                                              const std::uint16_t* table, std::size_t count)
{
    InterpolateSse2<G, I, O, false>(in, out, table, nullptr, count);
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

} // namespace

const ProcessorKernel kAvx2Kernels[9] = {
    ProcessorInterpolateAvx2<256, 1, 1>, ProcessorInterpolateAvx2<256, 1, 3>, ProcessorInterpolateAvx2<256, 1, 4>,
    ProcessorInterpolateAvx2<32, 3, 1>,  ProcessorInterpolateAvx2<32, 3, 3>,  ProcessorInterpolateAvx2<32, 3, 4>,
    ProcessorInterpolateAvx2<16, 4, 1>,  ProcessorInterpolateAvx2<16, 4, 3>,  ProcessorInterpolateAvx2<16, 4, 4>,
};

// ByteCellInterpolate for two pixels at once, each in its own half of the
// registers: the same steps on the same lanes, so the same integers.
namespace {

template <bool kCodes>
__attribute__((target("avx2"))) void BytesInPairs(const std::uint8_t* in, std::uint8_t* out, std::size_t count,
                                                  const std::uint16_t* table, const ByteCells& cells,
                                                  std::uint16_t* codes)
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
        if constexpr (kCodes) {
            _mm_storel_epi64(reinterpret_cast<__m128i*>(codes + 3 * p), ra);
            _mm_storel_epi64(reinterpret_cast<__m128i*>(codes + 3 * p + 3), rb);
        }
        out[0] = cells.output[0][std::uint16_t(_mm_extract_epi16(ra, 0))];
        out[1] = cells.output[1][std::uint16_t(_mm_extract_epi16(ra, 1))];
        out[2] = cells.output[2][std::uint16_t(_mm_extract_epi16(ra, 2))];
        out[3] = cells.output[0][std::uint16_t(_mm_extract_epi16(rb, 0))];
        out[4] = cells.output[1][std::uint16_t(_mm_extract_epi16(rb, 1))];
        out[5] = cells.output[2][std::uint16_t(_mm_extract_epi16(rb, 2))];
    }
    InterpolateBytesOneByOne(in, out, count - p, table, cells, kCodes ? codes + 3 * p : nullptr);
}

} // namespace

void InterpolateBytesInPairs(const std::uint8_t* in, std::uint8_t* out, std::size_t count,
                             const std::uint16_t* table, const ByteCells& cells, std::uint16_t* codes)
{
    WithOrWithoutCodes(codes, [&](auto keep) {
        BytesInPairs<decltype(keep)::value>(in, out, count, table, cells, codes);
    });
}

} // namespace tintara::kernels

#endif
