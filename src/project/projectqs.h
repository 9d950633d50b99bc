#pragma once
// The encoder gain setting. The voice encoders sit below the project model
// and read it as EncoderGain; this object owns that value and sets it.
class TProjectQS {
public:
    // Sets the gain to 1.2: every clip is scaled so that its peak would reach
    // 1.2 times full scale (the peak filter bounds the amplification).
    TProjectQS();
    TProjectQS(const TProjectQS&) = delete;
    TProjectQS& operator=(const TProjectQS&) = delete;

    // The encoder gain; the same variable the encoders read.
    float& Gain;

    static constexpr float DefaultGain = 1.2f;
};

// Points at the one gain setting of the program.
extern TProjectQS* ProjectQS;
