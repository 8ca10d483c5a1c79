/*
 * Builds a transform's per-channel input and output tables from its profile curves and optional
 * user curves, then adapts them to the multi-dimensional table. CurveToTable turns a profile curve
 * into a forward table, or for output curves an inverted 65536-entry one. BuildCurveTables
 * resamples these, with a user curve replacing or merged, into inputTables (2^inputBits entries
 * per channel) and outputTables (65536 per channel). It then recodes output tables for non-plain
 * node codings and finally rebuilds the byte cells from the finished tables. ResamplingWalk and
 * ReadAt do the table reads in fixed point.
 */
#include "Caravel/Tintara/CurveTables.h"

#include "Caravel/Tintara/ByteCells.h"
#include "Caravel/Tintara/ColorMath.h"
#include "Caravel/Tintara/ColorTransform.h"
#include "Caravel/Tintara/MultiLutAsm.h"
#include "Caravel/Tintara/ProfileReader.h"
#include "Caravel/Tintara/ShadowRefinement.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace tintara {

namespace {

// A forward curve is read as a table of 4096 entries. An inverted one (an
// output curve) takes an entry for every 16-bit value: output curves are
// steepest where values are smallest (a gamma of 2.6 spans its first eight
// 8-bit codes within 16-bit value 8), and interpolating there between entries
// 16 values apart would cost several codes.
constexpr std::uint32_t kForwardEntries = 4096;
constexpr std::uint32_t kInvertedEntries = 65536;

// Reads a table of n entries at positions i (n - 1) / M for i = 0..M with integer
// arithmetic only: an entry index k and a remainder r compared with M.
class ResamplingWalk {
public:
    // reciprocal_ is 2^32 / m, so m must be at least 1. The walk starts at entry 0 with remainder
    // 0 and loads the slope toward entry 1.
    ResamplingWalk(const std::uint16_t* table, std::uint32_t n, std::uint32_t m)
        : t_(table), n_(n), m_(m), reciprocal_((std::uint64_t(1) << 32) / m)
    {
        Load();
    }

    // The value at the current position in 16.16.
    std::uint64_t Fixed() const
    {
        // The offset from t[k] is slope_ · r_ / m, formed through the reciprocal and kept in
        // 16.16. slope_ is unsigned, so falling_ decides whether it is added or subtracted, and
        // the sum is clamped to the 16-bit range.
        const std::int64_t delta = std::int64_t(roundMul16(slope_ * r_, reciprocal_));
        const std::int64_t v = std::int64_t(t_[k_]) * 65536 + (falling_ ? -delta : delta);
        return std::uint64_t(std::clamp<std::int64_t>(v, 0, std::int64_t(65535) << 16));
    }

    // The value at the current position as an integer.
    std::uint32_t Integer() const
    {
        const std::int64_t delta = std::int64_t(roundMul32(slope_ * r_, reciprocal_));
        const std::int64_t v = std::int64_t(t_[k_]) + (falling_ ? -delta : delta);
        return std::uint32_t(std::clamp<std::int64_t>(v, 0, 65535));
    }

    // Each step moves (n − 1) / m entries: the remainder grows by n − 1, and once it reaches m,
    // whole entries carry into k_. With n = 4096 and m = 255, the first step carries q = 16 and
    // keeps r_ = 15, which is position 16 + 15/255.
    void Advance()
    {
        r_ += n_ - 1;
        if (r_ >= m_) {
            const std::uint64_t q = highMul32(r_, reciprocal_);
            r_ -= q * m_;
            k_ = std::uint32_t(std::min<std::uint64_t>(k_ + q, n_ - 1));
            Load();
        }
    }

private:
    void Load()
    {
        if (k_ < n_ - 1) {
            const std::int32_t d = std::int32_t(t_[k_ + 1]) - std::int32_t(t_[k_]);
            falling_ = d < 0;
            slope_ = std::uint64_t(falling_ ? -d : d);
        }
    }

    const std::uint16_t* t_;
    std::uint32_t n_;
    std::uint64_t m_;
    std::uint64_t reciprocal_;
    std::uint32_t k_ = 0;
    std::uint64_t r_ = 0;
    std::uint64_t slope_ = 0;
    bool falling_ = false;
};

// Linear read of a table at a 16.16 position, clamped to its last entry.
std::uint32_t ReadAt(const std::uint16_t* table, std::uint32_t n, std::uint64_t position)
{
    // Positions past the table read its last entry. The fraction is rounded by adding half before
    // the shift: entries 1000 and 2000 at position 1.5 give 1000 + 500 = 1500.
    const std::uint64_t last = std::uint64_t(n - 1) << 16;
    position = std::min(position, last);
    const auto index = std::uint32_t(position >> 16);
    if (index >= n - 1)
        return table[n - 1];
    const std::int64_t d = std::int64_t(table[index + 1]) - std::int64_t(table[index]);
    const std::int64_t v = table[index] + ((d * std::int64_t(position & 0xFFFF) + 32768) >> 16);
    return std::uint32_t(std::clamp<std::int64_t>(v, 0, 65535));
}

long GammaTable(double gamma, AlignedBuffer<std::uint16_t>& table, CurveDirection direction)
{
    // Input curves get x^gamma over 4096 entries, output curves x^(1/gamma) over 65536. With gamma
    // 2, output entry 16384 is (16384/65535)^0.5 · 65535 + 0.5 ≈ 32768.3, stored as 32768.
    const std::uint32_t entries = direction == CurveDirection::kInput ? kForwardEntries : kInvertedEntries;
    if (long rc = table.Resize(entries); rc != kOk)
        return rc;
    const double e = direction == CurveDirection::kInput ? gamma : 1.0 / gamma;
    for (std::uint32_t i = 0; i < entries; ++i) {
        const double v = std::pow(i / double(entries - 1), e) * 65535 + 0.5;
        table[i] = std::uint16_t(std::clamp(v, 0.0, 65535.0));
    }
    return kOk;
}

std::uint16_t ClampedEntry(double v)
{
    return std::uint16_t(std::clamp(v, 0.0, 65535.0));
}

// For each 16-bit value y, finds where the source table reaches y and stores that position scaled
// to 0..65535. With t = {0, 40000, 65535} and y = 20000, the search stops at j = 0 with x = 0.5,
// and 0.5 · 32767.5 is truncated to 16383.
long InvertedTable(const AlignedBuffer<std::uint16_t>& source, AlignedBuffer<std::uint16_t>& table)
{
    const std::uint16_t* t = source.data();
    const std::uint32_t n = std::uint32_t(source.size());
    if (long rc = table.Resize(kInvertedEntries); rc != kOk)
        return rc;
    const double scale = 65535.0 / (n - 1);
    // A table whose first entry is at least its last, equal ends included, takes the falling
    // branch.
    if (t[0] < t[n - 1]) {
        std::uint32_t j = 0;
        for (std::uint32_t i = 0; i < kInvertedEntries; ++i) {
            const std::uint32_t y = std::uint32_t(std::uint64_t(i) * 65535 / (kInvertedEntries - 1));
            // Values at or below the first entry map to 0, and those at or above the last entry
            // fill the rest with 65535.
            if (y <= t[0]) {
                table[i] = 0;
                j = 0;
            } else if (y >= t[n - 1]) {
                for (; i < kInvertedEntries; ++i)
                    table[i] = 65535;
                break;
            } else {
                // j only moves forward as y grows; if it reaches the end, the search restarts from
                // 0.
                while (!(y <= t[j + 1]))
                    if (++j >= n - 1)
                        j = 0;
                const double span = double(t[j + 1]) - t[j];
                const double x = span > 0 ? j + (y - double(t[j])) / span : j;
                table[i] = ClampedEntry(x * scale);
            }
        }
    } else {
        // This mirrors the rising case: values at or below the last entry map to 65535, those at
        // or above the first map to 0, and j walks down from n − 1.
        std::uint32_t j = n - 1;
        for (std::uint32_t i = 0; i < kInvertedEntries; ++i) {
            const std::uint32_t y = std::uint32_t(std::uint64_t(i) * 65535 / (kInvertedEntries - 1));
            if (y <= t[n - 1]) {
                table[i] = 65535;
                j = n - 1;
            } else if (y >= t[0]) {
                for (; i < kInvertedEntries; ++i)
                    table[i] = 0;
                break;
            } else {
                while (!(y <= t[j - 1]))
                    if (--j < 1)
                        j = n - 1;
                const double span = double(t[j - 1]) - t[j];
                const double x = span > 0 ? j - (y - double(t[j])) / span : j;
                table[i] = ClampedEntry(x * scale);
            }
        }
    }
    return kOk;
}

// A user curve needs two entries and a non-zero maximum; the handle refuses others.
bool Usable(const UserLutRecord& user)
{
    return user.curve.size() >= 2 && user.outBits >= 1 && user.outBits <= 16;
}

std::uint64_t Reciprocal(std::uint64_t m)
{
    return (std::uint64_t(1) << 32) / m;
}

// Fills maxIn + 1 entries, one per input code. Without a usable user curve, the profile curve is
// resampled across the codes. With one, the user curve is resampled instead and either replaces
// the profile curve or, when merged, is applied before it.
void BuildInputTable(std::uint16_t* out, std::uint32_t maxIn, const AlignedBuffer<std::uint16_t>& profile,
                     const UserLutRecord& user)
{
    const std::uint16_t* p = profile.data();
    const auto n = std::uint32_t(profile.size());
    if (!Usable(user)) {
        ResamplingWalk walk(p, n, maxIn);
        for (std::uint32_t i = 0; i <= maxIn; ++i, walk.Advance())
            out[i] = std::uint16_t(walk.Integer());
        return;
    }
    const auto userEntries = std::uint32_t(user.curve.size());
    const std::uint64_t userScale = Reciprocal((std::uint64_t(1) << user.outBits) - 1);
    ResamplingWalk walk(user.curve.data(), userEntries, maxIn);
    for (std::uint32_t i = 0; i <= maxIn; ++i, walk.Advance()) {
        const std::uint64_t v = walk.Fixed();
        if (!user.merge) {
            // The user value is stretched from its 0..2^outBits − 1 scale to 0..65535: at outBits
            // 8, the value 128 becomes 128 · 65535 / 255 = 32896.
            out[i] = std::uint16_t(std::min<std::uint64_t>(roundMul32(roundMul16(v, 65535), userScale), 65535));
        } else {
            // The user value picks a position along the profile curve, with its maximum landing on
            // the last entry, and the profile curve is read there.
            const std::uint64_t position = roundMul16(roundMul16(v, n - 1), userScale);
            out[i] = std::uint16_t(ReadAt(p, n, position));
        }
    }
}

// Fills 65536 entries indexed by the 16-bit value, each held to maxOut. Here a merged user curve
// is applied after the profile curve, the reverse of the input side.
void BuildOutputTable(std::uint16_t* out, std::uint64_t maxOut, const AlignedBuffer<std::uint16_t>& profile,
                      const UserLutRecord& user)
{
    const std::uint16_t* p = profile.data();
    const auto n = std::uint32_t(profile.size());
    auto store = [&](std::uint32_t i, std::uint64_t v) { out[i] = std::uint16_t(std::min(v, maxOut)); };
    if (!Usable(user)) {
        ResamplingWalk walk(p, n, 65535);
        for (std::uint32_t i = 0; i <= 65535; ++i, walk.Advance())
            store(i, roundMul32(roundMul16(walk.Fixed(), maxOut), 65537));
        return;
    }
    const auto userEntries = std::uint32_t(user.curve.size());
    const std::uint64_t userScale = Reciprocal((std::uint64_t(1) << user.outBits) - 1);
    if (!user.merge) {
        ResamplingWalk walk(user.curve.data(), userEntries, 65535);
        for (std::uint32_t i = 0; i <= 65535; ++i, walk.Advance())
            store(i, roundMul32(roundMul16(walk.Fixed(), maxOut), userScale));
        return;
    }
    const std::uint16_t* u = user.curve.data();
    ResamplingWalk walk(p, n, 65535);
    for (std::uint32_t i = 0; i <= 65535; ++i, walk.Advance()) {
        // The profile value picks a position along the user curve, clamped to its last entry. The
        // user curve is interpolated there in 16.16 before its maximum is scaled to maxOut.
        const std::uint64_t position =
            std::min<std::uint64_t>(roundMul16(roundMul16(walk.Fixed(), userEntries - 1), 65537),
                                    std::uint64_t(userEntries - 1) << 16);
        const auto index = std::uint32_t(position >> 16);
        std::int64_t value = std::int64_t(u[index]) * 65536;
        if (index < userEntries - 1)
            value += (std::int64_t(u[index + 1]) - u[index]) * std::int64_t(position & 0xFFFF);
        store(i, roundMul32(roundMul16(std::uint64_t(std::max<std::int64_t>(value, 0)), maxOut), userScale));
    }
}

// Profile curves always hold at least two entries; an empty one (never built)
// reads as the identity.
const AlignedBuffer<std::uint16_t>& CurveOrIdentity(const AlignedBuffer<std::uint16_t>& curve)
{
    static const AlignedBuffer<std::uint16_t> identity = [] {
        AlignedBuffer<std::uint16_t> b;
        if (b.Resize(2) == kOk) {
            b[0] = 0;
            b[1] = 65535;
        }
        return b;
    }();
    return curve.size() >= 2 ? curve : identity;
}

} // namespace

long CurveToTable(const ProfileCurve& curve, AlignedBuffer<std::uint16_t>& table, CurveDirection direction)
{
    switch (curve.kind) {
    case ProfileCurve::kGamma:
        return GammaTable(curve.gamma, table, direction);
    case ProfileCurve::kTable:
        if (curve.table.size() >= 2) {
            if (direction == CurveDirection::kOutput)
                return InvertedTable(curve.table, table);
            if (long rc = table.Resize(curve.table.size()); rc != kOk)
                return rc;
            std::copy(curve.table.data(), curve.table.data() + curve.table.size(), table.data());
            return kOk;
        }
        break;
    default:
        break;
    }
    if (long rc = table.Resize(2); rc != kOk)
        return rc;
    table[0] = 0;
    table[1] = 65535;
    return kOk;
}

namespace {

// An output table indexed by node codes of a wider coding: code i stands for the
// value (i - zero) / unit, which is clamped to 0..1 here, after interpolation,
// and read from the plain table (indexed by value x 65535) between its entries.
long RecodeOutputTable(std::uint16_t* table, const NodeCoding& coding)
{
    // The plain copy is needed because the loops below overwrite table while still reading its old
    // entries.
    AlignedBuffer<std::uint16_t> plain;
    if (long rc = plain.Resize(65536); rc != kOk)
        return rc;
    std::copy(table, table + 65536, plain.data());
    const std::int64_t unit = coding.unit;
    if (coding.lightness) {
        // code i holds relative luminance; the plain table is indexed by lightness
        // encoded as the gray stage encodes it
        const double white[3] = {1, 1, 1};
        for (std::int64_t i = 0; i < 65536; ++i) {
            // The code's luminance passes through L* and the gray stage's lightness encoding to a
            // position on the plain table, which is then read between neighbours and rounded.
            const double xyz[3] = {0, double(i - coding.zero) / double(unit), 0};
            double lab[3];
            XyzToLab(xyz, white, lab);
            const double at = std::clamp(EncodeLightness(lab[0]) / 65280.0, 0.0, 1.0) * 65535;
            const auto k = std::min<std::size_t>(std::size_t(at), 65534);
            const double v = plain[k] + (at - double(k)) * (double(plain[k + 1]) - plain[k]);
            table[i] = std::uint16_t(std::clamp(std::floor(v + 0.5), 0.0, 65535.0));
        }
        return kOk;
    }
    for (std::int64_t i = 0; i < 65536; ++i) {
        // Codes below zero read entry 0, and codes above zero + unit read the last entry. With
        // zero = 4096 and unit = 32768, code 20480 gives at = 32767 and rest = 16384, which is
        // halfway to entry 32768.
        const std::int64_t scaled = std::clamp<std::int64_t>(i - coding.zero, 0, unit) * 65535;
        const std::int64_t at = scaled / unit;
        const std::int64_t rest = scaled % unit;
        std::int64_t v = plain[std::size_t(at)];
        if (rest != 0)
            v += ((std::int64_t(plain[std::size_t(at) + 1]) - v) * rest * 2 + (v <= plain[std::size_t(at) + 1] ? unit : -unit)) /
                 (2 * unit);
        table[i] = std::uint16_t(v);
    }
    return kOk;
}

// The shortcut for 8-bit RGB rows through the processor form's (32, 3) table.
// Left unset (rows then take the general path) wherever it would not give the same bytes.
void PrepareByteCells(ColorTransform& t)
{
    // A table of any other type fails the cast, and rows keep the general path.
    const auto* lut = dynamic_cast<const CMultiLutAsm*>(t.lut.get());
    if (!lut || !lut->HasKernel() || lut->G != 32 || lut->I != 3 || lut->O != 3)
        return;
    if (t.inputBits != 8 || t.outputBits != 8 || t.inputChannels != 3 || t.outputChannels != 3 ||
        t.outputColorSpace == kSigLch)
        return;
    decltype(t.byteCells) cells(new (std::nothrow) ByteCells);
    if (!cells || !BuildByteCells(t.inputTables.data(), t.outputTables.data(), *cells))
        return;
    // The cells only point at the transform's refinement; they do not own it.
    if (t.shadows && t.shadows->active)
        cells->shadows = t.shadows.get();
    t.byteCells = std::move(cells);
}

} // namespace

long BuildCurveTables(ColorTransform& transform, long inputBits, long outputBits, const UserLutRecord* inputCurves,
                      const UserLutRecord* outputCurves)
{
    // Cells are made from the tables rebuilt below, so old ones must not outlive them; they are
    // made again last.
    transform.byteCells.reset();
    transform.inputBits = inputBits;
    transform.outputBits = outputBits;
    // At 8 bits, input tables hold 256 entries per channel and output values reach 255.
    const std::uint32_t inEntries = std::uint32_t(1) << inputBits;
    const std::uint32_t maxIn = inEntries - 1;
    const std::uint64_t maxOut = (std::uint64_t(1) << outputBits) - 1;
    const long inChannels = std::clamp(transform.inputChannels, 0L, 4L);
    const long outChannels = std::clamp(transform.outputChannels, 0L, 4L);
    if (long rc = transform.inputTables.Resize(std::size_t(inChannels) * inEntries); rc != kOk)
        return rc;
    if (long rc = transform.outputTables.Resize(std::size_t(outChannels) * 65536); rc != kOk)
        return rc;
    for (long c = inChannels - 1; c >= 0; --c)
        BuildInputTable(transform.inputTables.data() + std::size_t(c) * inEntries, maxIn,
                        CurveOrIdentity(transform.profileInputCurves[c]), inputCurves[c]);
    for (long c = outChannels - 1; c >= 0; --c)
        BuildOutputTable(transform.outputTables.data() + std::size_t(c) * 65536, maxOut,
                         CurveOrIdentity(transform.profileOutputCurves[c]), outputCurves[c]);
    // Recoding works on the finished plain tables, so it must follow the builds above.
    if (transform.lut)
        for (long c = 0; c < outChannels; ++c)
            if (!transform.lut->coding[c].Plain())
                if (long rc = RecodeOutputTable(transform.outputTables.data() + std::size_t(c) * 65536,
                                                transform.lut->coding[c]);
                    rc != kOk)
                    return rc;
    // This must come first: PrepareByteCells reads the refinement's active flag.
    PrepareShadowRefinement(transform, inputCurves, outputCurves);
    PrepareByteCells(transform);
    return kOk;
}

} // namespace tintara
