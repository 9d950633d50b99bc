#include "project/projectqs.h"

#include "audio/encoder.h"

namespace {
TProjectQS TheProjectQS;
}

TProjectQS* ProjectQS = &TheProjectQS;

TProjectQS::TProjectQS() : Gain(EncoderGain)
{
    Gain = DefaultGain;
}
