/*
 * Tests the multidimensional lookup table and its two kernel forms. Tables are built from
 * evaluator callbacks and run over fixed edge values plus seeded random inputs. The results must
 * equal `Reference`, an integer interpolation written out from its definition, exactly. Other
 * tests check the position map against `GridPosition`, `Quantise` and node counts during `Build`,
 * kernel selection under overrides, and `CMultiLutInit`'s double-precision evaluation and
 * Lch-to-Lab conversion.
 */
#include "Caravel/Tintara/CpuFeatures.h"
#include "Caravel/Tintara/MultiLut.h"
#include "Caravel/Tintara/MultiLutAsm.h"
#include "Caravel/Tintara/MultiLutInit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <random>
#include <vector>

using namespace tintara;

namespace {

// One table shape: grid points per axis, input dimensions and outputs per node.
struct Shape {
    long grid, inputs, outputs;
};
// Every input count (1, 3, 4) is paired with 1, 3 and 4 outputs; the nodes number 256, 32768 and
// 65536.
const Shape kShapes[] = {{256, 1, 1}, {256, 1, 3}, {256, 1, 4}, {32, 3, 1}, {32, 3, 3},
                         {32, 3, 4},  {16, 4, 1},  {16, 4, 3},  {16, 4, 4}};

// An evaluator that returns its coordinates (repeating them for extra outputs).
void Coordinates(const void* context, const double* in, double* out)
{
    // The context is the input count; all four outputs are written whatever the table's output
    // count, so the caller's buffer must hold four doubles.
    const long inputs = *static_cast<const long*>(context);
    // With 3 inputs the four outputs are in0, in1, in2, in0.
    for (int o = 0; o < 4; ++o)
        out[o] = in[o % inputs];
}

// A bumpy evaluator so that neighbouring nodes differ in both directions.
void Bumpy(const void* context, const double* in, double* out)
{
    const long inputs = *static_cast<const long*>(context);
    for (int o = 0; o < 4; ++o) {
        // Each input adds a sine whose frequency grows with its axis and whose phase shifts by the
        // output index, so outputs differ from each other.
        double v = 0.5;
        for (long k = 0; k < inputs; ++k)
            v += 0.45 * std::sin(7.0 * in[k] * (k + 1) + o);
        out[o] = v / inputs;
    }
}

// The portable factory can return null for a shape it has no kernel for (see 32, 3, 2 below).
std::unique_ptr<CMultiLutWorkBase> Make(const Shape& s, bool processor)
{
    if (processor)
        return std::make_unique<CMultiLutAsm>(s.grid, s.inputs, s.outputs);
    return CreatePortableMultiLut(s.grid, s.inputs, s.outputs);
}

// The interpolation written out from its definition, one output at a time,
// reading all 2^I corners (the table's neighbour reads are clamped here). Both
// forms are held to it: they differ only in how they find a value's cell.
std::vector<std::uint16_t> Reference(const CMultiLutWorkBase& lut, const std::vector<std::uint16_t>& in)
{
    // S, the node stride, can exceed O; unused output slots stay zero. Worked example: v = 32768
    // on G = 32 gives x = 15.50024, index 15 and fraction 16391, as the position-map test expects.
    const long G = lut.G, I = lut.I, S = lut.NodeSize();
    const std::size_t count = in.size() / std::size_t(I);
    std::vector<std::uint16_t> out(count * std::size_t(S));
    for (std::size_t p = 0; p < count; ++p) {
        long index[4], fraction[4];
        for (long k = 0; k < I; ++k) {
            const std::uint16_t v = in[p * std::size_t(I) + std::size_t(k)];
            const double x = v * double(G - 1) / 65535.0;
            index[k] = long(x);
            fraction[k] = long((x - index[k]) * 32768);
        }
        for (long o = 0; o < lut.O; ++o) {
            // Bit I-1-k of j picks the upper neighbour on axis k, so axis 0 is the most
            // significant bit and also the slowest-varying axis of the node index.
            std::vector<std::int64_t> c(std::size_t(1) << I);
            for (std::size_t j = 0; j < c.size(); ++j) {
                std::size_t node = 0;
                for (long k = 0; k < I; ++k) {
                    const bool up = j & (std::size_t(1) << (I - 1 - k));
                    node = node * std::size_t(G) + std::size_t(std::min(index[k] + (up ? 1 : 0), G - 1));
                }
                c[j] = lut.table[node * std::size_t(S) + std::size_t(o)];
            }
            // Each pass halves n and blends pairs that differ only in axis k's bit. For I = 3 the
            // corner count goes 8, 4, 2, 1. The integer division truncates toward zero, and the
            // kernels must match that rounding.
            for (long k = 0, n = long(c.size()); k < I; ++k) {
                n /= 2;
                for (long j = 0; j < n; ++j)
                    c[std::size_t(j)] += (c[std::size_t(j + n)] - c[std::size_t(j)]) * fraction[k] / 32768;
            }
            out[p * std::size_t(S) + std::size_t(o)] = std::uint16_t(c[0]);
        }
    }
    return out;
}

std::vector<std::uint16_t> Inputs(long inputs, std::size_t count)
{
    // A fixed seed keeps the inputs, and so any reported mismatch, the same on every run.
    std::mt19937 random(1234);
    std::uniform_int_distribution<int> any(0, 65535);
    std::vector<std::uint16_t> in;
    // Each of these values fills every input of one pixel; random samples then make up `count`
    // pixels in all.
    const std::uint16_t edges[] = {0, 1, 65534, 65535, 32768, 2114, 2115};
    for (std::uint16_t e : edges)
        for (long k = 0; k < inputs; ++k)
            in.push_back(e);
    while (in.size() < count * std::size_t(inputs))
        in.push_back(std::uint16_t(any(random)));
    return in;
}

} // namespace

TEST(MultiLut, PositionMapOfThe32PointGrid)
{
    TMultiLut<32, 3, 3> lut;
    const long inputs = 3;
    ASSERT_EQ(lut.Build(Coordinates, &inputs), 0);
    // The map holds an (index, fraction) pair per 16-bit value: 65535 lands on node 31 with no
    // fraction.
    EXPECT_EQ(lut.positionMap[2 * 65535], 31);
    EXPECT_EQ(lut.positionMap[2 * 65535 + 1], 0);
    EXPECT_EQ(lut.positionMap[2 * 32768], 15);
    EXPECT_EQ(lut.positionMap[2 * 32768 + 1], 16391);
}

TEST(MultiLut, BuildQuantisesAndCallsOncePerNode)
{
    // Values above 1 and below 0 are clamped, NaN gives 0, and 0.5 × 65535 = 32767.5 rounds to
    // 32768.
    EXPECT_EQ(CMultiLutWorkBase::Quantise(1.0000001), 65535);
    EXPECT_EQ(CMultiLutWorkBase::Quantise(-0.1), 0);
    EXPECT_EQ(CMultiLutWorkBase::Quantise(0.5), 32768);
    EXPECT_EQ(CMultiLutWorkBase::Quantise(std::numeric_limits<double>::quiet_NaN()), 0);

    // Static so the capture-free lambda can still reach it and convert to a function pointer.
    static long calls = 0;
    calls = 0;
    TMultiLut<16, 4, 1> lut;
    ASSERT_EQ(lut.Build([](const void*, const double*, double* out) { ++calls; out[0] = 0.25; }, nullptr), 0);
    // 16^4 nodes, so the evaluator is called exactly once per node.
    EXPECT_EQ(calls, 65536);
    EXPECT_EQ(lut.table.size(), 65536u + 4096u + 16u + 2u); // the slab past axis 0, a row and two nodes
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(lut.table.data()) % 8, 0u);
}

TEST(MultiLut, IdentityCornersOfBothForms)
{
    const long inputs = 3;
    for (bool processor : {false, true}) {
        // For O = 3 the node size is 4, so pixel 1's outputs sit at out[4..6].
        auto lut = Make({32, 3, 3}, processor);
        ASSERT_EQ(lut->Build(Coordinates, &inputs), 0);
        const std::uint16_t in[6] = {0, 0, 0, 65535, 65535, 65535};
        std::uint16_t out[8] = {};
        lut->Process(in, out, 2);
        EXPECT_EQ(out[0], 0);
        EXPECT_EQ(out[4], 65535);
        EXPECT_EQ(out[5], 65535);
        EXPECT_EQ(out[6], 65535);
    }
}

// Every shape, both forms, both vector widths of the processor form: the kernels
// give exactly the values of their definition.
TEST(MultiLut, KernelsMatchTheirDefinitionExactly)
{
    DetectCpuFeatures();
    for (const Shape& s : kShapes) {
        // Form 0 is portable, 1 is processor-specific at narrow width, and 2 is processor-specific
        // at the detected width.
        for (int form : {0, 1, 2}) {
            const bool processor = form > 0;
            SetVectorWidthOverride(form == 1 ? VectorWidth::kNarrow : VectorWidth::kDetected);
            auto lut = Make(s, processor);
            // Restored right after `Make` so no later construction inherits the narrow width.
            SetVectorWidthOverride(VectorWidth::kDetected);
            ASSERT_TRUE(lut);
            ASSERT_EQ(lut->Build(Bumpy, &s.inputs), 0);
            const auto in = Inputs(s.inputs, 3000);
            const std::size_t count = in.size() / std::size_t(s.inputs);
            std::vector<std::uint16_t> out(count * std::size_t(lut->NodeSize()));
            lut->Process(in.data(), out.data(), count);
            const auto expected = Reference(*lut, in);
            std::size_t mismatches = 0;
            for (std::size_t p = 0; p < count; ++p)
                for (long o = 0; o < s.outputs; ++o) {
                    const std::size_t at = p * std::size_t(lut->NodeSize()) + std::size_t(o);
                    // Every mismatch is counted, but only the first four are reported.
                    if (out[at] != expected[at] && ++mismatches < 5)
                        ADD_FAILURE() << "G" << s.grid << " I" << s.inputs << " O" << s.outputs
                                      << (processor ? (form == 1 ? " processor, narrow" : " processor") : " portable")
                                      << " pixel " << p << " output " << o
                                      << ": " << out[at] << " != " << expected[at];
                }
            EXPECT_EQ(mismatches, 0u);
        }
    }
}

// The processor form works out each value's cell instead of reading the map:
// the same index and fraction for every 16-bit value on every grid size.
TEST(MultiLut, WorkedOutPositionsAreThePositionMaps)
{
    TMultiLut<256, 1, 1> g256;
    TMultiLut<32, 3, 1> g32;
    TMultiLut<16, 4, 1> g16;
    const long inputs = 1;
    // One input per grid size covers all 65536 values; `GridPosition` takes the grid as a template
    // argument, hence the branch.
    for (CMultiLutTemplateBase* lut : {static_cast<CMultiLutTemplateBase*>(&g256),
                                       static_cast<CMultiLutTemplateBase*>(&g32),
                                       static_cast<CMultiLutTemplateBase*>(&g16)}) {
        ASSERT_EQ(lut->Build(Coordinates, &inputs), 0);
        std::size_t mismatches = 0;
        for (std::uint32_t v = 0; v < 65536; ++v) {
            std::uint32_t index = 0;
            std::int32_t fraction = 0;
            if (lut->G == 256)
                GridPosition<256>(v, index, fraction);
            else if (lut->G == 32)
                GridPosition<32>(v, index, fraction);
            else
                GridPosition<16>(v, index, fraction);
            mismatches += index != lut->positionMap[2 * v] || fraction != lut->positionMap[2 * v + 1];
        }
        EXPECT_EQ(mismatches, 0u) << "grid " << lut->G;
    }
}

TEST(MultiLut, KernelChoiceFollowsTheProcessorFlagOrTheOverride)
{
    DetectCpuFeatures();
    SetKernelFormOverride(KernelForm::kPortable);
    EXPECT_FALSE(UseProcessorKernels());
    SetKernelFormOverride(KernelForm::kProcessorSpecific);
    EXPECT_TRUE(UseProcessorKernels());
    SetKernelFormOverride(KernelForm::kDetected);
    // With no override, the choice follows the detected MMX flag, which every x86-64 processor
    // has.
    EXPECT_EQ(UseProcessorKernels(), CpuFeatures().mmx);
#if defined(__x86_64__)
    EXPECT_TRUE(CpuFeatures().mmx);
#endif
    // These shapes have no kernel in one form or the other, so each form reports it.
    EXPECT_FALSE(CMultiLutAsm(32, 2, 3).HasKernel());
    EXPECT_FALSE(CMultiLutAsm(16, 3, 3).HasKernel());
    EXPECT_EQ(CreatePortableMultiLut(32, 3, 2), nullptr);
}

TEST(MultiLutInit, EvaluatesMultilinearlyInDoubles)
{
    // 2 x 2 grid, one output: f(x, y) = 1000 + 2000 x + 4000 y on the 0..1 square
    const std::uint16_t values[4] = {1000, 5000, 3000, 7000};
    // Node order has the last axis varying fastest: values[1] is (x 0, y 1) and values[2] is (x 1,
    // y 0).
    CMultiLutInit lut;
    ASSERT_EQ(lut.Setup16(2, 2, 1, values), 0);
    const double in[2] = {65535 * 0.25, 65535 * 0.5};
    double out[1];
    lut.Evaluate(in, out);
    EXPECT_NEAR(out[0], 1000 + 2000 * 0.25 + 4000 * 0.5, 1e-9);
    // Out-of-range coordinates clamp, giving x = 1 and y = 0, which is node value 3000.
    const double top[2] = {70000, -5};
    lut.Evaluate(top, out);
    EXPECT_DOUBLE_EQ(out[0], 3000);

    const std::uint16_t bytes[6] = {1, 2, 255, 0, 0, 0};
    // With true, 8-bit node 255 becomes 255 × 256; with false, it becomes 65535, the full 16-bit
    // range.
    ASSERT_EQ(lut.Setup8(2, 1, 3, bytes, true), 0);
    EXPECT_EQ(lut.table[2], 255 * 256);
    ASSERT_EQ(lut.Setup8(2, 1, 3, bytes, false), 0);
    EXPECT_EQ(lut.table[2], 65535);
}

TEST(MultiLutInit, ConvertsLchNodesToLab)
{
    // L 50, C 10, hue 90 degrees -> a 0, b 10
    const std::uint16_t lch[6] = {32640, 2560, 16384, 32640, 0, 0};
    CMultiLutInit lut;
    ASSERT_EQ(lut.Setup16(2, 1, 3, lch), 0);
    lut.ConvertLchToLab();
    // L passes through unchanged, and a and b are stored offset by 32768.
    EXPECT_EQ(lut.table[0], 32640);
    EXPECT_EQ(lut.table[1], 32768);
    EXPECT_EQ(lut.table[2], 32768 + 2560);
    // The second node has zero chroma, so its a (table[4], node stride 3) sits at the offset.
    EXPECT_EQ(lut.table[4], 32768);
}
