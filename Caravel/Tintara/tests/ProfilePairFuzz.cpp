// Fuzz target for a conversion between two different profiles, as the
// colour-management engine calls it: the first four bytes (little-endian) give
// the first profile's length, the rest is the second profile. Each side's rows
// are sized from its own header's colour space (the only thing a caller can
// know), in buffers of exactly that size. A profile whose tables disagree with
// its header may be refused, never read or written past.
#include "Caravel/Tintara/Tintara.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

// The samples per pixel a header's colour space names; 15, the most any space
// has, for a space a caller could not size (the library refuses those).
size_t ChannelsOf(const uint8_t* profile, size_t size)
{
    if (size < 20) return 15;
    const char* space = reinterpret_cast<const char*>(profile + 16);
    static const struct {
        char signature[5];
        size_t channels;
    } table[] = {{"GRAY", 1}, {"RGB ", 3}, {"CMY ", 3}, {"Lab ", 3}, {"Lch ", 3}, {"XYZ ", 3}, {"Luv ", 3},
                 {"YCbr", 3}, {"Yxy ", 3}, {"HSV ", 3}, {"HLS ", 3}, {"CMYK", 4}};
    for (const auto& row : table)
        if (std::memcmp(space, row.signature, 4) == 0) return row.channels;
    // "nCLR" and "MCHn" name n colorants, n a hexadecimal digit
    auto digit = [](char c) -> size_t { return c >= '2' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : 0; };
    size_t n = 0;
    if (std::memcmp(space + 1, "CLR", 3) == 0) n = digit(space[0]);
    if (std::memcmp(space, "MCH", 3) == 0) n = digit(space[3]);
    return n ? n : 15;
}

template <typename Sample>
void Convert(long handle, size_t inChannels, size_t outChannels, long bits)
{
    constexpr long kWidth = 5, kHeight = 2;
    std::vector<Sample> src(inChannels * kWidth * kHeight);
    for (size_t i = 0; i < src.size(); ++i) src[i] = static_cast<Sample>(i * 0x2F1B);
    std::vector<Sample> dst(outChannels * kWidth * kHeight);
    JQCMSetInputBitSize(handle, bits);
    JQCMSetOutputBitSize(handle, bits);
    JQCMProcessInterleavedData(handle, kWidth, kHeight, src.data(), dst.data(), 0, 0);
    JQCMProcessPlanarData(handle, kWidth, kHeight, src.data(), dst.data(), 0, 0, 0, 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 4) return 0;
    const size_t first = (data[0] | data[1] << 8 | data[2] << 16 | size_t{data[3]} << 24) % (size - 3);
    const std::vector<uint8_t> in(data + 4, data + 4 + first), out(data + 4 + first, data + size);
    long handle = 0;
    if (JQCMCreate(&handle) != 0) return 0;
    JQCMSetInputProfile(handle, in.data(), static_cast<unsigned long>(in.size()));
    JQCMSetOutputProfile(handle, out.data(), static_cast<unsigned long>(out.size()));
    const size_t inChannels = ChannelsOf(in.data(), in.size()), outChannels = ChannelsOf(out.data(), out.size());
    // Each change rebuilds the link (the costly part): the tables at 8 bits, the
    // matrix and tone curves at 16.
    JQCMSetIntent(handle, 0);
    Convert<uint8_t>(handle, inChannels, outChannels, 8);
    JQCMSetIntent(handle, 4);
    Convert<uint16_t>(handle, inChannels, outChannels, 16);
    JQCMDestroy(handle);
    return 0;
}
