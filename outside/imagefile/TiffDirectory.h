#pragma once
// The first directory (IFD0) of a classic TIFF, read and changed in the file's
// own bytes and byte order. A change leaves every byte of the file where it was:
// the new value and a copy of the directory are added at the end and the header
// points at the copy, so every offset the file holds (strips, EXIF and GPS
// directories, maker notes, tags no library knows) stays valid.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace jqfl {

struct TiffEntryValue {
    uint16_t type = 0;
    uint32_t count = 0;
    std::vector<uint8_t> bytes;  // as stored in the file
};

// IFD0's entry for tag; false when there is none or the file is not a classic
// TIFF whose directory and value lie inside the bytes.
bool tiffIfd0Entry(const uint8_t* data, size_t size, uint16_t tag, TiffEntryValue* value);

// The file with IFD0's entry for tag set to value (bytes as they are to be
// stored), or taken out when value is null. False (out untouched) when the file
// is not a classic TIFF with a readable IFD0.
bool tiffWithIfd0Entry(const uint8_t* data, size_t size, uint16_t tag, const TiffEntryValue* value,
                       std::vector<uint8_t>* out);

// Several such changes at once: each tag set to its value, or taken out when
// the value is null.
struct TiffEntryChange {
    uint16_t tag;
    const TiffEntryValue* value;
};
bool tiffWithIfd0Entries(const uint8_t* data, size_t size, const std::vector<TiffEntryChange>& changes,
                         std::vector<uint8_t>* out);

// A value's bytes as stored in a file of the other byte order.
void reverseTiffValueOrder(TiffEntryValue* value);

// An EXIF structure (a TIFF header and its directories, as a JPEG's APP1
// carries it) made true of new pixels in place: the pixel dimensions set
// (ExifImageWidth/Height, and ImageWidth/Length where a camera put them), and
// for turned pixels the orientation set to 1 and the thumbnail directory
// unlinked (it shows the old turn). Every other byte stays, so a maker note
// whose offsets no library knows keeps them valid. False (out untouched) when
// the structure cannot be changed in place.
bool exifForNewPixels(const uint8_t* data, size_t size, int width, int height, bool turned,
                      std::vector<uint8_t>* out);

}  // namespace jqfl
