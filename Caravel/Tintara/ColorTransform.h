#pragma once

#include "Caravel/Tintara/AlignedBuffer.h"
#include "Caravel/Tintara/MultiLutWorkBase.h"
#include "Caravel/Tintara/UserLutRecord.h"

#include <cstdint>
#include <memory>

namespace tintara {

struct ByteCells;
struct ShadowRefinement;

// The transform's internal pieces are destroyed where their types are known
// (ColorTransform.cpp), so this header needs none of theirs.
struct ByteCellsDeleter {
    void operator()(ByteCells* cells) const;
};
struct ShadowRefinementDeleter {
    void operator()(ShadowRefinement* shadows) const;
};

// The device link held by a handle: input tables, one multi-dimensional table,
// output tables. Conversions only read it (their rows are their own).
struct ColorTransform {
    long intent = 0;
    long proofMode = 0;
    AlignedBuffer<std::uint16_t> profileInputCurves[4];
    AlignedBuffer<std::uint16_t> profileOutputCurves[4];
    std::uint32_t inputColorSpace = 0;
    std::uint32_t outputColorSpace = 0;
    long inputChannels = 0;
    long outputChannels = 0;
    long inputBits = 0;
    long outputBits = 0;
    AlignedBuffer<std::uint16_t> inputTables;
    std::unique_ptr<CMultiLutWorkBase> lut;
    AlignedBuffer<std::uint16_t> outputTables;
    // Set where 8-bit three-channel rows can skip the u16 rows (see ByteCells).
    std::unique_ptr<ByteCells, ByteCellsDeleter> byteCells;
    // Set for links whose deep shadows are worked out again at 8 bits.
    std::unique_ptr<ShadowRefinement, ShadowRefinementDeleter> shadows;
};

// Builds the link from two profile images. The handle calls it for each full rebuild,
// once it has read fresh profile bytes; a change of user curves alone skips it.
long BuildTransform(ColorTransform& transform, const std::uint8_t* inputImage, std::size_t inputLength,
                    const std::uint8_t* outputImage, std::size_t outputLength, long intent, long proofMode,
                    long inputBits, long outputBits, const UserLutRecord* inputCurves,
                    const UserLutRecord* outputCurves);

} // namespace tintara
