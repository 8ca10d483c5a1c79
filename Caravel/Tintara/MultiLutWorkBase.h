#pragma once

#include "Caravel/Tintara/MultiLutBase.h"

#include <cstdint>

namespace tintara {

// Computes the outputs (one double per table output, nominally 0..1) of one
// grid node from its coordinates (one double per input, 0..1).
using NodeEvaluator = void (*)(const void* context, const double* in, double* out);

// How one output's node codes stand for values: code = zero + value x unit.
// The plain coding (zero 0, unit 65535) holds 0..1; a wider one keeps values
// beyond it, so that a node outside the output's gamut still pulls the colours
// of its cells the right way, and they are clamped only after interpolation.
//
// A lightness output (a gray profile whose connection space is Lab) has its nodes
// hold relative luminance instead, which the grid interpolates as exactly as it
// does any colour linear in its inputs; L* (a cube root) is taken after
// interpolation, by the output table.
struct NodeCoding {
    std::int32_t zero = 0;
    std::int32_t unit = 65535;
    bool lightness = false;
    bool Plain() const { return zero == 0 && unit == 65535 && !lightness; }
};

// A device-link table: filled once by sampling an evaluator at every node.
class CMultiLutWorkBase : public CMultiLutBase {
public:
    using CMultiLutBase::CMultiLutBase;
    virtual long Build(NodeEvaluator evaluator, const void* context);

    // Quantises an evaluator output to the table's 16 bits in the plain coding.
    static std::uint16_t Quantise(double v);

    // Set before Build: lets the nodes hold values beyond 0..1 (each output then
    // takes the narrowest coding that holds its nodes). Left off where the codes
    // are read as they stand (Lab to LCh rows).
    bool wideNodes = false;
    // Set before Build: the one output is lightness, and the evaluator gives
    // relative luminance for it (see NodeCoding).
    bool lightnessNodes = false;
    NodeCoding coding[4];
    // Set before Build: the node values are also kept as they were before coding
    // (O floats per node), for the deep shadows (see ShadowRefinement).
    bool keepValues = false;
    AlignedBuffer<float> values;
};

} // namespace tintara
