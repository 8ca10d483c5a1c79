/*
 * Picks the attribute job's outcome: any failed resume outranks the job's result.
 */
#include "viewer/browser/view/LongOperation.h"

#include "viewer/sources/JqIfMngResult.h"

int32_t AttributeJobResult(int32_t jobResult, int32_t resumeResult) {
    return resumeResult != 0 ? JqIfMngResult_Failed : jobResult;
}
