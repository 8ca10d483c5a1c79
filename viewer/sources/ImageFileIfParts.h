#pragma once
// What the files of CImageFileIf (ImageFileIf*.cpp: its operations by concern,
// its card half and its camera half) share; not for other callers.
#include <cstdint>
#include <string>

namespace imagefileif {

// The image-file library could not be loaded.
inline constexpr int32_t kLibraryMissing = 6;
// The library's colour model of one-channel (grey) pixels.
inline constexpr int32_t kGreyModel = 2;

// A name from a source that must stay a single component of a local path.
inline bool isSafeName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\\') == std::string::npos && name.find('\0') == std::string::npos;
}

// The size that fits a picture of w x h into the box, keeping its proportions,
// never enlarging it; a box without a size leaves it as it is.
inline void fitInBox(int32_t w, int32_t h, int32_t boxWidth, int32_t boxHeight, int32_t* fitWidth, int32_t* fitHeight) {
    *fitWidth = w;
    *fitHeight = h;
    if (boxWidth <= 0 || boxHeight <= 0 || w <= 0 || h <= 0 || (w <= boxWidth && h <= boxHeight))
        return;
    if (int64_t{w} * boxHeight >= int64_t{h} * boxWidth) {
        *fitWidth = boxWidth;
        *fitHeight = static_cast<int32_t>(int64_t{h} * boxWidth / w);
    } else {
        *fitHeight = boxHeight;
        *fitWidth = static_cast<int32_t>(int64_t{w} * boxHeight / h);
    }
    if (*fitWidth < 1) *fitWidth = 1;
    if (*fitHeight < 1) *fitHeight = 1;
}

}  // namespace imagefileif
