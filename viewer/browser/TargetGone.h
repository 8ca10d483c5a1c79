#pragma once
// Whether a failed operation found the target itself gone (a camera removed or
// no longer answering, its session lost) rather than failing on its own. A
// target that went is told once, by the main window, and the browser closes
// after that box is answered; the browser and its jobs do not tell it as well.
#include <cstdint>

class JobAccess;

// The code the error box shows: a lost camera session is -111 whatever came.
int32_t ErrorBoxCode(int32_t code, bool sessionLost);
// A code that means the target itself is gone (removed or no longer answering),
// not that one operation on it failed.
bool IsTargetGone(int32_t code);
// A job's failure that means the target is gone, the source's session included.
bool JobFoundTargetGone(JobAccess& access, int32_t code);
