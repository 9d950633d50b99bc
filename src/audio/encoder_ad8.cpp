#include "audio/encoder_ad8.h"

const TAdpcmScheme& SchemeAD8() {
    static const TAdpcmScheme scheme{7, 0x80, GenerateStepTable(127, 14), GenerateIndexTable(0x80)};
    return scheme;
}

TEncoder_AD8::TEncoder_AD8() : TAdpcmEncoder("ad8", ".ad8", 0x0F, SchemeAD8()) {}

void TEncoder_AD8::PackBody(std::vector<uint8_t>& out) {
    for (int32_t c : Codes) out.push_back(static_cast<uint8_t>(c));
}

bool TEncoder_AD8::Save() { return SaveBody(); }

bool TEncoder_AD8::Load() {
    std::vector<uint8_t> body;
    if (!LoadImage(body)) return false;
    if (body.size() != SampleCount - 1) return BadBody();
    Codes.assign(body.begin(), body.end());
    return Decode();
}
