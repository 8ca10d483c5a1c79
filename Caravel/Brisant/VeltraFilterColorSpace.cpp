/*
 * Converts the pixels of the first source between four layouts, codes 2, 3, 32 and 33, whose
 * pixels take one, two, three and six bytes as ConvertRow handles them. DoColorSpaceFiltering
 * picks the output code from the two output settings, falling back to the source's code for any
 * setting left at zero. ApplyPassThroughRule and FilterColorSpace keep m_passThrough true whenever
 * the output would equal the input, so the base forwards reads to the source instead of filling
 * its cache. Otherwise ProcessTile picks one of sixteen row conversions and walks the source tiles
 * under the stale region, converting each covered block row by row.
 */
#include "Caravel/Brisant/VeltraFilterColorSpace.h"

#include <cstring>

namespace {

// Index of the four codes the filter converts: 2, 3, 32, 33; -1 for any other.
int32_t CodeIndex(int32_t code)
{
    // The order of the indexes fixes the conversion number, source index times four plus output
    // index: converting 32 into 3 is 2 x 4 + 1 = 9.
    switch (code) {
    case 2: return 0;
    case 3: return 1;
    case 32: return 2;
    case 33: return 3;
    default: return -1;
    }
}

// For a code outside the four, ApplyPassThroughRule leaves m_passThrough as the settings alone
// decided it.
bool Convertible(int32_t code)
{
    return CodeIndex(code) >= 0;
}

// memcpy reads two bytes at any alignment, in the machine's own byte order.
inline uint16_t Load16(const unsigned char* p)
{
    uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
}

// Only the low 16 bits of v are stored.
inline void Store16(unsigned char* p, uint32_t v)
{
    const uint16_t w = static_cast<uint16_t>(v);
    std::memcpy(p, &w, 2);
}

inline uint32_t Grey(uint32_t r, uint32_t g, uint32_t b)
{
    // The weights 2, 5 and 1 add up to 8, so the result stays in the inputs' range: (255, 255,
    // 255) gives 255, (255, 0, 0) gives 510 >> 3 = 63, and 16-bit inputs cannot overflow 32 bits.
    return (2 * r + 5 * g + b) >> 3;
}

// Converts n pixels of one row; case = source index x 4 + output index.
void ConvertRow(int32_t conversion, const unsigned char* s, unsigned char* d, int32_t n)
{
    // conversion must lie in 0..15; ProcessTile checks both indexes before building it.
    switch (conversion) {
    case 0: std::memcpy(d, s, static_cast<size_t>(n)); break;                                      // 2 -> 2
    // Multiplying by 257 repeats the byte in both halves, so 0 stays 0 and 255 becomes 65535.
    case 1: for (int32_t i = 0; i < n; ++i) Store16(d + 2 * i, s[i] * 257u); break;                // 2 -> 3
    case 2: for (int32_t i = 0; i < n; ++i) d[3 * i] = d[3 * i + 1] = d[3 * i + 2] = s[i]; break;  // 2 -> 32
    case 3:                                                                                        // 2 -> 33
        for (int32_t i = 0; i < n; ++i) {
            const uint32_t w = s[i] * 257u;
            Store16(d + 6 * i, w);
            Store16(d + 6 * i + 2, w);
            Store16(d + 6 * i + 4, w);
        }
        break;
    // Narrowing keeps the high byte: 0x80FF gives 0x80.
    case 4: for (int32_t i = 0; i < n; ++i) d[i] = static_cast<unsigned char>(Load16(s + 2 * i) >> 8); break; // 3 -> 2
    case 5: std::memcpy(d, s, static_cast<size_t>(n) * 2); break;                                  // 3 -> 3
    case 6:                                                                                        // 3 -> 32
        for (int32_t i = 0; i < n; ++i)
            d[3 * i] = d[3 * i + 1] = d[3 * i + 2] = static_cast<unsigned char>(Load16(s + 2 * i) >> 8);
        break;
    case 7:                                                                                        // 3 -> 33
        for (int32_t i = 0; i < n; ++i) {
            // The two bytes are copied as they are, so no byte-order handling is needed.
            std::memcpy(d + 6 * i, s + 2 * i, 2);
            std::memcpy(d + 6 * i + 2, s + 2 * i, 2);
            std::memcpy(d + 6 * i + 4, s + 2 * i, 2);
        }
        break;
    case 8:                                                                                        // 32 -> 2
        // Three channels of one byte each are reduced to one byte by Grey.
        for (int32_t i = 0; i < n; ++i)
            d[i] = static_cast<unsigned char>(Grey(s[3 * i], s[3 * i + 1], s[3 * i + 2]));
        break;
    case 9:                                                                                        // 32 -> 3
        // Widening the channels before Grey keeps 16-bit precision: (255, 255, 255) becomes 65535
        // rather than 255 x 257 rounded down from a narrower sum.
        for (int32_t i = 0; i < n; ++i)
            Store16(d + 2 * i, Grey(s[3 * i] * 257u, s[3 * i + 1] * 257u, s[3 * i + 2] * 257u));
        break;
    case 10: std::memcpy(d, s, static_cast<size_t>(n) * 3); break;                                 // 32 -> 32
    case 11:                                                                                       // 32 -> 33
        // The loop runs over 3n channel values, not n pixels.
        for (int32_t i = 0; i < 3 * n; ++i)
            Store16(d + 2 * i, s[i] * 257u);
        break;
    case 12:                                                                                       // 33 -> 2
        // Grey is taken on the 16-bit values, then narrowed to its high byte.
        for (int32_t i = 0; i < n; ++i)
            d[i] = static_cast<unsigned char>(Grey(Load16(s + 6 * i), Load16(s + 6 * i + 2), Load16(s + 6 * i + 4)) >> 8);
        break;
    case 13:                                                                                       // 33 -> 3
        for (int32_t i = 0; i < n; ++i)
            Store16(d + 2 * i, Grey(Load16(s + 6 * i), Load16(s + 6 * i + 2), Load16(s + 6 * i + 4)));
        break;
    case 14:                                                                                       // 33 -> 32
        // As in case 11, the loop counts channel values, 3n of them.
        for (int32_t i = 0; i < 3 * n; ++i)
            d[i] = static_cast<unsigned char>(Load16(s + 2 * i) >> 8);  // the high byte
        break;
    case 15: std::memcpy(d, s, static_cast<size_t>(n) * 6); break;                                 // 33 -> 33
    default: break;
    }
}

}  // namespace

CVeltraFilterColorSpace::CVeltraFilterColorSpace(IVeltraManager* manager) : CVeltraFilterBase(manager, 1)
{
    m_passThrough = true;  // nothing to convert yet
}

CVeltraFilterColorSpace::~CVeltraFilterColorSpace() = default;

// A setting of zero is taken from sourceCode: planes 2 with depth 0 over source 3 (depth 2) gives
// 33. The result is 0 when a needed setting cannot be derived from an unknown code, or when a
// setting is outside 1 and 2.
int32_t CVeltraFilterColorSpace::DoColorSpaceFiltering(int32_t sourceCode) const
{
    int32_t planes = m_outputColorSpace;
    int32_t depth = m_outputBitDepth;
    if (planes == 0 || depth == 0) {
        int32_t p = 0, d = 0;
        switch (sourceCode) {
        case 2: p = 1; d = 1; break;
        case 3: p = 1; d = 2; break;
        case 32: p = 2; d = 1; break;
        case 33: p = 2; d = 2; break;
        default: break;
        }
        if (planes == 0)
            planes = p;
        if (depth == 0)
            depth = d;
    }
    if (planes == 1 && depth == 1) return 2;
    if (planes == 1 && depth == 2) return 3;
    if (planes == 2 && depth == 1) return 32;
    if (planes == 2 && depth == 2) return 33;
    return 0;
}

IVeltraError* CVeltraFilterColorSpace::GetFilteredColorSpace(IVeltraDataSource** sources, int32_t count,
                                                             int32_t* colorSpace)
{
    // With both settings given, the output does not depend on the source, so no source is needed
    // and the code passed in is ignored.
    if (m_outputColorSpace != 0 && m_outputBitDepth != 0) {
        *colorSpace = DoColorSpaceFiltering(0);
        return nullptr;
    }
    IVeltraDataSource* first = FirstOf(sources, count);
    if (!first)
        return NoSourceError(kCode, __LINE__);
    int32_t code = 0;
    if (IVeltraError* e = first->GetColorSpace(&code))
        return VeltraWrap(kCode, e);
    *colorSpace = DoColorSpaceFiltering(code);
    return nullptr;
}

IVeltraError* CVeltraFilterColorSpace::ApplyPassThroughRule()
{
    // Both settings zero means pass-through; otherwise a convertible source passes through only
    // when converting would leave its code unchanged, e.g. source 32 under planes 2, depth 1.
    m_passThrough = m_outputColorSpace == 0 && m_outputBitDepth == 0;
    if (m_passThrough || !HasSource())
        return nullptr;
    int32_t code = 0;
    if (IVeltraError* e = m_sources[0]->GetColorSpace(&code))
        return VeltraWrap(kCode, e);
    if (Convertible(code))
        m_passThrough = code == DoColorSpaceFiltering(code);
    return nullptr;
}

IVeltraError* CVeltraFilterColorSpace::SetOutputColorSpace(eOutputColorSpace colorSpace, eOutputBitDepth depth,
                                                           bool notify)
{
    // The same settings again change nothing and send no notification.
    if (colorSpace == m_outputColorSpace && depth == m_outputBitDepth)
        return nullptr;
    const bool connected = HasSource();
    IVeltraDataDestination::ChangeColorSpace change{0, 0};
    // The old code is read through the filter's own GetColorSpace before the settings change, so
    // it reflects the old output and routing.
    if (connected && notify && IsEnabled())
        if (IVeltraError* e = GetColorSpace(&change.oldColorSpace))
            return VeltraWrap(kCode, e);
    m_outputColorSpace = colorSpace;
    m_outputBitDepth = depth;
    m_changed = true;
    // The pass-through rule runs before the new code is read, so that read already goes the new
    // route.
    if (IVeltraError* e = ApplyPassThroughRule())
        return e;
    // Without notification, or while disabled, the new settings take effect silently.
    if (!notify || !IsEnabled())
        return nullptr;
    // Without a source both codes stay 0 in the notification.
    if (connected)
        if (IVeltraError* e = GetColorSpace(&change.newColorSpace))
            return VeltraWrap(kCode, e);
    return VeltraWrap(kCode, VeltraSendDataNotification(this, kVeltraNotifyColorSpace, &change));
}

IVeltraError* CVeltraFilterColorSpace::VeltraAddedDataSource(const IVeltraDataSource* source)
{
    // The base registers the source first, so the rule can read it at m_sources[0].
    if (IVeltraError* e = CVeltraFilterBase::VeltraAddedDataSource(source))
        return VeltraWrap(kCode, e);
    return ApplyPassThroughRule();
}

IVeltraError* CVeltraFilterColorSpace::VeltraRemovedDataSource(const IVeltraDataSource* source)
{
    if (IVeltraError* e = CVeltraFilterBase::VeltraRemovedDataSource(source))
        return VeltraWrap(kCode, e);
    return ApplyPassThroughRule();
}

IVeltraError* CVeltraFilterColorSpace::FilterUpdateAll(IVeltraDataSource* source)
{
    // The rule is brought up to date before the base handles the update, so the base sees the
    // current pass-through state.
    if (IVeltraError* e = ApplyPassThroughRule())
        return e;
    return VeltraWrap(kCode, CVeltraFilterBase::FilterUpdateAll(source));
}

IVeltraError* CVeltraFilterColorSpace::FilterColorSpace(IVeltraDataSource* source,
                                                        IVeltraDataDestination::ChangeColorSpace* change)
{
    // Without change data the base handles the notification unchanged.
    if (!change)
        return VeltraWrap(kCode, CVeltraFilterBase::FilterColorSpace(source, change));
    // The rule is recomputed from the codes in the notification, not by asking the source.
    // Example: under planes 1, depth 1, a source going from 32 to 33 keeps the output at 2.
    m_passThrough = m_outputColorSpace == 0 && m_outputBitDepth == 0;
    const bool connected = HasSource();
    const int32_t oldOut = DoColorSpaceFiltering(change->oldColorSpace);
    const int32_t newOut = DoColorSpaceFiltering(change->newColorSpace);
    if (!m_passThrough && connected)
        m_passThrough = change->newColorSpace == newOut;
    // A different output code is a change of description, which the base passes downstream.
    if (newOut != oldOut)
        return VeltraWrap(kCode, CVeltraFilterBase::FilterColorSpace(source, change));
    // the output code stays: every pixel changed, the description did not
    m_changed = true;
    // The output code is the same but every pixel may differ, so a data notification covering the
    // source's whole size goes downstream.
    int32_t w = 0, h = 0;
    if (!connected)
        return nullptr;
    if (IVeltraError* e = m_sources[0]->GetSize(&w, &h))
        return VeltraWrap(kCode, e);
    VeltraRect all{0, 0, w, h};
    return VeltraWrap(kCode, VeltraSendDataNotification(this, kVeltraNotifyData, &all));
}

IVeltraError* CVeltraFilterColorSpace::ProcessTile(IVeltraTile* tile, CProcessInfo* info)
{
    IVeltraDataSource** sources = nullptr;
    int32_t count = 0;
    // A process run reads its own sources; a cache fill reads the filter's.
    SourcesFor(info, &sources, &count);
    TileTarget out(tile);
    // A tile with nothing left to produce succeeds before the sources are checked, so it needs no
    // source.
    if (!out.FindRegion())
        return nullptr;
    if (!sources || count < 1 || !sources[0])
        return NoSourceError(kCode, __LINE__);
    IVeltraDataSource* source = sources[0];

    // build: source and output layouts, the conversion case
    int32_t sourceCode = 0;
    if (IVeltraError* e = source->GetColorSpace(&sourceCode))
        return VeltraWrap(kCode, e);
    const int32_t outputCode = DoColorSpaceFiltering(sourceCode);
    // Bytes per pixel come from bits per pixel divided by 8.
    const int32_t sourceBytes = IVeltraDataSource::GetBitsPerPixel(sourceCode) / 8;
    const int32_t outputBytes = IVeltraDataSource::GetBitsPerPixel(outputCode) / 8;
    const int32_t sourceIndex = CodeIndex(sourceCode);
    if (sourceIndex < 0)
        return IVeltraError::Add(nullptr, kCode, __LINE__, "Bad source data color space");
    const int32_t outputIndex = CodeIndex(outputCode);
    if (outputIndex < 0)
        return IVeltraError::Add(nullptr, kCode, __LINE__, "Bad destination data color space");
    const int32_t conversion = sourceIndex * 4 + outputIndex;

    // generate: walk the source tiles over the region, converting each covered block row by row
    if (IVeltraError* e = out.Lock())
        return VeltraWrap(kCode, e);
    // Each covered block starts at the same picture point in source and output; both pointers then
    // advance by their own row strides, which may differ, and n pixels are converted per row.
    IVeltraError* err = WalkSourceTiles(source, out.region, kCode, sourceBytes, [&](const SourceBlock& b) {
        const unsigned char* s = b.bits;
        unsigned char* d = out.At(b.covered.left, b.covered.top, outputBytes);
        const int32_t n = b.covered.right - b.covered.left;
        for (int32_t y = b.covered.top; y < b.covered.bottom; ++y, s += b.rowBytes, d += out.rowBytes)
            ConvertRow(conversion, s, d, n);
        return static_cast<IVeltraError*>(nullptr);
    });
    // The tile is told its pixels are produced only when the walk succeeded; an error from Finish
    // is chained onto the walk's.
    if (IVeltraError* e = out.Finish(err == nullptr))
        err = IVeltraError::AddWorker(&err, kCode, __LINE__, e);
    return VeltraWrap(kCode, err);
}
