#pragma once
// What the view makes of the results of its long operations on the current
// target (the jobs that pause the device check and stop the readers).
#include "viewer/browser/TargetGone.h"

#include <cstdint>

// Hide and protect: the result the view acts on (-99 asks the file-missing
// question, another non-zero code goes to the error box).
int32_t AttributeJobResult(int32_t jobResult, int32_t resumeResult);
