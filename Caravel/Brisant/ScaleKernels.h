#pragma once
// The scale filter's resampling loops in exact integers, shared by the filter's tile code
// (ScaleResample.cpp, which also picks the form to run) and the vector forms, one file each:
// the portable loops (ScalePortable.cpp) and the AVX2 forms (ScaleAvx2.cpp). Every form
// gives the same integers as the portable one; the tests pin each against it.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace brisant::scale {

enum class Kernel { kArea, kLinear, kCubic };

// One output column's horizontal weights (scratch of the tile operation).
struct ColumnWeight {
    int32_t index = 0;       // first source column read
    int32_t weights[4] = {}; // area: first, last, whole count; bilinear: w0, w1; bicubic: w0..w3
};

// Exact n / d for the kernels' sums: one multiply and at most one correction for n < 2^32.
struct ExactDivider {
    explicit ExactDivider(uint64_t divisor) : d(divisor), m(divisor > 1 ? (uint64_t{1} << 32) / divisor : 0) {}
    uint64_t operator()(uint64_t n) const
    {
        if (d == 1)
            return n;
        if (n >> 32)
            return n / d;
        uint64_t q = (n * m) >> 32;
        if (n - q * d >= d)
            ++q;
        return q;
    }
    uint64_t d;
    uint64_t m;
};

// Cubic convolution weights (a = -0.5) in units of 1/16384, summing to one.
void CubicWeights(double t, int32_t w[4]);

// The general kernels (area, bilinear, bicubic) across a row and down the ring rows.
using HorizontalFn = void (*)(Kernel, const ColumnWeight*, int32_t, const void*, int32_t, int64_t,
                              const ExactDivider&, const ExactDivider&, uint16_t*);
using VerticalFn = void (*)(Kernel, uint16_t* const*, const int32_t*, int32_t, int64_t, const ExactDivider&,
                            const ExactDivider&, void*);

// The general kernels for 1- or 2-byte samples and 1 to 4 components.
void PickKernels(int32_t bytesPerSample, int32_t components, HorizontalFn* h, VerticalFn* v);

// Exact floor(n / d) for n below 2^32, without a branch: the quotient by the
// 32-bit reciprocal is at most one short.
struct Divider32 {
    explicit Divider32(uint32_t divisor) : d(divisor), m((uint64_t{1} << 32) / divisor) {}
    uint32_t operator()(uint32_t n) const
    {
        const auto q = static_cast<uint32_t>((uint64_t{n} * m) >> 32);
        return q + (n - q * d >= d ? 1u : 0u);
    }
    uint32_t d;
    uint64_t m;
};

// The area reduction across a row when its largest sum (the largest sample times A)
// stays below 2^32: every output column as the same number of taps (the first
// pixel's share, B for each whole pixel, the last one's share, then zeros), so
// the loops have no branch per column, and 32-bit sums. The same integers as
// Kernels::Horizontal's area case.
struct AreaTaps {
    int32_t width = 0;
    int32_t taps = 0;
    std::vector<int32_t> start;    // first sample read, from the gathered row's start
    std::vector<uint32_t> weight;  // taps per column
    Divider32 divide{1};

    static bool Fits(int64_t maxSample, int64_t A) { return maxSample * A < (int64_t{1} << 32); }

    void Build(const std::vector<ColumnWeight>& columns, int32_t lo, int32_t components,
               int64_t A, int64_t B)
    {
        width = static_cast<int32_t>(columns.size());
        taps = 0;
        for (const auto& c : columns)
            taps = std::max(taps, c.weights[2] + 2);
        start.assign(columns.size(), 0);
        weight.assign(columns.size() * static_cast<size_t>(taps), 0);
        for (size_t x = 0; x < columns.size(); ++x) {
            const auto& c = columns[x];
            start[x] = (c.index - lo) * components;
            uint32_t* w = weight.data() + x * static_cast<size_t>(taps);
            w[0] = static_cast<uint32_t>(c.weights[0]);
            for (int32_t j = 1; j <= c.weights[2]; ++j)
                w[j] = static_cast<uint32_t>(B);
            w[c.weights[2] + 1] = static_cast<uint32_t>(c.weights[1]);
        }
        divide = Divider32(static_cast<uint32_t>(A));
    }

    // The weights again, tap by tap (tap j of column x at j * width + x), for the
    // wide form that works on eight columns at once.
    void BuildByTap()
    {
        byTap.assign(static_cast<size_t>(taps) * static_cast<size_t>(width), 0);
        for (int32_t x = 0; x < width; ++x)
            for (int32_t j = 0; j < taps; ++j)
                byTap[static_cast<size_t>(j) * static_cast<size_t>(width) + static_cast<size_t>(x)] =
                    static_cast<int32_t>(weight[static_cast<size_t>(x) * static_cast<size_t>(taps) + static_cast<size_t>(j)]);
    }
    std::vector<int32_t> byTap;

    // The weights once more, as the shuffled form reads them: per column, per group
    // of four taps, 16 bytes w0 w1 w2 w3 three times (one for each sample of the
    // pixel) and four zeros.
    int32_t groups = 0;
    std::vector<int8_t> byGroup;
    void BuildByGroup()
    {
        groups = (taps + 3) / 4;
        byGroup.assign(static_cast<size_t>(width) * static_cast<size_t>(groups) * 16, 0);
        for (int32_t x = 0; x < width; ++x)
            for (int32_t j = 0; j < taps; ++j) {
                int8_t* g = byGroup.data() + (static_cast<size_t>(x) * static_cast<size_t>(groups) + j / 4) * 16;
                const auto w = static_cast<int8_t>(weight[static_cast<size_t>(x) * static_cast<size_t>(taps) + static_cast<size_t>(j)]);
                for (int c = 0; c < 3; ++c)
                    g[4 * c + j % 4] = w;
            }
    }
};

// Columns from .. width - 1; K taps known at compile time for the common reductions
// (up to about 5:1), 0 for any.
template <class T, int N, int K>
void AreaColumnsFrom(const AreaTaps& t, const void* gathered, uint16_t* ring, int32_t from)
{
    const int32_t k = K ? K : t.taps;
    const T* src = static_cast<const T*>(gathered);
    ring += static_cast<ptrdiff_t>(from) * N;
    for (int32_t x = from; x < t.width; ++x, ring += N) {
        const T* p = src + t.start[static_cast<size_t>(x)];
        const uint32_t* w = t.weight.data() + static_cast<size_t>(x) * static_cast<size_t>(k);
        for (int c = 0; c < N; ++c) {
            uint32_t acc = 0;
            for (int32_t j = 0; j < k; ++j)
                acc += w[j] * p[j * N + c];
            ring[c] = static_cast<uint16_t>(t.divide(acc));
        }
    }
}

using AreaRowFn = void (*)(const AreaTaps&, const void*, uint16_t*);

// Bytes past the gathered row's last pixel that the shuffled area form may read.
constexpr size_t kShuffledSlack = 32;

// The area reduction down the ring rows in 32-bit sums (the largest sample times C
// below 2^32), a pass per row over all samples: the same integers as
// Kernels::Vertical's area case.
template <class T>
__attribute__((always_inline)) inline void AreaColumnsLoops(uint16_t* const* rows, const int32_t* weights,
                                                            int32_t samples, uint32_t D, const Divider32& divide,
                                                            uint32_t* acc, void* target)
{
    const auto first = static_cast<uint32_t>(weights[0]), last = static_cast<uint32_t>(weights[1]);
    const int32_t count = weights[2];
    const uint16_t* r = rows[1];
    for (int32_t i = 0; i < samples; ++i)
        acc[i] = r[i] * first;
    for (int32_t j = 0; j < count; ++j) {
        r = rows[2 + j];
        for (int32_t i = 0; i < samples; ++i)
            acc[i] += r[i] * D;
    }
    if (last) {
        r = rows[2 + count];
        for (int32_t i = 0; i < samples; ++i)
            acc[i] += r[i] * last;
    }
    T* out = static_cast<T*>(target);
    for (int32_t i = 0; i < samples; ++i)
        out[i] = static_cast<T>(divide(acc[i]));
}

using AreaColumnsFn = void (*)(uint16_t* const*, const int32_t*, int32_t, uint32_t, const Divider32&, uint32_t*,
                                void*);

// The portable forms (ScalePortable.cpp): the area reduction across a row, its taps known
// at compile time for the common reductions, and down the ring rows.
AreaRowFn PortableAreaRow(int32_t bytesPerSample, int32_t components, int32_t taps);
AreaColumnsFn PortableAreaColumns(int32_t bytesPerSample);

#if defined(__x86_64__) || defined(__i386__)
// The AVX2 forms (ScaleAvx2.cpp), for a processor that has them (brisant::WideVectors()).
// 8-bit RGB across a row: by gathers, eight columns at a time, and by shuffles of groups of
// four taps, four columns at a time; each with the limits within which it gives the plain
// loop's integers. The shuffled form needs the taps BuildByGroup lays out, the gathering
// one those of BuildByTap.
__attribute__((target("avx2"))) void AreaRowRgb8Wide(const AreaTaps& t, const void* gathered, uint16_t* ring);
bool AreaRowRgb8WideFits(const AreaTaps& t);
__attribute__((target("avx2"))) void AreaRowRgb8Shuffled(const AreaTaps& t, const void* gathered, uint16_t* ring);
bool AreaRowRgb8ShuffledFits(const AreaTaps& t, int64_t B);
// Down the ring rows: the portable loops built for AVX2.
AreaColumnsFn WideAreaColumns(int32_t bytesPerSample);
#endif

}  // namespace brisant::scale
