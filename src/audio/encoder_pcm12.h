#pragma once
// 12-bit PCM in offset binary, two values in three bytes.
#include "audio/encoder.h"

class TEncoder_PCM12 : public TCorvexEncoder {
public:
    TEncoder_PCM12();
    bool Encode() override;
    bool StreamsSamples() const override;
    void EncodePiece(const int16_t* samples, size_t count) override;
    bool Decode() override;
    bool Load() override;
    bool Save() override;

protected:
    void PackBody(std::vector<uint8_t>& out) override;
};
