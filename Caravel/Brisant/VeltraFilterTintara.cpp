/*
 * Converts the first source's pixels through a shared CVeltraFilterTintaraEngine, writing
 * converted blocks straight into each tile. The filter holds the engine through a registered
 * Pointer and registers itself as a user. Each change to the engine or the curves sets m_changed
 * and bumps m_changeCounter. ProcessTile passes that counter to ProcessFor, and ProcessFor runs
 * CheckTintara under the engine's exclusive lock whenever the engine is not set up for this filter
 * at that counter. CheckTintara in turn hands the stored curves to SetupProcess. CheckCache
 * follows the engine's own change counter, so a change made on the engine side also marks the
 * filter changed.
 */
#include "Caravel/Brisant/VeltraFilterTintara.h"

#include <cstring>
#include <new>

namespace {

// Planes and bits per component of the codes the engine converts (not palette indexes,
// raw sensor data or bit pictures); 0 planes and bits for any other.
void Layout(int32_t code, int32_t* planes, int32_t* bits)
{
    *planes = *bits = 0;
    if (code == 19 || code == 64 || code == 65)
        return;
    // Lookup failures and layouts below 8 bits per component also come back as 0 planes and 0
    // bits.
    if (!IVeltraDataSource::GetSampleLayout(code, planes, bits) || *bits < 8)
        *planes = *bits = 0;
}

// Gives 0 for any code that Layout rejects, which ProcessTile's plane check then compares against
// the engine's component count.
int32_t PlanesOf(int32_t code)
{
    int32_t planes = 0, bits = 0;
    Layout(code, &planes, &bits);
    return planes;
}

}  // namespace

CVeltraFilterTintara::CVeltraFilterTintara(IVeltraManager* manager) : CVeltraFilterBase(manager, 1) {}

// StopUse comes first so that the engine drops this filter and any set-up tied to it. Removing the
// reference last can delete the engine, so nothing touches it afterwards.
CVeltraFilterTintara::~CVeltraFilterTintara()
{
    if (CVeltraFilterTintaraEngine* engine = m_engine.Get()) {
        engine->StopUse(this);
        engine->RemoveReferencedObjectPointer(&m_engine);  // may end the engine
    }
}

int32_t CVeltraFilterTintara::GetBitsPerComponent(int32_t colorSpace)
{
    int32_t planes = 0, bits = 0;
    Layout(colorSpace, &planes, &bits);
    return bits;
}

// Looks up the output profile's signature against the output bit depth; any depth other than 8 or
// 16 gives 0. A 16-bit depth picks the wide column and 8 bits the narrow one, so "GRAY" yields 3
// at 16 bits and 2 at 8. A 0 in the table and an unknown signature both mean there is no code.
int32_t CVeltraFilterTintara::OutputColorSpace() const
{
    const CVeltraFilterTintaraEngine* engine = m_engine.Get();
    if (!engine)
        return 0;
    // The signature has four bytes and no terminator, which is why rows are compared with memcmp
    // over 4 bytes.
    char s[4];
    engine->GetProfileInfo(true, s, nullptr);
    const int32_t bits = engine->GetBitsPerComponent(true);
    if (bits != 8 && bits != 16)
        return 0;
    static const struct {
        char signature[5];
        int32_t wide, narrow;
    } table[] = {{"RGB ", 33, 32}, {"CMYK", 0, 34}, {"GRAY", 3, 2}, {"Lab ", 36, 0},
                 {"HLS ", 35, 39}, {"Lch ", 35, 39}, {"YCbr", 37, 0}};
    for (const auto& row : table)
        if (std::memcmp(s, row.signature, 4) == 0)
            return bits == 16 ? row.wide : row.narrow;
    return 0;
}

IVeltraError* CVeltraFilterTintara::GetFilteredColorSpace(IVeltraDataSource**, int32_t, int32_t* colorSpace)
{
    *colorSpace = OutputColorSpace();
    return nullptr;
}

// The module argument is ignored. Source 0 must exist, and every caller checks HasSource first.
IVeltraError* CVeltraFilterTintara::NotifyAllPixels(int32_t)
{
    int32_t w = 0, h = 0;
    if (IVeltraError* e = m_sources[0]->GetSize(&w, &h))
        return VeltraWrap(kCode, e);
    VeltraRect all{0, 0, w, h};
    return VeltraWrap(kCode, VeltraSendDataNotification(this, kVeltraNotifyData, &all));
}

// The old colour space is read before the switch, and only when a notification can follow.
IVeltraError* CVeltraFilterTintara::SetTintaraEngine(CVeltraFilterTintaraEngine* engine, bool notify)
{
    IVeltraDataDestination::ChangeColorSpace change;
    if (notify && m_engine && HasSource())
        change.oldColorSpace = OutputColorSpace();
    // StartUse appends without checking for duplicates, so StopUse runs even when the same engine
    // is set again; otherwise this filter would be listed twice.
    if (CVeltraFilterTintaraEngine* old = m_engine.Get())
        old->StopUse(this);
    if (engine != m_engine.Get()) {
        if (CVeltraFilterTintaraEngine* old = m_engine.Get()) {
            // The Pointer is cleared before the reference is removed, because removing it may
            // delete the old engine.
            m_engine.Reset();
            old->RemoveReferencedObjectPointer(&m_engine);
        }
        m_engine.Set(engine);
        if (engine)
            engine->AddReferencedObjectPointer(&m_engine);
    }
    // The bumped counter makes the next tile's ProcessFor run a new set-up.
    m_changed = true;
    ++m_changeCounter;
    if (engine)
        engine->StartUse(this);
    if (!notify || !IsEnabled() || !engine || !HasSource())
        return nullptr;
    change.newColorSpace = OutputColorSpace();
    // An output colour space of 0 has no code to announce, so no notification is sent.
    if (change.newColorSpace == 0)
        return nullptr;
    return VeltraWrap(kCode, VeltraSendDataNotification(this, kVeltraNotifyColorSpace, &change));
}

// Null tables count as zero curves, and zero curves clear both bit widths. The stored curves then
// notify that every pixel changed.
IVeltraError* CVeltraFilterTintara::SetLUT(bool output, bool merge, const uint16_t* const* tables, int32_t inBits,
                                           int32_t outBits, int32_t count, bool notify)
{
    if (!tables)
        count = 0;
    if (count == 0)
        inBits = outBits = 0;
    // the library takes 0..16 bits; four channels at most
    if (inBits < 0 || inBits > 16 || outBits < 0 || outBits > 16 || count < 0 || count > 4)
        return IVeltraError::Add(nullptr, kCode, __LINE__, 0, kVeltraBadArgument);
    m_changed = true;
    ++m_changeCounter;
    Curves& c = output ? m_output : m_input;
    // The table length is 2^inBits: inBits 10 gives 1024 entries.
    const size_t entries = size_t{1} << inBits;
    for (int32_t i = 0; i < count; ++i) {
        // An existing buffer is reused only when the stored width is at least the new one;
        // otherwise it would be too small.
        if (c.inBits < inBits)
            c.tables[i].reset();
        if (!c.tables[i]) {
            c.tables[i].reset(new (std::nothrow) uint16_t[entries]);
            if (!c.tables[i])
                return IVeltraError::Add(nullptr, kCode, __LINE__, 0, kVeltraOutOfMemory);
        }
        if (tables[i])
            std::memcpy(c.tables[i].get(), tables[i], entries * sizeof(uint16_t));
        else
            c.tables[i].reset();  // this channel without a curve
    }
    // Channels beyond count lose their curves.
    for (int32_t i = count; i < 4; ++i)
        c.tables[i].reset();
    c.merge = merge;
    c.inBits = inBits;
    c.outBits = outBits;
    if (!notify || !IsEnabled() || !HasSource())
        return nullptr;
    return NotifyAllPixels(kCode);
}

IVeltraError* CVeltraFilterTintara::GetLUTInfo(bool output, bool* merge, int32_t* inBits, int32_t* outBits,
                                               int32_t* count) const
{
    const Curves& c = output ? m_output : m_input;
    if (merge)
        *merge = c.merge;
    if (inBits)
        *inBits = c.inBits;
    if (outBits)
        *outBits = c.outBits;
    // Counts the leading channels that have a table and stops at the first empty one. With tables
    // 0 and 1 set, 2 empty and 3 set, the count is 2.
    if (count) {
        int32_t n = 0;
        while (c.inBits != 0 && n < 4 && c.tables[n])
            ++n;
        *count = n;
    }
    return nullptr;
}

IVeltraError* CVeltraFilterTintara::GetLUT(bool output, uint16_t* const* tables, int32_t inBits, int32_t,
                                           int32_t count) const
{
    const Curves& c = output ? m_output : m_input;
    // inBits may not exceed the stored width. Each channel gets the first 2^inBits entries,
    // outBits is ignored, and a channel with no table on either side is left untouched.
    if (!tables || inBits < 0 || inBits > c.inBits || count < 0 || count > 4)
        return IVeltraError::Add(nullptr, kCode, __LINE__, 0, kVeltraBadArgument);
    for (int32_t i = 0; i < count; ++i)
        if (tables[i] && c.tables[i])
            std::memcpy(tables[i], c.tables[i].get(), (size_t{1} << inBits) * sizeof(uint16_t));
    return nullptr;
}

IVeltraError* CVeltraFilterTintara::CheckCache()
{
    if (const CVeltraFilterTintaraEngine* engine = m_engine.Get()) {
        // Picks up changes made on the engine's side, such as profiles, bit depths or intent,
        // before the base class checks its cache.
        if (engine->GetChangeCounter() != m_seenEngineChange) {
            m_changed = true;
            m_seenEngineChange = engine->GetChangeCounter();
        }
    }
    return CVeltraFilterBase::CheckCache();
}

IVeltraError* CVeltraFilterTintara::FilterColorSpace(IVeltraDataSource* source,
                                                     IVeltraDataDestination::ChangeColorSpace* change)
{
    if (!IsEnabled())
        return VeltraWrap(kCode, CVeltraFilterBase::FilterColorSpace(source, change));
    // the output code follows the engine: a new input code changes every pixel
    m_changed = true;
    ++m_changeCounter;
    if (!m_engine || !HasSource())
        return nullptr;
    return NotifyAllPixels(kCode);
}

// Runs only as ProcessTile's setUp, after the engine has been checked for null. When the engine
// was last set up for this filter at this counter, only the parameters are reapplied; if none were
// pending it stops there. After an actual reset, or for any other filter or counter, SetupProcess
// resends the curves and rebuilds the transform.
IVeltraError* CVeltraFilterTintara::CheckTintara(IVeltraDataSource**, int32_t)
{
    CVeltraFilterTintaraEngine* engine = m_engine.Get();
    const CVeltraFilterTintaraEngine::Setup& setup = engine->GetProcessSetup();
    if (setup.user == this && setup.changeCounter == m_changeCounter) {
        bool changed = false;
        if (IVeltraError* e = engine->ResetParameters(&changed))
            return VeltraWrap(kCode, e);
        if (!changed)
            return nullptr;
    }
    const uint16_t* in[4] = {m_input.tables[0].get(), m_input.tables[1].get(), m_input.tables[2].get(),
                             m_input.tables[3].get()};
    const uint16_t* out[4] = {m_output.tables[0].get(), m_output.tables[1].get(), m_output.tables[2].get(),
                              m_output.tables[3].get()};
    return VeltraWrap(kCode, engine->SetupProcess(this, m_changeCounter, m_input.merge, in, m_input.inBits, m_input.outBits,
                                     m_output.merge, out, m_output.inBits, m_output.outBits));
}

IVeltraError* CVeltraFilterTintara::ProcessTile(IVeltraTile* tile, CProcessInfo* info)
{
    IVeltraDataSource** sources = nullptr;
    int32_t count = 0;
    SourcesFor(info, &sources, &count);
    TileTarget out(tile);
    // A tile with no region to fill is no error.
    if (!out.FindRegion())
        return nullptr;
    if (!sources || count < 1 || !sources[0])
        return NoSourceError(kCode, __LINE__);
    CVeltraFilterTintaraEngine* engine = m_engine.Get();
    if (!engine)
        return IVeltraError::Add(nullptr, kCode, __LINE__, "Bad destination data color space");
    IVeltraDataSource* source = sources[0];

    // layouts that match the transform on both sides (the set-up comes with each block)
    const int32_t outputCode = OutputColorSpace();
    if (outputCode == 0)
        return IVeltraError::Add(nullptr, kCode, __LINE__, "Bad destination data color space");
    int32_t sourceCode = 0;
    if (IVeltraError* e = source->GetColorSpace(&sourceCode))
        return VeltraWrap(kCode, e);
    int32_t inputComponents = 0;
    engine->GetProfileInfo(false, nullptr, &inputComponents);
    const int32_t inputBits = engine->GetBitsPerComponent(false);
    // Input depths above 8 bits require 16-bit source samples, so a 12-bit input profile depth
    // needs a 16-bit source layout.
    const int32_t sampleBits = inputBits > 8 ? 16 : 8;
    if (PlanesOf(sourceCode) != inputComponents || GetBitsPerComponent(sourceCode) != sampleBits)
        return IVeltraError::Add(nullptr, kCode, __LINE__, "Bad source data color space");
    const int32_t sourceBytes = IVeltraDataSource::GetBitsPerPixel(sourceCode) / 8;
    const int32_t outputBytes = IVeltraDataSource::GetBitsPerPixel(outputCode) / 8;

    // generate: each covered block through the engine, straight into the tile
    if (IVeltraError* e = out.Lock())
        return VeltraWrap(kCode, e);
    // Captured by reference and run by ProcessFor under the exclusive lock, and only when the
    // engine is not already set up for this filter and counter.
    const std::function<IVeltraError*()> setUp = [&] { return CheckTintara(sources, count); };
    IVeltraError* err = WalkSourceTiles(source, out.region, kCode, sourceBytes, [&](const SourceBlock& b) {
        // Each block is converted from the source bits into the tile at the block's covered
        // top-left corner, using the covered width and height and each side's row stride.
        return engine->ProcessFor(this, m_changeCounter, setUp, b.bits,
                                  out.At(b.covered.left, b.covered.top, outputBytes),
                                  b.covered.right - b.covered.left, b.covered.bottom - b.covered.top, b.rowBytes,
                                  out.rowBytes);
    });
    // Finish always follows a successful Lock and is told whether the walk succeeded; any error it
    // returns is chained onto the walk's error.
    if (IVeltraError* e = out.Finish(err == nullptr))
        err = IVeltraError::AddWorker(&err, kCode, __LINE__, e);
    return VeltraWrap(kCode, err);
}
