// Scale filter: parameters and geometry, tiled output against a whole-picture reference, and the
// resampling methods against an independent floating-point reference.
#include "Caravel/Brisant/VeltraFilterScale.h"
#include "Caravel/Brisant/tests/FilterTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numeric>
#include <utility>
#include <tuple>

using namespace brisant_test;

namespace {

using Chain = FilterChain<CVeltraFilterScale>;

// Division rounding toward minus infinity for a positive divisor: FloorDiv(-1, 4) is -1, where -1
// / 4 in C++ is 0. The first outputs of an enlargement have negative positions, so truncation
// would pick the wrong source pixel there.
int64_t FloorDiv(int64_t a, int64_t b)
{
    return a >= 0 ? a / b : -((-a + b - 1) / b);
}

// Weights for the four taps i - 1 to i + 2 at fraction t, in units of 1/16384, from the same cubic
// as Kernel below. Three weights are truncated and w[1] takes the rest, so the four always sum to
// exactly 16384. At t = 0 that gives 0, 16384, 0, 0.
void Cubic(double t, int64_t w[4])
{
    w[0] = static_cast<int64_t>(((-0.5 * t + 1) * t - 0.5) * t * 16384);
    w[2] = static_cast<int64_t>(((-1.5 * t + 2) * t + 0.5) * t * 16384);
    w[3] = static_cast<int64_t>(((0.5 * t - 0.5) * t) * t * 16384);
    w[1] = 16384 - w[0] - w[2] - w[3];
}

// One axis of the exact integer resampling, on whole lines: out[i] from in[] (edges replicated).
std::vector<int64_t> ResampleLine(const std::vector<int64_t>& in, int32_t outSize, int32_t method, int64_t maxv)
{
    // Sizes are reduced by their greatest common divisor, so A source pixels map onto B output
    // pixels. For example, 37 to 15 stays 37 and 15, while 160 to 100 becomes 8 and 5.
    const int64_t s = static_cast<int64_t>(in.size()), d = outSize;
    const int64_t g = std::gcd(s, d), A = s / g, B = d / g;
    auto at = [&](int64_t i) { return in[static_cast<size_t>(std::clamp<int64_t>(i, 0, s - 1))]; };
    std::vector<int64_t> out(static_cast<size_t>(d));
    for (int64_t x = 0; x < d; ++x) {
        if (d <= s) {  // area
            // Positions count in Bths of a source pixel, and output x spans [x A, x A + A). first
            // is the share of the first source pixel, last that of a partial last one, count the
            // whole pixels between. For 3 to 2, x = 0 weighs pixels 0 and 1 by 2 and 1; x = 1
            // weighs pixels 1 and 2 by 1 and 2; each sum is divided by 3. At equal sizes A = B = 1
            // and each pixel is copied.
            const int64_t n0 = x * A, n1 = n0 + A;
            const int64_t first = B - n0 % B, last = n1 % B, count = (A - first - last) / B;
            int64_t acc = at(n0 / B) * first;
            for (int64_t j = 1; j <= count; ++j)
                acc += at(n0 / B + j) * B;
            if (last)
                acc += at(n0 / B + count + 1) * last;
            // The division truncates, so an area result is never above the exact mean.
            out[static_cast<size_t>(x)] = acc / A;
        } else {
            // n is 2B times the centre-aligned source position (x + 0.5) s / d - 0.5, i is its
            // floor and f its remainder in 0 to 2B - 1. For 2 to 4, x = 0 gives n = -1, i = -1 and
            // f = 3. That is three quarters of pixel 0 and one quarter of pixel -1, which is
            // clamped to pixel 0.
            const int64_t n = (2 * x + 1) * A - B;
            const int64_t i = FloorDiv(n, 2 * B), f = n - i * 2 * B;
            if (method == 1) {
                // Bilinear weights are 2B - f and f, and the division truncates the sum.
                out[static_cast<size_t>(x)] = (at(i) * (2 * B - f) + at(i + 1) * f) / (2 * B);
            } else {
                int64_t w[4];
                // Here t is the double quotient n / 2B minus i, while ResampleColumn forms it from
                // f. The two agree in exact arithmetic but come from different double operations,
                // so the reference follows each pass's own form.
                Cubic(static_cast<double>(n) / static_cast<double>(2 * B) - static_cast<double>(i), w);
                int64_t acc = 0;
                for (int k = 0; k < 4; ++k)
                    acc += w[k] * at(i - 1 + k);
                // Negative outer weights can carry the sum below zero or above the maximum, hence
                // the clamp to 0 to maxv.
                out[static_cast<size_t>(x)] = std::clamp<int64_t>(acc / 16384, 0, maxv);
            }
        }
    }
    return out;
}

// The vertical pass takes its cubic weights from the remainder: t = f / 2D.
std::vector<int64_t> ResampleColumn(const std::vector<int64_t>& in, int32_t outSize, int32_t method, int64_t maxv)
{
    const int64_t s = static_cast<int64_t>(in.size()), d = outSize;
    // Reductions and bilinear enlargements use the row code unchanged; only cubic enlargement
    // forms its weight differently.
    if (d <= s || method == 1)
        return ResampleLine(in, outSize, method, maxv);
    const int64_t g = std::gcd(s, d), C = s / g, D = d / g;
    auto at = [&](int64_t i) { return in[static_cast<size_t>(std::clamp<int64_t>(i, 0, s - 1))]; };
    std::vector<int64_t> out(static_cast<size_t>(d));
    for (int64_t y = 0; y < d; ++y) {
        const int64_t m = (2 * y + 1) * C - D;
        const int64_t r = FloorDiv(m, 2 * D), f = m - r * 2 * D;
        int64_t w[4];
        Cubic(static_cast<double>(f) / static_cast<double>(2 * D), w);
        int64_t acc = 0;
        for (int k = 0; k < 4; ++k)
            acc += w[k] * at(r - 1 + k);
        out[static_cast<size_t>(y)] = std::clamp<int64_t>(acc / 16384, 0, maxv);
    }
    return out;
}

// Whole-picture reference: nearest by index, or rows first then columns.
Picture Reference(const Picture& src, int32_t dw, int32_t dh, int32_t method)
{
    // Method 0 picks one source pixel per output pixel. Methods 1 and 2 resample every row to the
    // output width, then every column of that intermediate to the output height, each pass
    // truncating in integers.
    Picture out = MakePicture(dw, dh, src.colorSpace);
    const int32_t n = src.Components();
    const int64_t maxv = src.Wide() ? 65535 : 255;
    if (method == 0) {
        for (int32_t y = 0; y < dh; ++y)
            for (int32_t x = 0; x < dw; ++x) {
                // s < (x + 0.5) sw / dw <= s + 1
                const int32_t sx = static_cast<int32_t>(std::ceil((x + 0.5) * src.width / dw - 1e-12)) - 1;
                // The ceiling minus 1, with a tiny epsilon, puts an exact boundary on the lower
                // pixel. For width 2 to 1 the centre maps to 1.0 and pixel 0 is taken; for 3 to 2
                // the centres map to 0.75 and 2.25, giving pixels 0 and 2.
                const int32_t sy = static_cast<int32_t>(std::ceil((y + 0.5) * src.height / dh - 1e-12)) - 1;
                for (int32_t c = 0; c < n; ++c)
                    out.Set(x, y, c, src.At(std::max(sx, 0), std::max(sy, 0), c));
            }
        return out;
    }
    // Each component is resampled separately. The rows keep their truncated int64 results, which
    // the column pass then reads.
    for (int32_t c = 0; c < n; ++c) {
        std::vector<std::vector<int64_t>> rows(static_cast<size_t>(src.height));
        for (int32_t y = 0; y < src.height; ++y) {
            std::vector<int64_t> line(static_cast<size_t>(src.width));
            for (int32_t x = 0; x < src.width; ++x)
                line[static_cast<size_t>(x)] = src.At(x, y, c);
            rows[static_cast<size_t>(y)] = ResampleLine(line, dw, method, maxv);
        }
        for (int32_t x = 0; x < dw; ++x) {
            std::vector<int64_t> column(static_cast<size_t>(src.height));
            for (int32_t y = 0; y < src.height; ++y)
                column[static_cast<size_t>(y)] = rows[static_cast<size_t>(y)][static_cast<size_t>(x)];
            const std::vector<int64_t> v = ResampleColumn(column, dh, method, maxv);
            for (int32_t y = 0; y < dh; ++y)
                out.Set(x, y, c, static_cast<uint32_t>(v[static_cast<size_t>(y)]));
        }
    }
    return out;
}

// Independent reference in doubles: box average, or centre-aligned bilinear / cubic convolution
// with replicated edges.
double Kernel(double x, int32_t method)
{
    // Method 1 uses the tent 1 - |x|, one pixel each side. Otherwise it uses the piecewise cubic
    // with a = -0.5, two pixels each side, which is 1 at 0 and 0 at every other integer.
    x = std::fabs(x);
    if (method == 1)
        return x < 1 ? 1 - x : 0;
    if (x < 1)
        return (1.5 * x - 2.5) * x * x + 1;
    if (x < 2)
        return ((-0.5 * x + 2.5) * x - 4) * x + 2;
    return 0;
}

double Exact(const Picture& src, int32_t dw, int32_t dh, int32_t method, int32_t x, int32_t y, int32_t c)
{
    // fx and fy are source pixels per output pixel on each axis.
    const double fx = static_cast<double>(src.width) / dw, fy = static_cast<double>(src.height) / dh;
    auto px = [&](int32_t i, int32_t j) {
        return static_cast<double>(src.At(std::clamp(i, 0, src.width - 1), std::clamp(j, 0, src.height - 1), c));
    };
    // Only the width decides the branch, so the cases that use this either reduce both axes or
    // enlarge both.
    if (dw <= src.width) {  // area on both axes
        // Each source pixel is weighed by its overlap with the output pixel's span on each axis.
        // The sum is divided by the span's area fx fy, a true mean with no rounding.
        const double x0 = x * fx, x1 = (x + 1) * fx, y0 = y * fy, y1 = (y + 1) * fy;
        double acc = 0;
        for (int32_t j = static_cast<int32_t>(y0); j < y1; ++j)
            for (int32_t i = static_cast<int32_t>(x0); i < x1; ++i) {
                const double wx = std::min<double>(x1, i + 1) - std::max<double>(x0, i);
                const double wy = std::min<double>(y1, j + 1) - std::max<double>(y0, j);
                acc += wx * wy * px(i, j);
            }
        return acc / (fx * fy);
    }
    // This is the centre-aligned source position. The loops run two pixels either side of it,
    // enough for the cubic's support, and taps beyond the support add zero.
    const double sx = (x + 0.5) * fx - 0.5, sy = (y + 0.5) * fy - 0.5;
    double acc = 0;
    for (int32_t j = static_cast<int32_t>(std::floor(sy)) - 2; j <= sy + 2; ++j)
        for (int32_t i = static_cast<int32_t>(std::floor(sx)) - 2; i <= sx + 2; ++i)
            acc += Kernel(sx - i, method) * Kernel(sy - j, method) * px(i, j);
    return acc;
}

using Spy = NotificationSpy;

}  // namespace

TEST(ScaleGeometry, SizesMappingsAndPassThrough)
{
    auto m = MakeManager(8);
    Picture p = NoisePicture(1001, 3, 2, 1);
    ImagePtr img = MakeImage(m.get(), p);
    CVeltraFilterScale f(m.get(), 0);
    ASSERT_FALSE(VeltraErrorPtr(VeltraConnect(img.get(), &f)));
    // A scale filter with no size set passes its source through unchanged.
    EXPECT_TRUE(f.IsPassThrough());
    int32_t w = 0, h = 0;
    EXPECT_FALSE(VeltraErrorPtr(f.GetSize(&w, &h)));
    EXPECT_EQ(w, 1001);
    ASSERT_FALSE(VeltraErrorPtr(f.SetScale(0.5, false)));
    EXPECT_FALSE(VeltraErrorPtr(f.GetSize(&w, &h)));
    EXPECT_EQ(w, 501);  // 500.5 + 0.5, truncated
    // The height is 3 x 0.5 + 0.5 = 2 after truncation.
    EXPECT_EQ(h, 2);
    ASSERT_FALSE(VeltraErrorPtr(f.SetScale(1.00000000005, false)));
    // A factor this close to 1 still counts as pass-through; 1.0000001 does not.
    EXPECT_TRUE(f.IsPassThrough());
    ASSERT_FALSE(VeltraErrorPtr(f.SetScale(1.0000001, false)));
    EXPECT_FALSE(f.IsPassThrough());
    // Setting the source's own size restores pass-through, and the output bytes are the source's.
    ASSERT_FALSE(VeltraErrorPtr(f.SetSize(1001, 3, false)));
    EXPECT_TRUE(f.IsPassThrough());
    EXPECT_EQ(ReadAll(&f).bytes, p.bytes);

    VeltraRect r{1, 1, 2, 2};
    // Bounds map outward between 3 and 2. Left 1 at 2/3 floors to 0 and right 2 at 2/3 rounds up
    // to 2; right 1 at 3/2 rounds up to 2 in DefilterRect.
    CVeltraFilterScale::FilterRect(&r, 3, 3, 2, 2);
    EXPECT_EQ(r.left, 0);
    EXPECT_EQ(r.right, 2);
    EXPECT_EQ(r.bottom, 2);
    VeltraRect q{0, 0, 1, 1};
    CVeltraFilterScale::DefilterRect(&q, 3, 3, 2, 2);
    EXPECT_EQ(q.right, 2);
    EXPECT_EQ(q.bottom, 2);
    VeltraRect neg{-3, -1, 1, 1};
    CVeltraFilterScale::FilterRect(&neg, 2, 2, 3, 3);
    // -3 at a ratio of 3 to 2 is -4.5. The floor gives -5, where truncation would give -4.
    EXPECT_EQ(neg.left, -5);  // exact floor for negative values
    int32_t x = 7, y = 5;
    CVeltraFilterScale::DefilterPoint(&x, &y, 10, 10, 0, 0);  // an empty output never divides by zero
    EXPECT_EQ(x, 0);

    // sizes the cache could never hold are refused, and the last good size stays
    for (auto [sw, sh] : {std::pair{INT32_MAX, 3}, {2000000000, 2000000000}, {-1, 5}}) {
        // A size too large in either dimension, or a negative width, fails with
        // kVeltraBadArgument.
        VeltraErrorPtr e(f.SetSize(sw, sh, true));
        ASSERT_TRUE(e) << sw << " x " << sh;
        EXPECT_EQ(e->Root()->GetCode(), kVeltraBadArgument);
    }
    for (double s : {std::nan(""), HUGE_VAL, -0.5, 1e10})
        EXPECT_TRUE(VeltraErrorPtr(f.SetScale(s, true))) << s;
    EXPECT_FALSE(VeltraErrorPtr(f.GetSize(&w, &h)));
    EXPECT_EQ(w, 1001);
    // a factor the source turns into such a size: an error, never a wrapped size
    ASSERT_FALSE(VeltraErrorPtr(f.SetScale(1e7, false)));
    // 1001 x 1e7 is about 1e10, past INT32_MAX, so the size query itself reports
    // kVeltraBadArgument.
    VeltraErrorPtr big(f.GetSize(&w, &h));
    ASSERT_TRUE(big);
    EXPECT_EQ(big->Root()->GetCode(), kVeltraBadArgument);
    x = INT32_MAX;
    y = INT32_MIN;
    // Points at the int32 limits stay there after a factor of 4 instead of wrapping.
    CVeltraFilterScale::FilterPoint(&x, &y, 4.0);
    EXPECT_EQ(x, INT32_MAX);
    EXPECT_EQ(y, INT32_MIN);
}

TEST(ScaleGeometry, SetSizeNotifiesOnceAndSourceSizeChangesArriveAsPixelChanges)
{
    auto m = MakeManager(8);
    ImagePtr img = MakeImage(m.get(), NoisePicture(40, 30, 2, 2));
    CVeltraFilterScale f(m.get(), 0);
    Spy spy;
    ASSERT_FALSE(VeltraErrorPtr(VeltraConnect(img.get(), &f)));
    ASSERT_FALSE(VeltraErrorPtr(VeltraConnect(&f, &spy)));
    ASSERT_FALSE(VeltraErrorPtr(f.SetSize(20, 15, true)));
    ASSERT_FALSE(VeltraErrorPtr(f.SetSize(20, 15, true)));
    // The second call with the same size sends nothing, leaving one notification: code 1, width 40
    // to 20.
    ASSERT_EQ(spy.codes, (std::vector<int32_t>{1}));
    EXPECT_EQ(spy.size.oldWidth, 40);
    EXPECT_EQ(spy.size.newWidth, 20);
    IVeltraDataDestination::ChangeSize change{40, 30, 80, 60};
    ASSERT_FALSE(VeltraErrorPtr(img->SetSize(80, 60)));
    // A source size change, code 1 with a ChangeSize, reaches the spy as code 0. Its rectangle
    // covers the whole 20 x 15 output, which keeps the size set explicitly.
    ASSERT_FALSE(VeltraErrorPtr(f.VeltraNotify(img.get(), 1, &change)));
    ASSERT_EQ(spy.codes.back(), 0);
    EXPECT_EQ(spy.rect.right, 20);
    EXPECT_EQ(spy.rect.bottom, 15);
    EXPECT_EQ(spy.codes.size(), 2u);
}

class ScaleTiles : public testing::TestWithParam<std::tuple<int32_t, int32_t>> {};

TEST_P(ScaleTiles, TiledOutputEqualsTheWholePictureReference)
{
    const auto [method, code] = GetParam();
    struct Size {
        int32_t sw, sh, dw, dh;
    } sizes[] = {{37, 23, 15, 10}, {37, 23, 80, 51}, {37, 23, 37, 50}, {37, 23, 20, 23}, {9, 7, 4, 3},
                 // reductions of 3:1 and 9:1 (more pixels to a column than the fixed tap counts)
                 {37, 23, 12, 8}, {37, 23, 4, 3},
                 // rows long enough for the wide form's groups of eight columns, at the
                 // photographs' ratios (8:5, 16:5) and an uneven one
                 {160, 6, 100, 4}, {160, 6, 50, 3}, {157, 5, 61, 2},
                 // a ratio whose shares of a pixel are too large for byte weights
                 {199, 5, 131, 3}};
    for (const Size& s : sizes) {
        const Picture src = NoisePicture(s.sw, s.sh, code, 17);
        const Picture expect = Reference(src, s.dw, s.dh, method);
        for (int32_t tile : {1, 7, 64})
            for (bool wide : {false, true}) {
                // One-pixel tiles run only on the 9 x 7 source.
                if (tile == 1 && s.sw > 9)
                    continue;
                // Each case runs under both settings of ScopedVectorForm, and both must give the
                // reference bytes.
                ScopedVectorForm vectors(wide);
                Chain c(tile, src, method);
                ASSERT_FALSE(VeltraErrorPtr(c.filter->SetSize(s.dw, s.dh, true)));
                const Picture out = ReadAll(c.filter.get());
                EXPECT_EQ(out.bytes, expect.bytes) << "method " << method << " code " << code << " " << s.sw << "x"
                                                   << s.sh << " -> " << s.dw << "x" << s.dh << " tile " << tile
                                                   << " wide " << wide;
            }
    }
}

// Three methods by four codes give twelve instantiations, each over all sizes and tiles.
INSTANTIATE_TEST_SUITE_P(MethodsAndCodes, ScaleTiles,
                         testing::Combine(testing::Values(0, 1, 2), testing::Values(2, 3, 32, 33)));

// The second filter makes its tiles while the first makes the tiles it reads, on the
// same thread: each keeps its own resampling scratch, so each step gives what it gives
// alone. Reductions and enlargements, both vector forms.
TEST(ScaleTiles, TwoScaleFiltersInARowGiveTheTwoStepsOneAfterTheOther)
{
    struct Case {
        int32_t method, code, sw, sh, mw, mh, dw, dh;
    } cases[] = {{1, 32, 160, 40, 50, 13, 120, 31}, {2, 3, 37, 23, 80, 51, 15, 10}, {1, 2, 61, 17, 20, 6, 7, 2}};
    for (const Case& k : cases)
        for (bool wide : {false, true}) {
            ScopedVectorForm vectors(wide);
            const Picture src = NoisePicture(k.sw, k.sh, k.code, 5);
            // The expected bytes come from the reference applied twice, through the middle size.
            const Picture expect = Reference(Reference(src, k.mw, k.mh, k.method), k.dw, k.dh, k.method);
            Chain c(7, src, k.method);
            CVeltraFilterScale second(c.manager.get(), k.method);
            // The second filter reads its source from the first, on the same manager. Seven-pixel
            // tiles keep both tile grids out of step with the picture sizes.
            ASSERT_FALSE(VeltraErrorPtr(VeltraConnect(c.filter.get(), &second)));
            ASSERT_FALSE(VeltraErrorPtr(c.filter->SetSize(k.mw, k.mh, true)));
            ASSERT_FALSE(VeltraErrorPtr(second.SetSize(k.dw, k.dh, true)));
            const Picture out = ReadAll(&second);
            EXPECT_EQ(out.bytes, expect.bytes) << "method " << k.method << " " << k.sw << "x" << k.sh << " -> " << k.mw
                                               << "x" << k.mh << " -> " << k.dw << "x" << k.dh << " wide " << wide;
        }
}

TEST(ScaleResampling, StaysWithinTheToleranceOfAnIndependentReference)
{
    struct Case {
        int32_t method, sw, sh, dw, dh, code;
        double below, above;  // ours - exact within [-below, above]
    } cases[] = {
        {1, 60, 45, 16, 12, 32, 2.0, 0.0},    // area: two truncations
        {1, 60, 45, 16, 12, 33, 2.0, 0.0},
        {1, 20, 15, 53, 41, 32, 2.0, 0.0},    // bilinear
        {2, 20, 15, 53, 41, 32, 3.0, 3.0},    // cubic convolution
        {2, 20, 15, 53, 41, 33, 3.0, 3.0},
    };
    for (const Case& k : cases) {
        // smooth content, so that the tolerance measures arithmetic, not aliasing
        Picture src = MakePicture(k.sw, k.sh, k.code);
        const double maxv = src.Wide() ? 65535 : 255;
        // Values stay within 0.05 to 0.95 of maxv, so no clamp acts and overshoot cannot hide in
        // one.
        for (int32_t y = 0; y < k.sh; ++y)
            for (int32_t x = 0; x < k.sw; ++x)
                for (int32_t c = 0; c < src.Components(); ++c)
                    src.Set(x, y, c, static_cast<uint32_t>(maxv * (0.5 + 0.45 * std::sin(0.3 * x + 0.2 * y + c))));
        Chain ch(16, src, k.method);
        ASSERT_FALSE(VeltraErrorPtr(ch.filter->SetSize(k.dw, k.dh, false)));
        const Picture out = ReadAll(ch.filter.get());
        // Differences for wide data are divided by 257, so the tolerances are in 8-bit steps.
        const double unit = src.Wide() ? 257.0 : 1.0;
        for (int32_t y = 0; y < k.dh; ++y)
            for (int32_t x = 0; x < k.dw; ++x)
                for (int32_t c = 0; c < src.Components(); ++c) {
                    const double diff = (out.At(x, y, c) - Exact(src, k.dw, k.dh, k.method, x, y, c)) / unit;
                    ASSERT_GE(diff, -k.below - 1e-9) << x << "," << y << " method " << k.method;
                    ASSERT_LE(diff, k.above + 1e-9) << x << "," << y << " method " << k.method;
                }
    }
}

TEST(ScaleResampling, KnownResults)
{
    // halving 8-bit data by method 1: truncated means of pairs, then of the pair means
    Picture p = MakePicture(2, 2, 2);
    p.Set(0, 0, 0, 10);
    p.Set(1, 0, 0, 13);
    p.Set(0, 1, 0, 20);
    p.Set(1, 1, 0, 26);
    Chain c(8, p, 1);
    ASSERT_FALSE(VeltraErrorPtr(c.filter->SetSize(1, 1, false)));
    // The rows give 23 / 2 = 11 and 46 / 2 = 23, then the column gives 34 / 2 = 17.
    EXPECT_EQ(ReadAll(c.filter.get()).At(0, 0, 0), (11u + 23u) / 2);
    // flat white stays white when enlarged by cubic convolution
    for (int32_t code : {2, 33}) {
        Picture white = MakePicture(7, 5, code);
        // The reference's cubic weights sum to exactly 16384, so flat input stays flat. The filter
        // must agree, with no byte falling below 0xFF.
        for (auto& b : white.bytes)
            b = 0xFF;
        Chain w(8, white, 2);
        ASSERT_FALSE(VeltraErrorPtr(w.filter->SetSize(19, 13, false)));
        const Picture out = ReadAll(w.filter.get());
        for (uint8_t b : out.bytes)
            ASSERT_EQ(b, 0xFF);
    }
    // an unknown source code is refused by every method
    for (int32_t method : {0, 1, 2}) {
        Chain bad(8, NoisePicture(5, 5, 64, 1), method);
        // Code 64 passes SetSize; the refusal comes only at the first LockTile.
        ASSERT_FALSE(VeltraErrorPtr(bad.filter->SetSize(3, 3, false)));
        void* bits = nullptr;
        VeltraErrorPtr e(bad.filter->LockTile(&bits, 0, 0, nullptr));
        ASSERT_TRUE(e);
        EXPECT_STREQ(e->Root()->GetText(), "Bad source data color space");
    }
}

TEST(ScaleGeometry, APixelChangeReachesEveryOutputPixelThatReadsIt)
{
    Picture src = NoisePicture(10, 10, 2, 3);
    Chain c(4, src, 2);
    Spy spy;
    ASSERT_FALSE(VeltraErrorPtr(VeltraConnect(c.filter.get(), &spy)));
    ASSERT_FALSE(VeltraErrorPtr(c.filter->SetSize(20, 20, false)));
    ASSERT_EQ(ReadAll(c.filter.get()).bytes, Reference(src, 20, 20, 2).bytes);
    // For an integer v, 255 - v always differs from v, so the pixel does change.
    src.Set(5, 5, 0, 255 - src.At(5, 5, 0));
    ASSERT_FALSE(VeltraErrorPtr(c.image->SetData(src.bytes.data(), src.RowBytes(), VeltraRect{0, 0, 10, 10})));
    VeltraRect changed{5, 5, 6, 6};
    // Only the single pixel (5, 5) is reported as changed.
    ASSERT_FALSE(VeltraErrorPtr(VeltraSendDataNotification(c.image.get(), 0, &changed)));
    // cubic convolution reads two source pixels on each side of an output pixel's centre
    ASSERT_EQ(spy.codes.back(), 0);
    // By the reference's taps, outputs 7 to 14 read source column 5 at 10 to 20. The reported
    // span, columns 6 to 15, contains them.
    EXPECT_EQ(spy.rect.left, 6);
    EXPECT_EQ(spy.rect.right, 16);
    EXPECT_EQ(ReadAll(c.filter.get()).bytes, Reference(src, 20, 20, 2).bytes);
}
