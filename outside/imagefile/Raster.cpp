/*
 * Sizes, allocates and transforms packed pixel grids. rasterBytes is the one size test that
 * rasterCheck and both allocators build on, so no raster is made over kMaxRasterBytes.
 * conformRaster rebuilds a raster at a new channel count and sample width and swaps it in.
 * resampleRaster scales width and then height in two separable fixed-point passes, each driven by
 * a table of weights per output sample. turnRaster and mirrorRaster move whole pixels without
 * changing their values, and the orientation helpers turn tag codes into the quarter-turn counts
 * turnRaster takes.
 */
#include "outside/imagefile/Raster.h"

#include "outside/imagefile/JqFileLib.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace jqfl {

// Zero is the single refusal value, for a non-positive side as well as for a size over
// kMaxRasterBytes, so callers need only test for zero; for example 4000 x 3000 x 3 x 1 gives
// 36,000,000 bytes, well under the 536,870,912 bound.
uint64_t rasterBytes(int width, int height, int channels, int depth) {
    if (width <= 0 || height <= 0 || channels <= 0 || depth <= 0)
        return 0;
    const uint64_t bytes = static_cast<uint64_t>(width) * static_cast<uint64_t>(height) *
                           static_cast<uint64_t>(channels) * static_cast<uint64_t>(depth);
    return bytes > kMaxRasterBytes ? 0 : bytes;
}

int32_t rasterCheck(int width, int height, int channels, int depth) {
    if (width <= 0 || height <= 0 || channels <= 0 || depth <= 0)
        return JQFL_BAD_PARAMETER;
    // Splits the two cases that rasterBytes folds into zero, once the non-positive sides have been
    // ruled out above.
    return rasterBytes(width, height, channels, depth) == 0 ? JQFL_TOO_LARGE : JQFL_OK;
}

bool allocateRasterForOverwrite(Raster& r, int width, int height, int channels, int depth) {
    // On any false return r is left as it was: the size test comes before any change, resize keeps
    // the old buffer if it throws, and the fields are written only after the buffer has grown.
    const uint64_t bytes = rasterBytes(width, height, channels, depth);
    if (bytes == 0)
        return false;
    try {
        r.data.resize(static_cast<size_t>(bytes));
    } catch (const std::bad_alloc&) {
        return false;
    }
    r.width = width;
    r.height = height;
    r.channels = channels;
    r.depth = depth;
    return true;
}

bool allocateRaster(Raster& r, int width, int height, int channels, int depth) {
    if (!allocateRasterForOverwrite(r, width, height, channels, depth))
        return false;
    // The allocator leaves new bytes unset, and bytes kept from an earlier size would survive
    // resize, so zeroing must be explicit.
    std::fill(r.data.begin(), r.data.end(), uint8_t{0});
    return true;
}

namespace {

uint32_t sampleAt(const uint8_t* p, int depth) {
    // A depth of 1 reads one byte; any other depth reads two bytes in machine order, and memcpy
    // avoids an unaligned 16-bit load.
    if (depth == 1) return *p;
    uint16_t wide = 0;
    std::memcpy(&wide, p, sizeof wide);
    return wide;
}

void putSample(uint8_t* p, int depth, uint32_t v) {
    if (depth == 1) {
        *p = static_cast<uint8_t>(v);
        return;
    }
    const uint16_t wide = static_cast<uint16_t>(v);
    std::memcpy(p, &wide, sizeof wide);
}

// A sample of `from` bytes at the scale of `to` bytes (1 or 2).
uint32_t rescaleSample(uint32_t v, int from, int to) {
    // Going to one byte keeps the high byte, and going to two multiplies by 257, so 0xFF becomes
    // 0xFFFF and 0x80 becomes 0x8080, and full scale maps to full scale both ways.
    if (from == to) return v;
    return to == 1 ? v >> 8 : v * 257;
}

}  // namespace

bool conformRaster(Raster& r, int channels, int depth) {
    // A raster that already has the requested shape is left untouched, but it still fails when
    // empty.
    if (r.channels == channels && r.depth == depth)
        return !r.empty();
    if (r.empty() || r.channels <= 0 || (r.depth != 1 && r.depth != 2) || (channels != 1 && channels != 3) ||
        (depth != 1 && depth != 2))
        return false;
    Raster out;
    if (!allocateRasterForOverwrite(out, r.width, r.height, channels, depth))
        return false;
    const size_t pixels = static_cast<size_t>(r.width) * static_cast<size_t>(r.height);
    const size_t inStep = r.pixelBytes(), outStep = out.pixelBytes();
    // With one or two input channels the offset stays 0, so the grey sample is repeated as R, G
    // and B. With three or more channels the first three samples are read, and any further ones
    // (alpha) are skipped by inStep.
    const bool colourIn = r.channels >= 3;
    for (size_t i = 0; i < pixels; ++i) {
        const uint8_t* in = r.data.data() + i * inStep;
        uint8_t* o = out.data.data() + i * outStep;
        uint32_t rgb[3];
        for (int c = 0; c < 3; ++c)
            rgb[c] = rescaleSample(sampleAt(in + (colourIn ? c : 0) * r.depth, r.depth), r.depth, depth);
        if (channels == 1) {
            // Rec. 601 luma, as the JPEG and TIFF readers make grey of colour
            putSample(o, depth, (rgb[0] * 299 + rgb[1] * 587 + rgb[2] * 114 + 500) / 1000);
        } else {
            for (int c = 0; c < 3; ++c) putSample(o + c * depth, depth, rgb[c]);
        }
    }
    // r is replaced only after every pixel has been written; each earlier false return leaves it
    // as it was.
    r = std::move(out);
    return true;
}

namespace {

// Contributions of input samples to one output sample, weights in 1/65536.
struct Contribution {
    // first is the index of the first input sample used; weights apply to consecutive inputs from
    // there, and together they make 65536, which is one.
    int first = 0;
    std::vector<int32_t> weights;
};

constexpr int kWeightShift = 16;

// Shrinking (scale of 1 or more) weights each input by how much of it the output's span covers.
// For inSize 5 and outSize 2 the scale is 2.5, so output 0 covers [0, 2.5) and gets 26214, 26214
// and 13108, the last taking the rounding residue. Growing blends the two inputs nearest the
// output centre linearly.
std::vector<Contribution> contributions(int inSize, int outSize) {
    std::vector<Contribution> table(static_cast<size_t>(outSize));
    const double scale = static_cast<double>(inSize) / outSize;
    for (int o = 0; o < outSize; ++o) {
        Contribution& c = table[static_cast<size_t>(o)];
        std::vector<double> w;
        if (scale >= 1.0) {
            // map to input coordinates: the output sample covers [lo, hi)
            const double lo = o * scale;
            const double hi = lo + scale;
            c.first = static_cast<int>(std::floor(lo));
            // last is clamped so that floating-point error in hi can never reach past the final
            // input sample.
            const int last = std::min(inSize - 1, static_cast<int>(std::ceil(hi)) - 1);
            for (int i = c.first; i <= last; ++i)
                w.push_back(std::min(hi, i + 1.0) - std::max(lo, static_cast<double>(i)));
        } else {
            // For inSize 2 and outSize 4, output 1 has centre 0.25, so it takes 0.75 of input 0
            // and 0.25 of input 1. Output 0 has centre -0.25, and both neighbours clamp to input
            // 0, which gets the single weight 1.
            const double centre = (o + 0.5) * scale - 0.5;
            const int left = static_cast<int>(std::floor(centre));
            const double frac = centre - left;
            c.first = std::clamp(left, 0, inSize - 1);
            const int right = std::clamp(left + 1, 0, inSize - 1);
            if (right == c.first) {
                w.push_back(1.0);
            } else {
                w.push_back(1.0 - frac);
                w.push_back(frac);
            }
        }
        double sum = 0;
        for (double x : w) sum += x;
        int32_t given = 0;
        for (size_t k = 0; k < w.size(); ++k) {
            const int32_t v = static_cast<int32_t>(std::lround(w[k] / sum * (1 << kWeightShift)));
            c.weights.push_back(v);
            given += v;
        }
        // keep the weights summing to exactly one
        c.weights.back() += (1 << kWeightShift) - given;
    }
    return table;
}

template <typename T>
void resampleRows(const Raster& in, Raster& out, const std::vector<Contribution>& table) {
    // The horizontal pass: each output sample of a row is the weighted sum of its contributing
    // inputs in the same channel, added in 64 bits and rounded by half a unit before the shift.
    // The output has the same height as the input.
    const int ch = in.channels;
    for (int y = 0; y < in.height; ++y) {
        const T* src = reinterpret_cast<const T*>(in.data.data() + y * in.rowBytes());
        T* dst = reinterpret_cast<T*>(out.data.data() + y * out.rowBytes());
        for (int x = 0; x < out.width; ++x) {
            const Contribution& c = table[static_cast<size_t>(x)];
            for (int k = 0; k < ch; ++k) {
                int64_t acc = 0;
                for (size_t i = 0; i < c.weights.size(); ++i)
                    acc += static_cast<int64_t>(src[(c.first + static_cast<int>(i)) * ch + k]) * c.weights[i];
                dst[x * ch + k] = static_cast<T>((acc + (1 << (kWeightShift - 1))) >> kWeightShift);
            }
        }
    }
}

template <typename T>
void resampleColumns(const Raster& in, Raster& out, const std::vector<Contribution>& table) {
    // The vertical pass adds whole input rows, each scaled by its weight, into one accumulator per
    // sample of the row, so the rows are read front to back rather than one column at a time.
    const size_t n = static_cast<size_t>(in.width) * in.channels;
    std::vector<int64_t> acc(n);
    for (int y = 0; y < out.height; ++y) {
        const Contribution& c = table[static_cast<size_t>(y)];
        std::fill(acc.begin(), acc.end(), 0);
        for (size_t i = 0; i < c.weights.size(); ++i) {
            const T* src = reinterpret_cast<const T*>(in.data.data() + (c.first + i) * in.rowBytes());
            const int32_t w = c.weights[i];
            for (size_t k = 0; k < n; ++k)
                acc[k] += static_cast<int64_t>(src[k]) * w;
        }
        T* dst = reinterpret_cast<T*>(out.data.data() + y * out.rowBytes());
        for (size_t k = 0; k < n; ++k)
            dst[k] = static_cast<T>((acc[k] + (1 << (kWeightShift - 1))) >> kWeightShift);
    }
}

// `ch` values of T make one pixel.
template <typename T>
void turnPixels(const Raster& in, Raster& out, int q, int ch) {
    // Each output pixel fetches its source pixel. For one clockwise quarter turn, output (x, y)
    // reads source (y, H - 1 - x); with W = 3 and H = 2, output (0, 0) takes the bottom-left
    // source pixel.
    const int W = in.width;
    const int H = in.height;
    const T* src = reinterpret_cast<const T*>(in.data.data());
    T* dst = reinterpret_cast<T*>(out.data.data());
    for (int y = 0; y < out.height; ++y) {
        for (int x = 0; x < out.width; ++x) {
            int sx = x, sy = y;
            if (q == 1) { sx = y; sy = H - 1 - x; }
            else if (q == 2) { sx = W - 1 - x; sy = H - 1 - y; }
            else if (q == 3) { sx = W - 1 - y; sy = x; }
            const T* s = src + (static_cast<size_t>(sy) * W + sx) * ch;
            T* d = dst + (static_cast<size_t>(y) * out.width + x) * ch;
            for (int k = 0; k < ch; ++k) d[k] = s[k];
        }
    }
}

}  // namespace

bool resampleRaster(const Raster& in, Raster& out, int width, int height) {
    // The width pass runs first into mid, and only when the width changes; the height pass then
    // reads whichever raster holds the rows.
    if (in.empty() || width <= 0 || height <= 0)
        return false;
    Raster mid;
    const Raster* rows = &in;
    if (width != in.width) {
        if (!allocateRaster(mid, width, in.height, in.channels, in.depth))
            return false;
        const auto table = contributions(in.width, width);
        // A depth of 2 uses 16-bit samples; any other depth takes the byte path.
        if (in.depth == 2) resampleRows<uint16_t>(in, mid, table);
        else resampleRows<uint8_t>(in, mid, table);
        rows = &mid;
    }
    if (height == rows->height) {
        // When neither side changes, out is a straight copy of in.
        if (rows == &in) out = in;
        else out = std::move(mid);
        return true;
    }
    Raster result;
    if (!allocateRaster(result, width, height, in.channels, in.depth))
        return false;
    const auto table = contributions(rows->height, height);
    if (in.depth == 2) resampleColumns<uint16_t>(*rows, result, table);
    else resampleColumns<uint8_t>(*rows, result, table);
    out = std::move(result);
    return true;
}

bool turnRaster(const Raster& in, Raster& out, int quarterTurns) {
    // Normalises any count to 0..3, including negative counts: -1 becomes 3 and 5 becomes 1.
    const int q = ((quarterTurns % 4) + 4) % 4;
    if (q == 0) {
        out = in;
        return true;
    }
    Raster result;
    // An odd number of quarter turns swaps width and height.
    const bool swap = (q % 2) == 1;
    if (!allocateRaster(result, swap ? in.height : in.width, swap ? in.width : in.height, in.channels, in.depth))
        return false;
    // Samples of other sizes (a file's own 32-bit or floating-point ones) move as bytes.
    if (in.depth == 2) turnPixels<uint16_t>(in, result, q, in.channels);
    else turnPixels<uint8_t>(in, result, q, static_cast<int>(in.pixelBytes()));
    out = std::move(result);
    return true;
}

int quarterTurnsOfOrientation(int orientation) {
    // This table and uprightTurnsOfExifOrientation differ: code 8 gives 1 here and 3 there, and
    // code 6 gives 3 here and 1 there.
    switch (orientation) {
    case 1: return 0;
    case 8: return 1;
    case 3: return 2;
    case 6: return 3;
    default: return -1;
    }
}

int uprightTurnsOfExifOrientation(int exifOrientation) {
    // Each mirrored code shares the turn count of its unmirrored partner: 4 with 3, 7 with 6, and
    // 5 with 8.
    switch (exifOrientation) {
    case 3: case 4: return 2;
    case 6: case 7: return 1;
    case 8: case 5: return 3;
    default: return 0;
    }
}

bool exifOrientationMirrors(int exifOrientation) {
    // Used together with mirrorRaster, which is applied before the turns from
    // uprightTurnsOfExifOrientation.
    return exifOrientation == 2 || exifOrientation == 4 || exifOrientation == 5 || exifOrientation == 7;
}

void mirrorRaster(Raster& r) {
    // Swaps pixels from both ends of each row inward. On an odd width the centre pixel stays put,
    // and a width of 0 or 1 swaps nothing. Whole pixels of pixelBytes bytes move, so any depth
    // works.
    const size_t px = r.pixelBytes();
    for (int y = 0; y < r.height; ++y) {
        uint8_t* row = r.data.data() + static_cast<size_t>(y) * r.rowBytes();
        for (int a = 0, b = r.width - 1; a < b; ++a, --b)
            std::swap_ranges(row + static_cast<size_t>(a) * px, row + static_cast<size_t>(a + 1) * px,
                             row + static_cast<size_t>(b) * px);
    }
}

}  // namespace jqfl
