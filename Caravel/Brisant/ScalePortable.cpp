// The scale filter's portable loops: the general kernels and the area reductions in
// 32-bit sums, in the base instruction set.
#include "Caravel/Brisant/ScaleKernels.h"

namespace brisant::scale {

// Cubic convolution weights (a = -0.5) in units of 1/16384; the middle weight takes the rest so
// that the four always sum to one and flat areas keep their value.
void CubicWeights(double t, int32_t w[4])
{
    // The casts truncate toward zero. Only w[1] is the remainder. At t = 0, every term carries a
    // factor of t, so w = 0, 16384, 0, 0 and the source pixel is copied. At t = 0.5, w = -1024,
    // 9216, 9216, -1024.
    w[0] = static_cast<int32_t>(((-0.5 * t + 1) * t - 0.5) * t * 16384);
    w[2] = static_cast<int32_t>(((-1.5 * t + 2) * t + 0.5) * t * 16384);
    w[3] = static_cast<int32_t>(((0.5 * t - 0.5) * t) * t * 16384);
    w[1] = 16384 - w[0] - w[2] - w[3];
}

namespace {

// The largest value a sample of type T can hold, used as the clamp's upper bound.
template <class T>
constexpr int64_t kMaxSample = sizeof(T) == 1 ? 255 : 65535;

template <class T>
T ClampSample(int64_t v)
{
    // Cubic sums can fall below zero or overshoot the maximum because of their negative weights,
    // so they are clamped into range.
    return static_cast<T>(v < 0 ? 0 : (v > kMaxSample<T> ? kMaxSample<T> : v));
}

// The inner loops, per sample type and component count.
template <class T, int N>
struct Kernels {
    using Weight = ColumnWeight;

    // One source row (gathered from column lo on) into one ring row.
    static void Horizontal(Kernel k, const Weight* w, int32_t width, const T* src, int32_t lo, int64_t B,
                           const ExactDivider& divA, const ExactDivider& div2B, uint16_t* ring)
    {
        // Area weights are a first partial share, count whole pixels of weight B each, and a last
        // partial share. The whole pixels are added first and multiplied by B once. For example,
        // samples 10, 20 and 30 with first = 1, count = 1, B = 3, last = 2 give 10 + 60 + 60 =
        // 130, which is 21 with A = 6.
        switch (k) {
        case Kernel::kArea:
            for (int32_t x = 0; x < width; ++x, ring += N) {
                const T* p = src + static_cast<ptrdiff_t>(w[x].index - lo) * N;
                const uint64_t first = static_cast<uint64_t>(w[x].weights[0]);
                const uint64_t last = static_cast<uint64_t>(w[x].weights[1]);
                const int32_t count = w[x].weights[2];
                for (int c = 0; c < N; ++c) {
                    uint64_t whole = 0;
                    for (int32_t j = 1; j <= count; ++j)
                        whole += p[j * N + c];
                    uint64_t acc = p[c] * first + whole * static_cast<uint64_t>(B);
                    // A zero last share skips the read of the pixel after the whole ones.
                    if (last)
                        acc += p[(count + 1) * N + c] * last;
                    ring[c] = static_cast<uint16_t>(divA(acc));
                }
            }
            break;
        // Bilinear sums two taps, and the sum is divided by 2B through div2B.
        case Kernel::kLinear:
            for (int32_t x = 0; x < width; ++x, ring += N) {
                const T* p = src + static_cast<ptrdiff_t>(w[x].index - lo) * N;
                const uint64_t w0 = static_cast<uint64_t>(w[x].weights[0]);
                const uint64_t w1 = static_cast<uint64_t>(w[x].weights[1]);
                for (int c = 0; c < N; ++c)
                    ring[c] = static_cast<uint16_t>(div2B(p[c] * w0 + p[N + c] * w1));
            }
            break;
        // The sum is signed because of the negative weights. acc / 16384 truncates toward zero
        // before the clamp.
        case Kernel::kCubic:
            for (int32_t x = 0; x < width; ++x, ring += N) {
                const T* p = src + static_cast<ptrdiff_t>(w[x].index - lo) * N;
                for (int c = 0; c < N; ++c) {
                    int64_t acc = 0;
                    for (int j = 0; j < 4; ++j)
                        acc += static_cast<int64_t>(w[x].weights[j]) * p[j * N + c];
                    ring[c] = ClampSample<T>(acc / 16384);
                }
            }
            break;
        }
    }

    // One output row from the ring rows and the row weights.
    static void Vertical(Kernel k, uint16_t* const* rows, const int32_t* weights, int32_t width, int64_t D,
                         const ExactDivider& divC, const ExactDivider& div2D, T* out)
    {
        // All components of a row form one flat run of samples, so one loop covers them. The area
        // and linear cases start at rows[1]; only the cubic case reads rows[0] to rows[3].
        const int32_t samples = width * N;
        switch (k) {
        case Kernel::kArea: {
            const uint64_t first = static_cast<uint64_t>(weights[0]);
            const uint64_t last = static_cast<uint64_t>(weights[1]);
            const int32_t count = weights[2];
            for (int32_t i = 0; i < samples; ++i) {
                uint64_t whole = 0;
                for (int32_t j = 0; j < count; ++j)
                    whole += rows[2 + j][i];
                uint64_t acc = rows[1][i] * first + whole * static_cast<uint64_t>(D);
                if (last)
                    acc += rows[2 + count][i] * last;
                // The area and linear results are cast to T without a clamp; the cubic result
                // alone goes through ClampSample.
                out[i] = static_cast<T>(divC(acc));
            }
            break;
        }
        case Kernel::kLinear: {
            const uint64_t w0 = static_cast<uint64_t>(weights[0]);
            const uint64_t w1 = static_cast<uint64_t>(weights[1]);
            for (int32_t i = 0; i < samples; ++i)
                out[i] = static_cast<T>(div2D(rows[1][i] * w0 + rows[2][i] * w1));
            break;
        }
        case Kernel::kCubic:
            for (int32_t i = 0; i < samples; ++i) {
                int64_t acc = 0;
                for (int j = 0; j < 4; ++j)
                    acc += static_cast<int64_t>(weights[j]) * rows[j][i];
                out[i] = ClampSample<T>(acc / 16384);
            }
            break;
        }
    }
};

// Adapts the typed kernel to the HorizontalFn signature by casting the untyped source to T.
template <class T, int N>
void HorizontalOf(Kernel k, const ColumnWeight* w, int32_t width, const void* src, int32_t lo,
                  int64_t B, const ExactDivider& a, const ExactDivider& b, uint16_t* ring)
{
    Kernels<T, N>::Horizontal(k, w, width, static_cast<const T*>(src), lo, B, a, b, ring);
}

template <class T, int N>
void VerticalOf(Kernel k, uint16_t* const* rows, const int32_t* weights, int32_t width, int64_t D,
                const ExactDivider& c, const ExactDivider& d, void* out)
{
    Kernels<T, N>::Vertical(k, rows, weights, width, D, c, d, static_cast<T*>(out));
}

// Any component count other than 1, 2 or 3 uses the 4-component kernels.
template <class T>
void PickKernelsOf(int32_t components, HorizontalFn* h, VerticalFn* v)
{
    switch (components) {
    case 1: *h = HorizontalOf<T, 1>; *v = VerticalOf<T, 1>; break;
    case 2: *h = HorizontalOf<T, 2>; *v = VerticalOf<T, 2>; break;
    case 3: *h = HorizontalOf<T, 3>; *v = VerticalOf<T, 3>; break;
    default: *h = HorizontalOf<T, 4>; *v = VerticalOf<T, 4>; break;
    }
}

template <class T>
void AreaColumnsOf(uint16_t* const* rows, const int32_t* weights, int32_t samples, uint32_t D, const Divider32& divide,
                   uint32_t* acc, void* target)
{
    AreaColumnsLoops<T>(rows, weights, samples, D, divide, acc, target);
}

template <class T, int N, int K>
void AreaRowOf(const AreaTaps& t, const void* gathered, uint16_t* ring)
{
    AreaColumnsFrom<T, N, K>(t, gathered, ring, 0);
}

// The taps value must equal t.taps, because a fixed K also sets the stride through the weight
// table. Tap counts from 2 to 7 get a compile-time K; any other count reads t.taps at run time.
template <class T, int N>
AreaRowFn PickAreaRowTaps(int32_t taps)
{
    switch (taps) {
    case 2: return AreaRowOf<T, N, 2>;
    case 3: return AreaRowOf<T, N, 3>;
    case 4: return AreaRowOf<T, N, 4>;
    case 5: return AreaRowOf<T, N, 5>;
    case 6: return AreaRowOf<T, N, 6>;
    case 7: return AreaRowOf<T, N, 7>;
    default: return AreaRowOf<T, N, 0>;
    }
}

template <class T>
AreaRowFn PickAreaRow(int32_t components, int32_t taps)
{
    switch (components) {
    case 1: return PickAreaRowTaps<T, 1>(taps);
    case 2: return PickAreaRowTaps<T, 2>(taps);
    case 3: return PickAreaRowTaps<T, 3>(taps);
    default: return PickAreaRowTaps<T, 4>(taps);
    }
}

}  // namespace

// Any bytesPerSample other than 1 selects the 16-bit kernels.
void PickKernels(int32_t bytesPerSample, int32_t components, HorizontalFn* h, VerticalFn* v)
{
    if (bytesPerSample == 1)
        PickKernelsOf<uint8_t>(components, h, v);
    else
        PickKernelsOf<uint16_t>(components, h, v);
}

AreaRowFn PortableAreaRow(int32_t bytesPerSample, int32_t components, int32_t taps)
{
    return bytesPerSample == 1 ? PickAreaRow<uint8_t>(components, taps) : PickAreaRow<uint16_t>(components, taps);
}

AreaColumnsFn PortableAreaColumns(int32_t bytesPerSample)
{
    return bytesPerSample == 1 ? AreaColumnsOf<uint8_t> : AreaColumnsOf<uint16_t>;
}

}  // namespace brisant::scale
