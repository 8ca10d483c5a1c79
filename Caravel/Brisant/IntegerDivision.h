#pragma once
// Integer division rounded toward minus infinity, which pixel, sample and byte positions
// need: C++ division truncates toward zero and would put a position left of the origin
// in the wrong pixel (or byte).
#include <cstdint>

namespace brisant {

inline int64_t FloorDiv(int64_t a, int64_t b)
{
    int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0)))
        --q;
    return q;
}

}  // namespace brisant
