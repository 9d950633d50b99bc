#include "audio/encoder_pcm12.h"

TEncoder_PCM12::TEncoder_PCM12() : TCorvexEncoder("pcm12", ".pcm12", 0x0C) {}

bool TEncoder_PCM12::Encode() {
    if (!BeginEncode()) return false;
    const size_t n = PcmStream.size();
    Codes.resize(n - 1);
    for (size_t i = 1; i < n; ++i)
        Codes[i - 1] = (static_cast<uint16_t>(PcmStream[i]) ^ 0x8000) >> 4;
    return true;
}

bool TEncoder_PCM12::StreamsSamples() const { return true; }

void TEncoder_PCM12::EncodePiece(const int16_t* samples, size_t count) {
    Codes.resize(count);
    for (size_t i = 0; i < count; ++i) Codes[i] = (static_cast<uint16_t>(samples[i]) ^ 0x8000) >> 4;
}

bool TEncoder_PCM12::Decode() {
    if (SampleCount == 0 || Codes.size() < SampleCount - 1) return BadBody();
    DecodedStream.resize(SampleCount);
    DecodedStream[0] = FirstSample;
    for (uint32_t i = 1; i < SampleCount; ++i)
        DecodedStream[i] = static_cast<int16_t>(static_cast<uint16_t>(((Codes[i - 1] & 0xFFF) << 4) ^ 0x8000));
    return true;
}

void TEncoder_PCM12::PackBody(std::vector<uint8_t>& out) {
    // The padding (a copy of the last value) stays in the codes.
    if (Codes.size() % 2) Codes.push_back(Codes.back());
    for (size_t i = 0; i < Codes.size(); i += 2) {
        const uint32_t a = Codes[i] & 0xFFF, b = Codes[i + 1] & 0xFFF;
        out.push_back(static_cast<uint8_t>((a & 0x0F) << 4 | (b & 0x0F)));
        out.push_back(static_cast<uint8_t>(a >> 4));
        out.push_back(static_cast<uint8_t>(b >> 4));
    }
}

bool TEncoder_PCM12::Save() { return SaveBody(); }

bool TEncoder_PCM12::Load() {
    std::vector<uint8_t> body;
    if (!LoadImage(body)) return false;
    const size_t codes = SampleCount - 1;
    if (body.size() != 3 * ((codes + 1) / 2)) return BadBody();
    Codes.resize(codes + codes % 2);
    for (size_t i = 0; i < Codes.size(); i += 2) {
        const uint8_t* g = &body[i / 2 * 3];
        Codes[i] = (g[0] >> 4) + (g[1] << 4);
        Codes[i + 1] = (g[0] & 0x0F) + (g[2] << 4);
    }
    Codes.resize(codes);
    return Decode();
}
