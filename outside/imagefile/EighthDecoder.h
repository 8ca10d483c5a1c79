#pragma once
// The eighth-size picture of a JPEG straight from its entropy-coded data.
// At an eighth of the size a block of a component at full resolution is one
// pixel, its DC coefficient over eight, and a block of a half-resolution
// component (the chroma of a 4:2:0 picture) is two by two pixels. libjpeg
// gets there through its whole decoding machinery: a coefficient buffer for
// the whole picture (88 MB for 5120x2880 colour) for a progressive file, and
// every coefficient of every block stored, zeroed and dispatched for a
// sequential one. Here the codes of coefficients no pixel needs are only
// walked, and the pixels are computed as libjpeg computes them (the same
// inverse DCT, rounding, range limit, upsampling and colour conversion), so
// that the picture is the one libjpeg gives.
//
// Only the plain cases are taken: 8-bit samples, Huffman coding, one grey
// component or three YCbCr ones sampled 4:4:4, 4:2:2 or 4:2:0 (progressive
// files not 4:2:0, whose chroma needs the AC scans), and a stream without
// anything libjpeg would warn about. Anything else answers false and the
// caller decodes through libjpeg, which gives its own verdict.
#include <cstddef>
#include <cstdint>

#include "outside/imagefile/Raster.h"

namespace jqfl {

// Where the entropy-coded data of a scan starting at `at` ends: the next
// marker that is neither a stuffed zero nor a restart marker (fill bytes
// before it passed over); `size` where there is none.
size_t endOfEntropyData(const uint8_t* data, size_t size, size_t at);

// Whether the file's last two bytes are its end-of-image marker.
inline bool endsWithEndMarker(const uint8_t* data, size_t size) {
    return size >= 2 && data[size - 2] == 0xFF && data[size - 1] == 0xD9;
}

enum class DcColour { Grey, YCbCrToRgb };

// Decodes `data` (a whole JPEG; a progressive file's scans of AC coefficients
// are passed over) into `out`, which holds ceil(width/8) x ceil(height/8)
// pixels of 1 (Grey) or 3 (RGB) bytes already. False, with `out` in any
// state, where the stream is not a plain case or holds anything out of the
// ordinary.
bool decodeEighth(const uint8_t* data, size_t size, DcColour colour, Raster& out);

}  // namespace jqfl
