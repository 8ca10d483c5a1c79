#pragma once
// What the card half and the camera half of CImageFileIf (ImageFileIf.cpp,
// ImageFileIfCard.cpp, ImageFileIfCamera.cpp) share; not for other callers.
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

}  // namespace imagefileif
