#include "Caravel/Tintara/ShadowRefinement.h"

#include "Caravel/Tintara/ColorTransform.h"
#include "Caravel/Tintara/UserLutRecord.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace tintara {

namespace {

// A tone curve read forwards, in doubles: the gamma exactly, a table between its
// entries (as the curve tables read it).
double Forward(const ProfileCurve& curve, double x)
{
    x = std::clamp(x, 0.0, 1.0);
    switch (curve.kind) {
    case ProfileCurve::kGamma:
        return std::pow(x, curve.gamma);
    case ProfileCurve::kTable:
        if (curve.table.size() >= 2) {
            const double at = x * double(curve.table.size() - 1);
            const auto k = std::min<std::size_t>(std::size_t(at), curve.table.size() - 2);
            const double a = curve.table[k], b = curve.table[k + 1];
            return (a + (at - double(k)) * (b - a)) / 65535.0;
        }
        return x;
    default:
        return x;
    }
}

bool Rising(const ProfileCurve& curve)
{
    return curve.kind != ProfileCurve::kTable || curve.table.size() < 2 ||
           curve.table[0] < curve.table[curve.table.size() - 1];
}

bool HasUserCurve(const UserLutRecord* curves, long count)
{
    for (long c = 0; c < count; ++c)
        if (curves[c].curve.size() >= 2 && curves[c].outBits >= 1 && curves[c].outBits <= 16)
            return true;
    return false;
}

// The output code of a value, by the boundaries: a value on a flat start of the
// curve (a boundary equal to it) keeps the lowest code, as the output tables do.
std::uint8_t CodeOf(const double (&boundary)[255], double v)
{
    int k = 0;
    if (v > 0) // also false for NaN
        while (k < 255 && boundary[k] < v)
            ++k;
    return std::uint8_t(k);
}

// The lowest value (65535 to one) above which two values two apart never lie
// more than one code apart: below it the node codes' precision is not enough.
// 0 where the curve is never that steep. The jump off a flat start (a run of
// codes that all stand for its lowest value) is not steepness: the codes of
// the run are one colour, and the tables give its first code as it is.
double SteepUpTo(const double (&boundary)[255])
{
    const double flatStart = boundary[0] == boundary[1] ? boundary[0] : -1;
    double steep = 0;
    for (int j = 0; j <= 4096; ++j)
        if (j / 65535.0 > flatStart &&
            CodeOf(boundary, (j + 2) / 65535.0) - CodeOf(boundary, j / 65535.0) > 1)
            steep = (j + 2) / 65535.0;
    return steep;
}

// An input curve at an 8-bit sample. A table is read as 16-bit curves are read:
// at the sample widened to 16 bits, between two entries, to a whole 16-bit value.
// Half a 16-bit step is far below what any output code can show, except in the
// deep shadows of a steep output curve, where it is a few codes: there the
// sample takes the value that 16-bit readers of the profile (LittleCMS among
// them) give it, not one between.
double InputCoordinate(const ProfileCurve& curve, int sample)
{
    if (curve.kind != ProfileCurve::kTable || curve.table.size() < 2)
        return Forward(curve, sample / 255.0);
    const std::uint32_t v = std::uint32_t(sample) * 257;
    const auto last = std::uint32_t(curve.table.size() - 1);
    if (v == 65535)
        return curve.table[last] / 65535.0;
    // position in 16.16: v (n - 1) / 65535, rounded up the way a fixed-point domain is
    const std::uint32_t a = last * v;
    const std::uint32_t at = a + (a + 0x7FFF) / 0xFFFF;
    const std::uint32_t k = at >> 16, rest = at & 0xFFFF;
    const std::int64_t y0 = curve.table[k], y1 = curve.table[k + 1];
    const std::int64_t y = y0 + (((y1 - y0) * std::int64_t(rest) + 0x8000) >> 16);
    return double(std::clamp<std::int64_t>(y, 0, 65535)) / 65535.0;
}

constexpr double kMarginCodes = 4;

// The largest difference between the codes of two neighbouring nodes, per output
// channel (the rows) and input axis: how far a code can move within a cell.
void SteepestNodeSteps(const CMultiLutWorkBase& lut, int (&steepest)[4][4])
{
    for (auto& row : steepest)
        for (int& step : row)
            step = 0;
    const auto nodeSize = std::size_t(lut.NodeSize());
    std::size_t nodes = 1, stride[4] = {};
    for (long k = lut.I - 1; k >= 0; --k) {
        stride[k] = nodes; // in nodes; the last axis runs fastest
        nodes *= std::size_t(lut.G);
    }
    long index[4] = {};
    for (std::size_t n = 0; n < nodes; ++n) {
        const std::uint16_t* node = lut.table.data() + n * nodeSize;
        for (long k = 0; k < lut.I; ++k) {
            if (index[k] == lut.G - 1)
                continue;
            const std::uint16_t* next = node + stride[k] * nodeSize;
            for (long c = 0; c < lut.O && c < 4; ++c)
                steepest[c][k] = std::max(steepest[c][k], std::abs(int(next[c]) - int(node[c])));
        }
        for (long k = lut.I - 1; k >= 0; --k) {
            if (++index[k] < lut.G)
                break;
            index[k] = 0;
        }
    }
}

// The node codes under which output channel c's value is surely below 0 (see
// ShadowRefinement::settledBelow), or 0. An interpolated code lies near the value
// the refinement works out in the same cell: half a code from coding the nodes,
// under one from each truncating step (one an input), and the steepest step
// between two neighbouring nodes times how far the 16-bit input tables and the
// 15-bit fractions may place a sample from its coordinate (two 16-bit steps and
// one fraction step are allowed for), with a code to spare. A cell with a node
// held at the bottom of the coding needs no bound: the coding holds every value
// within the cell spread of 0, so all of such a cell lies below 0.
std::uint16_t SettledBelow(const ColorTransform& t, long c, const int (&steepest)[4])
{
    const CMultiLutWorkBase& lut = *t.lut;
    const NodeCoding& coding = lut.coding[c];
    if (coding.zero <= 0 || lut.G < 2)
        return 0;
    const double shift = 2.0 * double(lut.G - 1) / 65535.0 + 1.0 / 32768.0; // in cells
    double bound = 0.5 + double(lut.I) + 1;
    for (long k = 0; k < lut.I; ++k)
        bound += double(steepest[k]) * shift;
    const double below = std::floor(double(coding.zero) - bound);
    if (below <= 0)
        return 0;
    // the output table must give those codes code 0 as well
    const std::uint16_t* table = t.outputTables.data() + std::size_t(c) * 65536;
    std::uint16_t settled = 0;
    while (settled < below && table[settled] == 0)
        ++settled;
    return settled;
}

} // namespace

std::uint8_t ShadowRefinement::Refine(const std::uint8_t* samples, long c) const
{
    const long g = grid;
    const float* n = nodes.data();
    double v;
    if (inputs == 1) {
        const double x = coordinate[0][samples[0]] * double(g - 1);
        const long i = std::min(long(x), g - 2);
        const double f = x - double(i);
        const double a = n[std::size_t(i * outputs + c)], b = n[std::size_t((i + 1) * outputs + c)];
        v = a + f * (b - a);
    } else {
        long index[3];
        double f[3];
        for (int k = 0; k < 3; ++k) {
            const double x = coordinate[k][samples[k]] * double(g - 1);
            index[k] = std::min(long(x), g - 2);
            f[k] = x - double(index[k]);
        }
        const std::size_t s2 = std::size_t(outputs), s1 = s2 * std::size_t(g), s0 = s1 * std::size_t(g);
        const float* p = n + std::size_t(index[0]) * s0 + std::size_t(index[1]) * s1 + std::size_t(index[2]) * s2 +
                         std::size_t(c);
        auto along2 = [&](const float* q) { return q[0] + f[2] * (double(q[s2]) - q[0]); };
        auto along1 = [&](const float* q) {
            const double a = along2(q);
            return a + f[1] * (along2(q + s1) - a);
        };
        const double a = along1(p);
        v = a + f[0] * (along1(p + s0) - a);
    }
    return CodeOf(boundary[c], v);
}

namespace {

// Every dark pixel's refined channels (see ShadowRefinement::dark); the table stays empty
// when memory runs out, and the pixels are then refined one by one.
void FillDarkPixels(ShadowRefinement& s)
{
    std::size_t count = 1;
    for (long k = 0; k < s.inputs; ++k)
        count *= ShadowRefinement::kDarkSide;
    static_assert(sizeof s.limit <= ShadowRefinement::kDarkStride, "an entry holds every output");
    if (s.dark.Resize(count * ShadowRefinement::kDarkStride) != kOk) {
        s.dark.Resize(0);
        return;
    }
    std::uint8_t samples[3] = {};
    for (std::size_t i = 0; i < count; ++i) {
        std::size_t rest = i;
        for (long k = 0; k < s.inputs; ++k, rest /= ShadowRefinement::kDarkSide)
            samples[k] = std::uint8_t(rest % ShadowRefinement::kDarkSide);
        for (long c = 0; c < long(ShadowRefinement::kDarkStride); ++c)
            s.dark[i * ShadowRefinement::kDarkStride + std::size_t(c)] =
                c < s.outputs && s.limit[c] ? s.Refine(samples, c) : 0;
    }
}

} // namespace

void PrepareShadowRefinement(ColorTransform& t, const UserLutRecord* inputCurves, const UserLutRecord* outputCurves)
{
    ShadowRefinement* s = t.shadows.get();
    if (!s)
        return;
    s->active = false;
    s->dark.Resize(0);
    for (std::uint8_t& b : s->limit)
        b = 0;
    for (std::uint16_t& code : s->settledBelow)
        code = 0;
    if (t.inputBits != 8 || t.outputBits != 8 || !t.lut || s->inputs != t.inputChannels ||
        s->outputs != t.outputChannels || HasUserCurve(inputCurves, t.inputChannels) ||
        HasUserCurve(outputCurves, t.outputChannels))
        return;
    for (long k = 0; k < s->inputs; ++k)
        for (int v = 0; v < 256; ++v)
            s->coordinate[k][v] = InputCoordinate(s->inputCurves[k], v);
    int steepest[4][4];
    SteepestNodeSteps(*t.lut, steepest);
    for (long c = 0; c < s->outputs; ++c) {
        const NodeCoding& coding = t.lut->coding[c];
        if (coding.lightness || !Rising(s->outputCurves[c]))
            continue;
        for (int k = 0; k < 255; ++k)
            s->boundary[c][k] = Forward(s->outputCurves[c], (k + 0.5) / 255.0);
        const double steep = SteepUpTo(s->boundary[c]);
        if (steep <= 0)
            continue;
        // a few codes of margin for the truncating steps and the nodes' rounding;
        // the output table rises with the code, so every code below this one
        // packs to a byte below the limit
        const double code = std::ceil(double(coding.zero) + steep * double(coding.unit) + kMarginCodes);
        const std::uint16_t top = t.outputTables[std::size_t(c) * 65536 + std::size_t(std::min(code, 65535.0))];
        s->limit[c] = std::uint8_t(std::min<int>(top + 1, 255));
        s->settledBelow[c] = SettledBelow(t, c, steepest[c]);
        s->active = true;
    }
    if (s->active)
        FillDarkPixels(*s);
}

void RefineShadowRow(const ShadowRefinement& shadows, const std::uint8_t* samples, const std::uint16_t* codes,
                     std::size_t nodeSize, std::uint8_t* row, long width, bool planar, std::ptrdiff_t planeBytes)
{
    const auto inputs = std::size_t(shadows.inputs);
    const std::ptrdiff_t channelStep = planar ? planeBytes : 1;
    const std::ptrdiff_t pixelStep = planar ? 1 : shadows.outputs;
    for (long x = 0; x < width; ++x, samples += inputs, codes += nodeSize, row += pixelStep)
        shadows.RefinePixel(samples, row, channelStep, codes);
}

} // namespace tintara
