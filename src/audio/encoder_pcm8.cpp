#include "audio/encoder_pcm8.h"

TEncoder_PCM8::TEncoder_PCM8() : TCorvexEncoder("pcm8", ".pcm8", 0x08) {}

bool TEncoder_PCM8::Encode() {
    if (!BeginEncode()) return false;
    const size_t n = PcmStream.size();
    Codes.resize(n - 1);
    for (size_t i = 1; i < n; ++i)
        Codes[i - 1] = (static_cast<uint16_t>(PcmStream[i]) >> 8) ^ 0x80;
    return true;
}

bool TEncoder_PCM8::StreamsSamples() const { return true; }

void TEncoder_PCM8::EncodePiece(const int16_t* samples, size_t count) {
    Codes.resize(count);
    for (size_t i = 0; i < count; ++i) Codes[i] = (static_cast<uint16_t>(samples[i]) >> 8) ^ 0x80;
}

bool TEncoder_PCM8::Decode() {
    if (SampleCount == 0 || Codes.size() < SampleCount - 1) return BadBody();
    DecodedStream.resize(SampleCount);
    DecodedStream[0] = FirstSample;
    for (uint32_t i = 1; i < SampleCount; ++i)
        DecodedStream[i] = static_cast<int16_t>(static_cast<uint16_t>(((Codes[i - 1] & 0xFF) ^ 0x80) << 8));
    return true;
}

void TEncoder_PCM8::PackBody(std::vector<uint8_t>& out) {
    for (int32_t v : Codes) out.push_back(static_cast<uint8_t>(v));
}

bool TEncoder_PCM8::Save() { return SaveBody(); }

bool TEncoder_PCM8::Load() {
    std::vector<uint8_t> body;
    if (!LoadImage(body)) return false;
    if (body.size() != SampleCount - 1) return BadBody();
    Codes.assign(body.begin(), body.end());
    return Decode();
}
