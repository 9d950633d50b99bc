#include "project/projectqs.h"

#include <gtest/gtest.h>

#include "audio/encoder.h"

namespace {

// The encoders read the gain that the project setting owns: one value, 1.2.
TEST(ProjectQS, OwnsTheEncoderGainAtOnePointTwo)
{
    ASSERT_NE(ProjectQS, nullptr);
    EXPECT_FLOAT_EQ(ProjectQS->Gain, 1.2f);
    EXPECT_EQ(&ProjectQS->Gain, &EncoderGain);
    EXPECT_FLOAT_EQ(EncoderGain, 1.2f);
}

} // namespace
