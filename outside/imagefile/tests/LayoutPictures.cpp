/*
 * Supplies the layout pictures and the reference readings that a reader's output is checked
 * against. The constructor runs a bash script into a fresh temporary folder, which the destructor
 * removes. magickRead pipes ImageMagick's convert out as binary PGM or PPM and parses it here.
 * libtiffRead reduces libtiff's RGBA rendering to grey or RGB. narrowed, turned and halved reshape
 * a reference the way a reader may have done, and agreeWithin compares two grids sample by sample.
 * Every Pixels holds interleaved 8-bit samples in top-down rows.
 */
#include "outside/imagefile/tests/LayoutPictures.h"

#include <tiffio.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>

namespace layouttest {

namespace {

// The text is wrapped in single quotes, and each embedded quote becomes '\'' (close the quote, add
// an escaped quote, reopen), so "it's" becomes 'it'\''s'.
std::string shellQuoted(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// Reads the command's standard output to EOF. Success requires pclose to report exit status 0. The
// pointer is released first so that its deleter does not close the stream a second time.
bool runCapture(const std::string& command, std::string& out) {
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
    if (!pipe) return false;
    char buf[65536];
    size_t n = 0;
    while ((n = std::fread(buf, 1, sizeof buf, pipe.get())) > 0) out.append(buf, n);
    return ::pclose(pipe.release()) == 0;
}

// The next whitespace-separated number of a PNM header.
bool pnmNumber(const std::string& s, size_t& at, int& value) {
    while (at < s.size() && std::isspace(static_cast<unsigned char>(s[at]))) ++at;
    size_t end = at;
    while (end < s.size() && std::isdigit(static_cast<unsigned char>(s[end]))) ++end;
    // No digit at this position, such as a header comment starting with '#', fails the whole
    // parse.
    if (end == at) return false;
    value = std::atoi(s.substr(at, end - at).c_str());
    at = end;
    return true;
}

}  // namespace

LayoutFolder::LayoutFolder() {
    // mkdtemp replaces the XXXXXX in place, so afterwards pattern holds the real folder name.
    std::string pattern = (std::filesystem::temp_directory_path() / "layouts-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) {
        error_ = "no temporary folder";
        return;
    }
    dir_ = pattern;
    std::string out;
    const std::string script = std::string(VOREL_SOURCE_DIR) + "/outside/imagefile/tests/make-layout-pictures";
    // Standard error is merged into the captured output, so on failure error() carries the
    // script's own messages.
    made_ = runCapture("bash " + shellQuoted(script) + " " + shellQuoted(dir_) + " 2>&1", out);
    if (!made_) error_ = out;
}

LayoutFolder::~LayoutFolder() {
    std::error_code ignored;
    // dir_ is set only after mkdtemp succeeded. The error_code overload keeps remove_all from
    // throwing out of the destructor.
    if (!dir_.empty()) std::filesystem::remove_all(dir_, ignored);
}

Pixels magickRead(const std::string& path, int channels) {
    // PGM or PPM: they say their size, and have no alpha to put anything behind
    std::string out;
    // The "[0]" suffix makes ImageMagick read only the first frame. -depth 8 makes it write a
    // maxval of 255, which the check below requires.
    if (!runCapture("convert " + shellQuoted(path + "[0]") + " -depth 8 " + (channels == 1 ? "pgm:-" : "ppm:-") +
                        " 2>/dev/null",
                    out))
        return {};
    Pixels p;
    // Parsing starts after the two-byte magic, "P5" for grey or "P6" for RGB.
    size_t at = 2;
    int maxValue = 0;
    if (out.size() < 2 || out[0] != 'P' || out[1] != (channels == 1 ? '5' : '6') || !pnmNumber(out, at, p.width) ||
        !pnmNumber(out, at, p.height) || !pnmNumber(out, at, maxValue) || maxValue != 255)
        return {};
    // Skips the single whitespace byte that separates maxval from the raster.
    ++at;
    p.channels = channels;
    const size_t bytes = static_cast<size_t>(p.width) * p.height * channels;
    // The raster must fill the rest exactly. For a 4x3 RGB picture that is 36 bytes.
    if (out.size() - at != bytes) return {};
    p.data.assign(out.begin() + static_cast<std::ptrdiff_t>(at), out.end());
    return p;
}

Pixels libtiffRead(const std::string& path, int channels) {
    std::unique_ptr<TIFF, void (*)(TIFF*)> t(TIFFOpen(path.c_str(), "r"), TIFFClose);
    if (!t) return {};
    uint32_t w = 0, h = 0;
    TIFFGetField(t.get(), TIFFTAG_IMAGEWIDTH, &w);
    TIFFGetField(t.get(), TIFFTAG_IMAGELENGTH, &h);
    // A missing size tag leaves w or h at 0, so the buffer is empty and the read fails.
    std::vector<uint32_t> rgba(static_cast<size_t>(w) * h);
    if (rgba.empty() || !TIFFReadRGBAImageOriented(t.get(), w, h, rgba.data(), ORIENTATION_TOPLEFT, 0)) return {};
    Pixels p;
    p.width = static_cast<int>(w);
    p.height = static_cast<int>(h);
    p.channels = channels;
    // For one channel only red is kept, since libtiff repeats grey in all three.
    for (uint32_t px : rgba) {
        p.data.push_back(static_cast<uint8_t>(TIFFGetR(px)));
        if (channels == 3) {
            p.data.push_back(static_cast<uint8_t>(TIFFGetG(px)));
            p.data.push_back(static_cast<uint8_t>(TIFFGetB(px)));
        }
    }
    return p;
}

Pixels narrowed(const uint8_t* samples, int width, int height, int channels, int depth) {
    Pixels p;
    p.width = width;
    p.height = height;
    p.channels = channels;
    const size_t n = static_cast<size_t>(width) * height * channels;
    p.data.resize(n);
    for (size_t i = 0; i < n; ++i) {
        if (depth == 1) {
            p.data[i] = samples[i];
        } else {
            uint16_t v = 0;
            std::memcpy(&v, samples + 2 * i, 2);
            // This scales to 0..255 with rounding to nearest. 65535 gives 255, 257 gives 1 and 128
            // gives 0. The arithmetic is unsigned and its largest value, 65535 * 255 + 32767, fits
            // in 32 bits.
            p.data[i] = static_cast<uint8_t>((v * 255u + 32767u) / 65535u);
        }
    }
    return p;
}

Pixels turned(const Pixels& in, int quarterTurns) {
    // Any count maps to 0..3, so -1 means three clockwise turns.
    const int q = ((quarterTurns % 4) + 4) % 4;
    Pixels out;
    out.channels = in.channels;
    out.width = q % 2 ? in.height : in.width;
    out.height = q % 2 ? in.width : in.height;
    out.data.resize(in.data.size());
    for (int y = 0; y < out.height; ++y)
        for (int x = 0; x < out.width; ++x) {
            int sx = x, sy = y;
            // One clockwise turn places the source's bottom-left sample at the top-left. Output
            // (x, y) takes source (y, height - 1 - x).
            if (q == 1) sx = y, sy = in.height - 1 - x;
            if (q == 2) sx = in.width - 1 - x, sy = in.height - 1 - y;
            if (q == 3) sx = in.width - 1 - y, sy = x;
            for (int c = 0; c < in.channels; ++c)
                out.data[(static_cast<size_t>(y) * out.width + x) * in.channels + c] =
                    in.data[(static_cast<size_t>(sy) * in.width + sx) * in.channels + c];
        }
    return out;
}

Pixels halved(const Pixels& in) {
    Pixels out;
    out.channels = in.channels;
    // On an odd side the last row or column is dropped. A width of 5 gives 2, and column 4 is
    // never read.
    out.width = in.width / 2;
    out.height = in.height / 2;
    out.data.resize(static_cast<size_t>(out.width) * out.height * out.channels);
    auto at = [&in](int x, int y, int c) {
        return in.data[(static_cast<size_t>(y) * in.width + x) * in.channels + c];
    };
    for (int y = 0; y < out.height; ++y)
        for (int x = 0; x < out.width; ++x)
            for (int c = 0; c < in.channels; ++c) {
                const int sum = at(2 * x, 2 * y, c) + at(2 * x + 1, 2 * y, c) + at(2 * x, 2 * y + 1, c) +
                                at(2 * x + 1, 2 * y + 1, c);
                out.data[(static_cast<size_t>(y) * out.width + x) * out.channels + c] =
                    static_cast<uint8_t>((sum + 2) / 4);
            }
    return out;
}

namespace {

// The largest difference of two samples at one place; -1 when the grids differ in shape.
int largestDifference(const Pixels& a, const Pixels& b) {
    // Empty data counts as a mismatch, so two failed reads never agree.
    if (a.width != b.width || a.height != b.height || a.channels != b.channels || a.data.size() != b.data.size() ||
        a.data.empty())
        return -1;
    int most = 0;
    for (size_t i = 0; i < a.data.size(); ++i) most = std::max(most, std::abs(int{a.data[i]} - int{b.data[i]}));
    return most;
}

}  // namespace

::testing::AssertionResult agreeWithin(const Pixels& got, const Pixels& want, int tolerance) {
    const int diff = largestDifference(got, want);
    // A -1 from the comparison means the shapes differ, and that is reported ahead of any sample
    // difference.
    if (diff < 0)
        return ::testing::AssertionFailure()
               << "the grids differ: " << got.width << "x" << got.height << "x" << got.channels << " read, "
               << want.width << "x" << want.height << "x" << want.channels << " wanted";
    if (diff > tolerance)
        return ::testing::AssertionFailure() << "a sample " << diff << " away, more than " << tolerance;
    return ::testing::AssertionSuccess();
}

}  // namespace layouttest
