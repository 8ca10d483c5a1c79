#pragma once
// What a JPEG marker byte (the one after 0xFF) stands for, as the stand-ins that
// walk a JPEG's header segments themselves need to tell them apart.
#include <cstdint>

namespace jpegmarker {

// A start-of-frame marker: every coding in C0..CF but the markers that share the
// range (DHT C4, JPG C8, DAC CC). Its segment gives the picture's size.
constexpr bool IsFrame(uint8_t marker)
{
    return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

// An application segment (APP0..APP15, EXIF among them) or a comment.
constexpr bool IsMetadata(uint8_t marker)
{
    return (marker >= 0xE0 && marker <= 0xEF) || marker == 0xFE;
}

}  // namespace jpegmarker
