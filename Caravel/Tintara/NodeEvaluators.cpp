/*
 * Builds the functions that sample a whole colour transform at one grid node. A source stage
 * (gray, LUT or matrix profile) turns the node's 0..1 coordinates into a PcsColor. Connect
 * converts that colour between the two profiles' connection spaces and encodings, scaling by the
 * media whites when the intent is 2. A destination stage then gives the table's outputs. Evaluate
 * composes the three stages at compile time for each of the nine pairs of kinds, and
 * ChooseNodeEvaluator hands one out; each receives an EvaluatorContext holding both
 * ProfileDescriptions and the ColorTransform.
 */
#include "Caravel/Tintara/NodeEvaluators.h"

#include "Caravel/Tintara/ColorMath.h"
#include "Caravel/Tintara/ColorTransform.h"
#include "Caravel/Tintara/ProfileDescription.h"

#include <algorithm>

namespace tintara {

namespace {

// A colour between the stages: real XYZ (not encoded) from gray and matrix
// sources, or 16-bit encoded values in the given PCS from a LUT source.
struct PcsColor {
    // The PCS signature the values are in; encoded tells whether v holds 16-bit encodings or real
    // values.
    std::uint32_t space;
    bool encoded;
    double v[3];
};

// Row-major 3x3 matrix times a vector. out must not be in, as out[0] is written before in is read
// again for the later rows.
void MultiplyMatrix(const double* m, const double* in, double* out)
{
    for (int r = 0; r < 3; ++r)
        out[r] = m[3 * r] * in[0] + m[3 * r + 1] * in[1] + m[3 * r + 2] * in[2];
}

// A LUT tag's one-dimensional table read at v (0..65535) with its scales.
double LookupLutTable(const AlignedBuffer<std::uint16_t>& table, double v, double indexScale, double valueScale)
{
    // An empty table passes v through unchanged, so an absent table acts as the identity; the ends
    // clamp to the first and last entries.
    const std::size_t n = table.size();
    if (n == 0)
        return v;
    if (!(v > 0))
        return table[0] * valueScale;
    if (v >= 65535)
        return table[n - 1] * valueScale;
    // Linear interpolation between neighbouring entries. For example, with 256 entries and
    // indexScale 255/65535, v = 32767.5 gives p = 127.5 and the value halfway between table[127]
    // and table[128], times valueScale.
    const double p = std::min(v * indexScale, double(n - 1)); // a Lab table's scale reaches its end before 65535
    const auto i = std::min(std::size_t(p), n - 2);
    return (table[i] + (p - double(i)) * (double(table[i + 1]) - table[i])) * valueScale;
}

// ---- encodings of whole colours -------------------------------------------

void Decode(std::uint32_t space, const double* e, double* v)
{
    // Any space other than XYZ and LCh is decoded as Lab; Encode below mirrors this choice.
    if (space == kSigXyz) {
        for (int k = 0; k < 3; ++k)
            v[k] = DecodeXyz(e[k]);
    } else if (space == kSigLch) {
        v[0] = DecodeLightness(e[0]);
        v[1] = DecodeChroma(e[1]);
        v[2] = DecodeHue(e[2]);
    } else {
        v[0] = DecodeLightness(e[0]);
        v[1] = DecodeAb(e[1]);
        v[2] = DecodeAb(e[2]);
    }
}

void Encode(std::uint32_t space, const double* v, double* e)
{
    if (space == kSigXyz) {
        for (int k = 0; k < 3; ++k)
            e[k] = EncodeXyz(v[k]);
    } else if (space == kSigLch) {
        e[0] = EncodeLightness(v[0]);
        e[1] = EncodeChroma(v[1]);
        e[2] = EncodeHue(v[2]);
    } else {
        e[0] = EncodeLightness(v[0]);
        e[1] = EncodeAb(v[1]);
        e[2] = EncodeAb(v[2]);
    }
}

void ToXyz(std::uint32_t space, const double* v, const double* white, double* xyz)
{
    // Lab and LCh reach XYZ through Lab against the given white.
    if (space == kSigXyz) {
        std::copy(v, v + 3, xyz);
        return;
    }
    double lab[3];
    if (space == kSigLch)
        LchToLab(v, lab);
    else
        std::copy(v, v + 3, lab);
    LabToXyz(lab, white, xyz);
}

void FromXyz(std::uint32_t space, const double* xyz, const double* white, double* v)
{
    // Lab and LCh are derived through Lab against the given white.
    if (space == kSigXyz) {
        std::copy(xyz, xyz + 3, v);
        return;
    }
    double lab[3];
    XyzToLab(xyz, white, lab);
    if (space == kSigLch)
        LabToLch(lab, v);
    else
        std::copy(lab, lab + 3, v);
}

// Between Lab-like spaces without passing through XYZ; else through XYZ.
void ConvertSpace(std::uint32_t from, const double* v, std::uint32_t to, const double* toXyzWhite,
                  const double* fromXyzWhite, double* out)
{
    // Lab and LCh convert directly, so neither white is used. Otherwise toXyzWhite is the white
    // for the step into XYZ and fromXyzWhite the white for the step out of it.
    if (from == to) {
        std::copy(v, v + 3, out);
    } else if (from == kSigLch && to == kSigLab) {
        LchToLab(v, out);
    } else if (from == kSigLab && to == kSigLch) {
        LabToLch(v, out);
    } else {
        double xyz[3];
        ToXyz(from, v, toXyzWhite, xyz);
        FromXyz(to, xyz, fromXyzWhite, out);
    }
}

// ---- source stages -----------------------------------------------------------

PcsColor SourceGray(const ProfileDescription& d, const double* in)
{
    // in[0] is the gray value g. An XYZ destination gets g times the illuminant; otherwise the
    // neutral is built in Lab and carried to XYZ.
    PcsColor c{kSigXyz, false, {}};
    if (d.destinationSpace == kSigXyz) {
        for (int k = 0; k < 3; ++k)
            c.v[k] = in[0] * d.illuminant[k];
    } else {
        // Lab and LCh: a neutral of lightness 100 g
        const double lab[3] = {in[0] * 100.0, 0, 0};
        LabToXyz(lab, d.illuminant, c.v);
    }
    return c;
}

PcsColor SourceMatrix(const ProfileDescription& d, const double* in)
{
    // The matrix times the device values gives real XYZ.
    PcsColor c{kSigXyz, false, {}};
    MultiplyMatrix(d.matrix, in, c.v);
    return c;
}

PcsColor SourceLut(const ProfileDescription& d, const double* in)
{
    double x[4] = {};
    std::copy(in, in + d.inputChannels, x);
    // The matrix results are clamped to 0..1 and scaled to 0..65535 before the tag's input tables
    // read them; the table results are then brought back to 0..1.
    if (d.matrixAheadOfTables) {
        // matrix, then the tag's own input tables (the link's are the identity)
        double m[3];
        MultiplyMatrix(d.matrix, x, m);
        for (int k = 0; k < 3; ++k)
            x[k] = LookupLutTable(d.lutInputTables[k], std::clamp(m[k], 0.0, 1.0) * 65535, d.inputIndexScale,
                                  d.inputValueScale) / 65535;
    }
    double v[4];
    for (long k = 0; k < d.inputChannels; ++k)
        v[k] = x[k] * 65535;
    double values[4] = {};
    // The CLUT is read at 0..65535 values.
    d.lut.Evaluate(v, values);
    // For an LCh destination, the CLUT's outputs are decoded as Lab and re-encoded as LCh before
    // the output tables read them.
    if (d.destinationSpace == kSigLch) {
        double lab[3], lch[3];
        Decode(kSigLab, values, lab);
        LabToLch(lab, lch);
        Encode(kSigLch, lch, values);
    }
    PcsColor c{d.destinationSpace, true, {}};
    for (int k = 0; k < 3; ++k)
        c.v[k] = LookupLutTable(d.lutOutputTables[k], values[k], d.outputIndexScale, d.outputValueScale);
    return c;
}

// ---- PCS connection ----------------------------------------------------------

// Converts the source's colour into what the destination stage takes: encoded
// values in its PCS (LUT) or real XYZ (gray, matrix).
PcsColor Connect(const EvaluatorContext& ctx, const PcsColor& src, bool lutSource, std::uint32_t destSpace,
                 bool destEncoded)
{
    const ProfileDescription& in = *ctx.input;
    const ProfileDescription& out = *ctx.output;
    // A destination that takes real values always takes XYZ.
    if (!destEncoded)
        destSpace = kSigXyz;
    double v[3];
    if (src.encoded)
        Decode(src.space, src.v, v);
    else
        std::copy(src.v, src.v + 3, v);

    PcsColor result{destSpace, destEncoded, {}};
    if (ctx.transform->intent != 2) {
        // Same space and both encoded: the colour passes unchanged, with no decode and re-encode
        // round trip.
        if (src.encoded && destEncoded && src.space == destSpace)
            return src;
        // For the step out of XYZ, a LUT source uses the input's illuminant and any other source
        // uses the output's.
        const double* fromXyzWhite = lutSource ? in.illuminant : out.illuminant;
        ConvertSpace(src.space, v, destSpace, in.illuminant, fromXyzWhite, result.v);
    } else {
        // absolute: scale XYZ by the ratio of the media whites
        double xyz[3];
        ToXyz(src.space, v, in.illuminant, xyz);
        for (int k = 0; k < 3; ++k)
            if (out.mediaWhite[k] != 0)
                xyz[k] *= in.mediaWhite[k] / out.mediaWhite[k];
        FromXyz(destSpace, xyz, out.illuminant, result.v);
        // Both sides real XYZ: the scaled result is final.
        if (!src.encoded && !destEncoded)
            return result;
    }
    if (destEncoded) {
        double e[3];
        Encode(destSpace, result.v, e);
        std::copy(e, e + 3, result.v);
    } else if (src.encoded) {
        // XYZ from a LUT source keeps the encoding's range
        for (double& x : result.v)
            x = DecodeXyz(EncodeXyz(x));
    }
    return result;
}

// ---- destination stages --------------------------------------------------------

void DestinationGray(const ProfileDescription& d, const PcsColor& c, double* out)
{
    // The gray output comes from Y alone; X and Z are dropped.
    if (d.sourceSpace == kSigXyz) {
        out[0] = EncodeXyz(c.v[1]) / 32768.0;
        return;
    }
    double lab[3];
    XyzToLab(c.v, d.illuminant, lab);
    out[0] = EncodeLightness(lab[0]) / 65280.0;
}

void DestinationMatrix(const ProfileDescription& d, const PcsColor& c, double* out)
{
    MultiplyMatrix(d.matrix, c.v, out);
}

void DestinationLut(const ProfileDescription& d, const PcsColor& c, double* out)
{
    double v[3] = {c.v[0], c.v[1], c.v[2]};
    // The encoded XYZ is decoded, multiplied by the matrix and re-encoded before the input tables
    // read it.
    if (d.matrixAheadOfTables) {
        double xyz[3], m[3];
        for (int k = 0; k < 3; ++k)
            xyz[k] = DecodeXyz(v[k]);
        MultiplyMatrix(d.matrix, xyz, m);
        for (int k = 0; k < 3; ++k)
            v[k] = EncodeXyz(m[k]);
    }
    for (int k = 0; k < 3; ++k)
        v[k] = LookupLutTable(d.lutInputTables[k], v[k], d.inputIndexScale, d.inputValueScale);
    double values[4] = {};
    d.lut.Evaluate(v, values);
    // CLUT outputs on 0..65535 become the table's 0..1 outputs.
    for (long o = 0; o < d.outputChannels; ++o)
        out[o] = values[o] / 65535.0;
}

// ---- the nine evaluators -------------------------------------------------------

enum Kind : long { kGray = 0, kLut = 1, kMatrix = 2 };

template <long InKind, long OutKind>
void Evaluate(const void* context, const double* in, double* out)
{
    // The context must point to an EvaluatorContext.
    const auto& ctx = *static_cast<const EvaluatorContext*>(context);
    PcsColor c;
    if constexpr (InKind == kGray)
        c = SourceGray(*ctx.input, in);
    else if constexpr (InKind == kLut)
        c = SourceLut(*ctx.input, in);
    else
        c = SourceMatrix(*ctx.input, in);
    // The destination's PCS is the output profile's sourceSpace, encoded only when the destination
    // is a LUT.
    c = Connect(ctx, c, InKind == kLut, ctx.output->sourceSpace, OutKind == kLut);
    if constexpr (OutKind == kGray) {
        // With lightnessNodes, the node holds Y relative to the illuminant's Y, that is relative
        // luminance (1 at the white).
        if (ctx.transform->lut && ctx.transform->lut->lightnessNodes)
            out[0] = c.v[1] / ctx.output->illuminant[1]; // lightness comes after interpolation
        else
            DestinationGray(*ctx.output, c, out);
    }
    else if constexpr (OutKind == kLut)
        DestinationLut(*ctx.output, c, out);
    else
        DestinationMatrix(*ctx.output, c, out);
}

} // namespace

// Plain functions, so that each fits the NodeEvaluator pointer type.
void EvaluateGrayToGray(const void* c, const double* in, double* out) { Evaluate<kGray, kGray>(c, in, out); }
void EvaluateGrayToLut(const void* c, const double* in, double* out) { Evaluate<kGray, kLut>(c, in, out); }
void EvaluateGrayToMatrix(const void* c, const double* in, double* out) { Evaluate<kGray, kMatrix>(c, in, out); }
void EvaluateLutToGray(const void* c, const double* in, double* out) { Evaluate<kLut, kGray>(c, in, out); }
void EvaluateLutToLut(const void* c, const double* in, double* out) { Evaluate<kLut, kLut>(c, in, out); }
void EvaluateLutToMatrix(const void* c, const double* in, double* out) { Evaluate<kLut, kMatrix>(c, in, out); }
void EvaluateMatrixToGray(const void* c, const double* in, double* out) { Evaluate<kMatrix, kGray>(c, in, out); }
void EvaluateMatrixToLut(const void* c, const double* in, double* out) { Evaluate<kMatrix, kLut>(c, in, out); }
void EvaluateMatrixToMatrix(const void* c, const double* in, double* out) { Evaluate<kMatrix, kMatrix>(c, in, out); }

NodeEvaluator ChooseNodeEvaluator(long inputKind, long outputKind)
{
    // Rows are indexed by input kind and columns by output kind, in the order of Kind (gray, LUT,
    // matrix).
    static const NodeEvaluator kTable[3][3] = {
        {EvaluateGrayToGray, EvaluateGrayToLut, EvaluateGrayToMatrix},
        {EvaluateLutToGray, EvaluateLutToLut, EvaluateLutToMatrix},
        {EvaluateMatrixToGray, EvaluateMatrixToLut, EvaluateMatrixToMatrix},
    };
    // A kind outside 0..2 yields no evaluator.
    if (inputKind < 0 || inputKind > 2 || outputKind < 0 || outputKind > 2)
        return nullptr;
    return kTable[inputKind][outputKind];
}

} // namespace tintara
