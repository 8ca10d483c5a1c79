#pragma once
// What the view makes of the results of its long operations on the current
// target (the jobs that pause the device check and stop the readers).
#include <cstdint>

// Hide and protect: the result the view acts on (-99 asks the file-missing
// question, another non-zero code goes to the error box).
int32_t AttributeJobResult(int32_t jobResult, int32_t resumeResult);

// The code the error box shows: a lost camera session is -111 whatever came.
int32_t ErrorBoxCode(int32_t code, bool sessionLost);
// A code that means the target itself is gone (removed or no longer answering),
// not that one operation on it failed.
bool IsTargetGone(int32_t code);
