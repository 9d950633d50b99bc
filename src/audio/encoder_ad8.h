#pragma once
// 8-bit ADPCM: one code per byte.
#include "audio/encoder.h"

class TEncoder_AD8 : public TAdpcmEncoder {
public:
    TEncoder_AD8();
    bool Load() override;
    bool Save() override;

protected:
    void PackBody(std::vector<uint8_t>& out) override;
};

// The ADPCM scheme of the format: its step and index tables.
const TAdpcmScheme& SchemeAD8();
