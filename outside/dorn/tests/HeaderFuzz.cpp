// The simulated camera's header reader on arbitrary bytes.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "outside/dorn/SimCamPictures.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::vector<uint8_t> header = HeaderOf(std::vector<uint8_t>(data, data + size));
    // A JPEG's header is a prefix of the file (with an end marker); a TIFF's is
    // rebuilt from its directories, whose values may be shared, so it can be
    // larger than the file but never past the reader's 16 MiB budget (with its directories).
    const size_t bound = std::max(size + 2, size_t{(16u << 20) + (64u << 10)});
    if (header.size() > bound) __builtin_trap();
    uint16_t date[6];
    ExifDateOf(std::vector<uint8_t>(data, data + size), date);
    return 0;
}
