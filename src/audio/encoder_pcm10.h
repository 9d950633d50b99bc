#pragma once
// 10-bit PCM in offset binary, with runs of exact silence stored as short run records.
#include "audio/encoder.h"

class TEncoder_PCM10 : public TCorvexEncoder {
public:
    TEncoder_PCM10();
    bool Encode() override;
    bool Decode() override;
    bool Load() override;
    bool Save() override;
    bool StreamsSamples() const override;
    bool PacksPieces() const override;
    void BeginPieces() override;
    void EncodePiece(const int16_t* samples, size_t count) override;
    void EndPieces() override;

protected:
    void PackBody(std::vector<uint8_t>& out) override;

private:
    // Closes a run of zeros that ended before the encoded sample at: a run
    // long enough becomes silence segments after the data before it.
    void EndRun(int32_t at);

    int32_t SegmentStart_ = 0; // first encoded sample not yet in a segment
    int32_t RunStart_ = -1;    // start of the current run of zeros, -1: none
};
