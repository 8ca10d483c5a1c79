#include "viewer/browser/view/LongOperation.h"

#include "viewer/sources/JqIfMngResult.h"

int32_t AttributeJobResult(int32_t jobResult, int32_t resumeResult) {
    return resumeResult != 0 ? JqIfMngResult_Failed : jobResult;
}

int32_t ErrorBoxCode(int32_t code, bool sessionLost) { return sessionLost ? JqIfMngResult_NoAnswer : code; }

bool IsTargetGone(int32_t code) { return code == JqIfMngResult_NoAnswer || code == JqIfMngResult_StatusNoPower; }
