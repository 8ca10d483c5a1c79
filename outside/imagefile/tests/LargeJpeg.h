#pragma once
// JPEG files of any size for tests, written a row at a time through libjpeg so
// that a picture far larger than memory allows to hold whole costs only its
// file: left half red, right half blue. And the same file with a header that
// claims another size than its data holds.
#include <string>

namespace jqfltest {

bool writeHalvesJpeg(const std::string& path, int width, int height, bool progressive = false);

// Rewrites the frame header's size (the data stays the picture it was).
bool claimSize(const std::string& path, int width, int height);

}  // namespace jqfltest
