#pragma once
// 5-bit ADPCM: eight codes in five bytes, the lowest bits of all eight first.
#include "audio/encoder.h"

class TEncoder_AD5 : public TAdpcmEncoder {
public:
    TEncoder_AD5();
    bool Load() override;
    bool Save() override;

protected:
    void PackBody(std::vector<uint8_t>& out) override;
};

// The ADPCM scheme of the format: its step and index tables.
const TAdpcmScheme& SchemeAD5();
