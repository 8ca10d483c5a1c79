#include "Caravel/Tintara/MultiLutWorkBase.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>

namespace tintara {

namespace {

// How far beyond 0..1 a node may ever reach; beyond it nodes are clamped,
// which only costs accuracy at such nodes' cells.
constexpr double kLowest = -3.0;
constexpr double kHighest = 4.0;

// The most that two nodes of one cell can differ by, for one output: one step
// along each axis at most, so the sum of the largest steps along each axis.
// Interpolation stays between a cell's nodes, so a node further than this
// below 0 (or above 1) lies in cells whose every colour is below 0 (above 1),
// which clamping after interpolation turns into 0 (1) whether the node keeps
// its value or is held at that distance. Holding it there leaves the codes'
// range, and so their precision, to the nodes that matter.
double CellSpread(const double* values, long G, long I, long O, long o, std::size_t nodes)
{
    double spread = 0;
    std::size_t stride = 1;
    for (long k = I - 1; k >= 0; stride *= std::size_t(G), --k) {
        double largest = 0;
        for (std::size_t n = 0; n < nodes; ++n) {
            if ((n / stride) % std::size_t(G) == std::size_t(G - 1))
                continue;
            const double a = values[n * std::size_t(O) + std::size_t(o)];
            const double b = values[(n + stride) * std::size_t(O) + std::size_t(o)];
            if (a == a && b == b)
                largest = std::max(largest, std::fabs(b - a));
        }
        spread += largest;
    }
    return spread;
}

// The coding with the most codes per unit that holds low..high (low <= 0,
// high >= 1), 0 and 1 on whole codes so that black and white stay exact.
NodeCoding CodingFor(double low, double high)
{
    NodeCoding c;
    if (low >= 0 && high <= 1)
        return c;
    auto unit = std::int32_t(65535.0 / (high - low));
    for (; unit > 1; --unit) {
        const auto zero = std::int32_t(std::ceil(-low * unit));
        if (zero + high * unit <= 65535.0) {
            c.zero = zero;
            c.unit = unit;
            break;
        }
    }
    return c;
}

std::uint16_t Code(double v, const NodeCoding& c)
{
    if (c.zero == 0 && c.unit == 65535)
        return CMultiLutWorkBase::Quantise(v);
    if (!(v == v))
        v = 0;
    const double code = std::floor(c.zero + v * c.unit + 0.5);
    return std::uint16_t(std::clamp(code, 0.0, 65535.0));
}

} // namespace

std::uint16_t CMultiLutWorkBase::Quantise(double v)
{
    if (!(v > 0)) // also catches NaN
        return 0;
    if (v >= 1)
        return 65535;
    return std::uint16_t(v * 65535 + 0.5);
}

long CMultiLutWorkBase::Build(NodeEvaluator evaluator, const void* context)
{
    if (I < 1 || I > 4 || O < 1 || O > 4 || G < 2)
        return kBadProfile;
    const std::size_t nodeSize = std::size_t(NodeSize());
    std::size_t nodes = 1;
    for (long k = 0; k < I; ++k)
        nodes *= std::size_t(G);
    // one extra slab after the grid, as the neighbour read along axis 0 may reach
    // it, and a row and two nodes more: the byte cells read a cell's far corners
    // whatever its fractions (a step by a fraction of 0 leaves the value as it is)
    const std::size_t padding = nodeSize * (nodes / std::size_t(G) + std::size_t(G) + 2);
    if (long rc = table.Resize(nodeSize * nodes + padding, 8); rc != kOk)
        return rc;
    // unused lanes and the slab read as zero
    std::memset(table.data(), 0, table.size() * sizeof(std::uint16_t));
    // every node's values first, as the coding depends on all of them
    std::unique_ptr<double[]> exact(new (std::nothrow) double[nodes * std::size_t(O)]);
    if (!exact)
        return kNoMemory;

    long index[4] = {};
    double coordinates[4] = {};
    double outputs[4] = {};
    double low[4] = {0, 0, 0, 0};
    double high[4] = {1, 1, 1, 1};
    for (std::size_t n = 0; n < nodes; ++n) {
        for (long k = 0; k < I; ++k)
            coordinates[k] = double(index[k]) / double(G - 1);
        evaluator(context, coordinates, outputs);
        for (long o = 0; o < O; ++o) {
            const double v = outputs[o];
            exact[n * std::size_t(O) + std::size_t(o)] = v;
            if (v < low[o])
                low[o] = std::max(v, kLowest);
            if (v > high[o])
                high[o] = std::min(v, kHighest);
        }
        // next node: the last axis varies fastest
        for (long k = I - 1; k >= 0; --k) {
            if (++index[k] < G)
                break;
            index[k] = 0;
        }
    }
    for (long o = 0; o < 4; ++o) {
        coding[o] = NodeCoding{};
        if (!wideNodes || o >= O || (low[o] >= 0 && high[o] <= 1))
            continue;
        const double spread = CellSpread(exact.get(), G, I, O, o, nodes);
        coding[o] = CodingFor(std::max(low[o], -spread), std::min(high[o], 1 + spread));
    }
    coding[0].lightness = lightnessNodes;
    values.Resize(0);
    if (keepValues) {
        if (long rc = values.Resize(nodes * std::size_t(O)); rc != kOk)
            return rc;
        for (std::size_t n = 0; n < nodes * std::size_t(O); ++n) {
            const double v = exact[n];
            values[n] = v == v ? float(std::clamp(v, kLowest, kHighest)) : 0.0f;
        }
    }
    std::uint16_t* node = table.data();
    for (std::size_t n = 0; n < nodes; ++n, node += nodeSize)
        for (long o = 0; o < O; ++o)
            node[o] = Code(exact[n * std::size_t(O) + std::size_t(o)], coding[o]);
    return kOk;
}

} // namespace tintara
