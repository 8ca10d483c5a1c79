#pragma once
// What tells one camera picture from another. A picture's number is only its
// place in the folder, and places shift whenever the camera's side changes (a
// picture taken, one deleted on the camera); the folder's and the picture's
// names, with the size and time seen when it was listed, stay with the picture.
#include <cstdint>
#include <string>

struct CameraPictureKey {
    std::string folder;  // empty: the folder number is taken as it stands
    std::string name;
    uint32_t size = 0;   // 0: not known, not compared
    int64_t time = 0;    // calendar time; 0: not known, not compared
};
