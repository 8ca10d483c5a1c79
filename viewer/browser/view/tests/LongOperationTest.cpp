/*
 * Checks how an attribute job's result and an error box's code are derived from their inputs.
 */
#include "viewer/browser/view/LongOperation.h"

#include <gtest/gtest.h>

namespace {

TEST(LongOperationTest, AttributeAndErrorCodes) {
    EXPECT_EQ(-99, AttributeJobResult(-99, 0));
    EXPECT_EQ(-114, AttributeJobResult(0, 1));
    EXPECT_EQ(-111, ErrorBoxCode(-101, true));
    EXPECT_EQ(-101, ErrorBoxCode(-101, false));
}

}  // namespace
