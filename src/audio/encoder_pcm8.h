#pragma once
// 8-bit PCM in offset binary: the upper byte of each sample, one per byte.
#include "audio/encoder.h"

class TEncoder_PCM8 : public TCorvexEncoder {
public:
    TEncoder_PCM8();
    bool Encode() override;
    bool StreamsSamples() const override;
    void EncodePiece(const int16_t* samples, size_t count) override;
    bool Decode() override;
    bool Load() override;
    bool Save() override;

protected:
    void PackBody(std::vector<uint8_t>& out) override;
};
