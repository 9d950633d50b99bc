#include "audio/encoder_ad6.h"

const TAdpcmScheme& SchemeAD6() {
    static const TAdpcmScheme scheme{5, 0x20, GenerateStepTable(31, 10), GenerateIndexTable(0x20)};
    return scheme;
}

TEncoder_AD6::TEncoder_AD6() : TAdpcmEncoder("ad6", ".ad6", 0x0E, SchemeAD6()) {}

void TEncoder_AD6::PackBody(std::vector<uint8_t>& out) {
    // The padding (copies of the last code) stays in the codes.
    while (!Codes.empty() && Codes.size() % 4) Codes.push_back(Codes.back());
    for (size_t g = 0; g < Codes.size(); g += 4) {
        const int32_t* c = &Codes[g];
        out.push_back(static_cast<uint8_t>((c[0] & 3) << 6 | (c[1] & 3) << 4 | (c[2] & 3) << 2 | (c[3] & 3)));
        out.push_back(static_cast<uint8_t>(((c[0] >> 2) & 0x0F) | ((c[1] >> 2) & 0x0F) << 4));
        out.push_back(static_cast<uint8_t>(((c[2] >> 2) & 0x0F) | ((c[3] >> 2) & 0x0F) << 4));
    }
}

bool TEncoder_AD6::Save() { return SaveBody(); }

bool TEncoder_AD6::Load() {
    LastError = "ad6 voice files are not read back";
    return false;
}
