#include "audio/encoder_ad4.h"

const TAdpcmScheme& SchemeAD4() {
    static const TAdpcmScheme scheme{
        3, 0x08,
        {7,     8,     9,     10,    11,    12,    13,    14,    16,    17,    19,    21,    23,
         25,    28,    31,    34,    37,    41,    45,    50,    55,    60,    66,    73,    80,
         88,    97,    107,   118,   130,   143,   157,   173,   190,   209,   230,   253,   279,
         307,   337,   371,   408,   449,   494,   544,   598,   658,   724,   796,   876,   963,
         1060,  1166,  1282,  1411,  1552,  1707,  1878,  2066,  2272,  2499,  2749,  3024,  3327,
         3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845,  8630,  9493,  10442, 11487,
         12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767},
        GenerateIndexTable(0x08)};
    return scheme;
}

TEncoder_AD4::TEncoder_AD4() : TAdpcmEncoder("ad4", ".ad4", 0x04, SchemeAD4()) {}

void TEncoder_AD4::PackBody(std::vector<uint8_t>& out) {
    const size_t n = Codes.size();
    for (size_t i = 0; i + 1 < n; i += 2)
        out.push_back(static_cast<uint8_t>((Codes[i] & 0x0F) | (Codes[i + 1] & 0x0F) << 4));
    if (n % 2) out.push_back(static_cast<uint8_t>(Codes[n - 1] & 0x0F));
}

bool TEncoder_AD4::Save() { return SaveBody(); }

bool TEncoder_AD4::Load() {
    std::vector<uint8_t> body;
    if (!LoadImage(body)) return false;
    const size_t codes = SampleCount - 1;
    if (body.size() != (codes + 1) / 2) return BadBody();
    Codes.resize(codes);
    for (size_t i = 0; i < codes; ++i) Codes[i] = (body[i / 2] >> (i % 2 ? 4 : 0)) & 0x0F;
    return Decode();
}
