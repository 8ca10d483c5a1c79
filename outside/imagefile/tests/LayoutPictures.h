#pragma once
// The layout pictures (one small TIFF of the same scene per picture layout,
// made by make-layout-pictures) and the readings a reader's pixels are held
// against: ImageMagick's own and libtiff's RGBA rendering.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace layouttest {

// 8-bit samples, rows top-down, 1 (grey) or 3 (RGB) channels.
struct Pixels {
    int width = 0;
    int height = 0;
    int channels = 0;
    std::vector<uint8_t> data;
};

// The pictures made into a new temporary folder, removed with it.
class LayoutFolder {
public:
    LayoutFolder();
    ~LayoutFolder();
    LayoutFolder(const LayoutFolder&) = delete;
    LayoutFolder& operator=(const LayoutFolder&) = delete;
    // False when the script failed; the reason is in error().
    bool made() const { return made_; }
    const std::string& error() const { return error_; }
    std::string path(const std::string& name) const { return dir_ + "/" + name; }
    const std::string& dir() const { return dir_; }

private:
    std::string dir_;
    bool made_ = false;
    std::string error_;
};

// ImageMagick's reading of the file's first page in `channels` (1 or 3);
// empty when it cannot read it.
Pixels magickRead(const std::string& path, int channels);
// libtiff's RGBA rendering of the file's first page in `channels` (grey from
// the red sample: it repeats grey in each); empty when libtiff refuses it.
Pixels libtiffRead(const std::string& path, int channels);

// 16-bit samples in the machine's order to 8 bits, as ImageMagick rounds them.
Pixels narrowed(const uint8_t* samples, int width, int height, int channels, int depth);
// Turned clockwise by quarter turns.
Pixels turned(const Pixels& in, int quarterTurns);
// Halved in each direction by the mean of each 2x2 block (even sides).
Pixels halved(const Pixels& in);
// Whether a reader's pixels are the reference's: the same grid, no sample
// further from it than the tolerance. The failure says which and by how much.
::testing::AssertionResult agreeWithin(const Pixels& got, const Pixels& want, int tolerance);

}  // namespace layouttest
