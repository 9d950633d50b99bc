#include "audio/encoder_ad5.h"

const TAdpcmScheme& SchemeAD5() {
    static const TAdpcmScheme scheme{4, 0x10, GenerateStepTable(15, 8), GenerateIndexTable(0x10)};
    return scheme;
}

TEncoder_AD5::TEncoder_AD5() : TAdpcmEncoder("ad5", ".ad5", 0x0D, SchemeAD5()) {}

void TEncoder_AD5::PackBody(std::vector<uint8_t>& out) {
    // The padding (copies of the last code) stays in the codes.
    while (!Codes.empty() && Codes.size() % 8) Codes.push_back(Codes.back());
    for (size_t g = 0; g < Codes.size(); g += 8) {
        const int32_t* c = &Codes[g];
        uint8_t low = 0;
        for (int k = 0; k < 8; ++k) low |= static_cast<uint8_t>((c[k] & 1) << (7 - k));
        out.push_back(low);
        for (int k = 0; k < 8; k += 2)
            out.push_back(static_cast<uint8_t>(((c[k] >> 1) & 0x0F) | ((c[k + 1] >> 1) & 0x0F) << 4));
    }
}

bool TEncoder_AD5::Save() { return SaveBody(); }

bool TEncoder_AD5::Load() {
    LastError = "ad5 voice files are not read back";
    return false;
}
