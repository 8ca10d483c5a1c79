#pragma once

#include "Caravel/Tintara/AlignedBuffer.h"
#include "Caravel/Tintara/ProfileReader.h"

#include <cstddef>
#include <cstdint>

namespace tintara {

struct ColorTransform;
struct UserLutRecord;

// The deep shadows of a steep output curve at 8 bits. A gamma of 2.6 spends its
// first five 8-bit codes on 16-bit values 0..3, finer than the link's 16-bit
// nodes and its truncating steps can tell apart, so those codes would come out
// several codes off. Where a channel's output byte is that dark, the channel is
// worked out again in doubles: the link's node values as they were before coding
// (floats), the input samples through the input curves, and the output curve's
// own code boundaries. Every kernel form gives the same bytes, so every form
// refines the same channels the same way.
//
// Made for matrix/TRC and gray links (their curves are kept as the profile gives
// them), 8 bits in and out, without user curves; other links never refine.
struct ShadowRefinement {
    // kept with the link
    long grid = 0;
    long inputs = 0;
    long outputs = 0;
    AlignedBuffer<float> nodes; // outputs per node, the link's node order
    ProfileCurve inputCurves[3];
    ProfileCurve outputCurves[3];

    // set with the curve tables
    bool active = false;
    double coordinate[3][256] = {}; // grid coordinate 0..1 of each 8-bit sample
    double boundary[3][255] = {};   // value at which output code k turns into k + 1
    // Output bytes under which a channel is worked out again (0: never); the
    // bound covers every node code too low to be trusted.
    std::uint8_t limit[4] = {};
    // Node codes (as the link's interpolation gives them, before the output tables;
    // every kernel form gives the same) under which a channel's value is surely
    // below 0 (0: none). Working such a channel out again gives code 0, which the
    // output table gives too, so it is left as it is: in a photograph most channels
    // under their limits are colours the output clips, far below 0.
    std::uint16_t settledBelow[4] = {};
    // The refined channels of every pixel whose samples all lie under kDarkSide, worked
    // out once (kDarkStride bytes a pixel, the first sample running fastest; the bytes
    // past the outputs are 0): dark pictures are mostly such pixels, and a look-up costs
    // far less than the refinement. Four bytes a pixel, so that one entry is one load.
    static constexpr int kDarkSide = 32;
    static constexpr std::size_t kDarkStride = 4;
    AlignedBuffer<std::uint8_t> dark;

    // Output channel c of the pixel whose 8-bit input samples are given.
    std::uint8_t Refine(const std::uint8_t* samples, long c) const;
    // The pixel's channels whose output bytes lie under their limits and whose node
    // codes (`codes`, one a channel) are not settled, worked out again.
    void RefinePixel(const std::uint8_t* samples, std::uint8_t* out, std::ptrdiff_t channelStep,
                     const std::uint16_t* codes) const
    {
        const std::uint8_t* known = Dark(samples);
        for (long c = 0; c < outputs; ++c)
            if (out[c * channelStep] < limit[c] && codes[c] >= settledBelow[c])
                out[c * channelStep] = known ? known[c] : Refine(samples, c);
    }
    // The pixel's entry in `dark`, or null.
    const std::uint8_t* Dark(const std::uint8_t* samples) const
    {
        static_assert((kDarkSide & (kDarkSide - 1)) == 0, "one test of the samples' bits");
        if (dark.empty())
            return nullptr;
        if (inputs == 1)
            return samples[0] < kDarkSide ? dark.data() + std::size_t(samples[0]) * kDarkStride : nullptr;
        if ((samples[0] | samples[1] | samples[2]) >= kDarkSide)
            return nullptr;
        return dark.data() + DarkIndex(samples) * kDarkStride;
    }
    // The entry of a three-sample pixel known to be dark.
    static std::size_t DarkIndex(const std::uint8_t* samples)
    {
        return samples[0] + kDarkSide * (samples[1] + std::size_t(kDarkSide) * samples[2]);
    }
};

// Arms (or disarms) the refinement for the transform's bit sizes and user curves;
// called once the output tables and the node codings are known.
void PrepareShadowRefinement(ColorTransform& transform, const UserLutRecord* inputCurves,
                             const UserLutRecord* outputCurves);

// A row already packed through the output tables, its dark channels worked out
// again. samples: the row's input samples, pixel after pixel; codes: its node
// codes before the output tables, nodeSize a pixel.
void RefineShadowRow(const ShadowRefinement& shadows, const std::uint8_t* samples, const std::uint16_t* codes,
                     std::size_t nodeSize, std::uint8_t* row, long width, bool planar, std::ptrdiff_t planeBytes);

} // namespace tintara
