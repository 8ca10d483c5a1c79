/*
 * Classifies failure codes: a lost session turns any nonzero code into the no-answer code, and
 * zero never counts as the target gone.
 */
#include "viewer/browser/TargetGone.h"

#include "viewer/browser/JobAccess.h"
#include "viewer/sources/JqIfMngResult.h"

int32_t ErrorBoxCode(int32_t code, bool sessionLost) { return sessionLost ? JqIfMngResult_NoAnswer : code; }

bool IsTargetGone(int32_t code) { return code == JqIfMngResult_NoAnswer || code == JqIfMngResult_StatusNoPower; }

bool JobFoundTargetGone(JobAccess& access, int32_t code) {
    return code != 0 && IsTargetGone(ErrorBoxCode(code, access.SessionLost() != 0));
}
