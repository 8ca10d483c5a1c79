#pragma once
// What the simulated camera makes of a picture file: its thumbnail pixels and
// its header bytes.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct SimThumbnail {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t rowBytes = 0;        // a multiple of 4
    std::vector<uint8_t> pixels;  // rows top-down, R,G,B
};

// A reduced decode of a JPEG or a TIFF (at most 160 pixels wide), or a small
// grey field for anything else or what cannot be read.
SimThumbnail MakeThumbnail(const std::string& path);

// Reads up to `size` bytes of a picture from `offset` into `into`: the count
// read (fewer only at the file's end), or -1 when the read failed.
using PartReader = std::function<int64_t(uint64_t offset, uint8_t* into, size_t size)>;

// A picture's header, read in parts of a file of `fileSize` bytes:
// - of a JPEG, SOI, every APPn (and comment) segment and the frame header
//   (SOFn), then EOI: it is read on, part after part, until its frame header,
//   however far into the file the segments before it reach;
// - of a TIFF, a small TIFF of its own: the first directory, its EXIF, GPS and
//   interoperability directories and their values, read where the file names
//   them (its pixels are not part of it);
// - of anything else (or a TIFF whose directories cannot be read), its first
//   64 KiB.
// Empty when a read fails.
std::vector<uint8_t> ReadHeader(const PartReader& read, uint64_t fileSize);

// The same for a file on disk (empty when it cannot be read).
std::vector<uint8_t> ReadHeader(const std::string& path);

// The same for bytes already read (the file's start).
std::vector<uint8_t> HeaderOf(std::vector<uint8_t> bytes);

// The EXIF DateTimeOriginal of a JPEG's header bytes as year, month, day, hour,
// minute, second; false when there is none that reads as a date.
bool ExifDateOf(const std::vector<uint8_t>& header, uint16_t date[6]);
