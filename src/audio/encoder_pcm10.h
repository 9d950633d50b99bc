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

protected:
    void PackBody(std::vector<uint8_t>& out) override;
};
