#pragma once
// 6-bit ADPCM: four codes in three bytes, the lowest two bits of all four first.
#include "audio/encoder.h"

class TEncoder_AD6 : public TAdpcmEncoder {
public:
    TEncoder_AD6();
    bool Load() override;
    bool Save() override;

protected:
    void PackBody(std::vector<uint8_t>& out) override;
};

// The ADPCM scheme of the format: its step and index tables.
const TAdpcmScheme& SchemeAD6();
