#pragma once
// 4-bit ADPCM: the standard IMA scheme in one continuous stream, two codes per byte.
#include "audio/encoder.h"

class TEncoder_AD4 : public TAdpcmEncoder {
public:
    TEncoder_AD4();
    bool Load() override;
    bool Save() override;

protected:
    void PackBody(std::vector<uint8_t>& out) override;
};

// The ADPCM scheme of the format: its step and index tables.
const TAdpcmScheme& SchemeAD4();
