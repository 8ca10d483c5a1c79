#pragma once
// TIFF through libtiff, read from memory and written to a path.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "outside/imagefile/Raster.h"

namespace jqfl {

struct TiffHeader {
    int width = 0;
    int height = 0;
    int depth = 1;
    int colorModel = 0;
    std::vector<uint8_t> iptc;  // raw IIM block of tag 33723
};

int32_t readTiffHeader(const uint8_t* data, size_t size, TiffHeader& header);
int32_t decodeTiff(const uint8_t* data, size_t size, Raster& out);

struct TiffTextTag {
    uint32_t tag;
    std::string text;
};

// What a TIFF's own directory carries beside its pixels and stays true of new ones.
struct TiffExtras {
    std::vector<uint8_t> icc;   // colour profile
    std::string xmp;            // XMP packet
    double xResolution = 0;     // 0: none
    double yResolution = 0;
    uint16_t resolutionUnit = 0;
    // How the samples are stored, kept when the file's own samples are written
    // again (turned): the compression (a lossless one libtiff can write; else
    // none) with its predictor, and the meaning of each sample beyond the
    // colour ones (alpha).
    uint16_t compression = 1;   // none
    uint16_t predictor = 1;     // none
    std::vector<uint16_t> extraSamples;
    // What the samples mean and how many bits each has: -1 for grey or RGB by
    // the count of colour samples (0 is white-is-zero grey), and 0 for the
    // raster's depth in whole bytes. Fewer bits than the raster holds (1, 2,
    // 4, 12, 20) are packed again.
    int photometric = -1;
    uint16_t bitsPerSample = 0;
    uint16_t sampleFormat = 1;  // unsigned integers
    std::vector<uint16_t> colourMap;  // a palette's red, then green, then blue entries
    uint16_t inkSet = 0;        // 0: none written
    // The order of the bits in each byte as the file states it (0: not
    // stated; 2: lowest first, as fax machines send them): libtiff writes
    // them so again.
    uint16_t fillOrder = 0;
};

// The file's samples as stored, every one of them (alpha and other extra
// samples too), in one contiguous raster of whole bytes per sample, with how
// they are stored in `storage`, whether the file keeps them in strips or
// tiles, interleaved or in planes; JQFL_UNSUPPORTED for samples that only
// make sense through a colour conversion (subsampled YCbCr, old-style JPEG,
// LogLuv), of more than 32 bits that are not whole bytes, or more samples a
// pixel than a picture carries (over 64).
int32_t decodeTiffSamples(const uint8_t* data, size_t size, Raster& out, TiffExtras& storage);

// Writes a TIFF in contiguous strips: by default RGB or grey (with the
// extras' extra samples last in each pixel); the extras may name another
// meaning, depth and palette of the samples. With the given text tags, IPTC
// block and extras.
int32_t encodeTiff(const Raster& in, const std::string& path, const std::vector<TiffTextTag>& texts,
                   const std::vector<uint8_t>& iptc, const TiffExtras& extras = {});

}  // namespace jqfl
