#include "audio/encoder_pcm10.h"

#include <algorithm>

namespace {

constexpr int32_t MaxDataSegment = 252;
constexpr int32_t MaxSilenceSegment = 254;
constexpr int32_t MinSilenceRun = 4;
constexpr int32_t SilenceFlag = 0xFF;
constexpr int32_t SilenceValue = 0x200; // the 10-bit value of a zero sample

void CutData(std::vector<TFrameRange>& out, int32_t from, int32_t to) {
    while (from < to) {
        const int32_t len = std::min(MaxDataSegment, to - from);
        out.push_back({from, len, len});
        from += len;
    }
}

void CutSilence(std::vector<TFrameRange>& out, int32_t from, int32_t to) {
    while (from < to) {
        const int32_t len = std::min(MaxSilenceSegment, to - from);
        out.push_back({from, len, SilenceFlag});
        from += len;
    }
}

} // namespace

TEncoder_PCM10::TEncoder_PCM10() : TCorvexEncoder("pcm10", ".pcm10", 0x0A) {}

bool TEncoder_PCM10::Encode() {
    if (!BeginEncode()) return false;
    BeginPieces();
    EncodePiece(PcmStream.data() + 1, PcmStream.size() - 1);
    EndPieces();
    return true;
}

bool TEncoder_PCM10::StreamsSamples() const { return true; }

bool TEncoder_PCM10::PacksPieces() const { return false; }

void TEncoder_PCM10::BeginPieces() {
    Codes.clear();
    Codes.reserve(SampleCount - 1);
    FrameRanges.clear();
    SegmentStart_ = 0;
    RunStart_ = -1;
}

void TEncoder_PCM10::EncodePiece(const int16_t* samples, size_t count) {
    // Only exact zeros count as silence: +-1 shares the 10-bit value of 0
    // but is kept as data.
    for (size_t k = 0; k < count; ++k) {
        const int32_t i = static_cast<int32_t>(Codes.size()); // this sample among the encoded ones
        Codes.push_back((static_cast<uint16_t>(samples[k]) ^ 0x8000) >> 6);
        if (samples[k] == 0) {
            if (RunStart_ < 0) RunStart_ = i;
            continue;
        }
        EndRun(i);
    }
}

void TEncoder_PCM10::EndPieces() {
    const int32_t n = static_cast<int32_t>(Codes.size());
    EndRun(n);
    CutData(FrameRanges, SegmentStart_, n);
}

void TEncoder_PCM10::EndRun(int32_t at) {
    if (RunStart_ >= 0 && at - RunStart_ >= MinSilenceRun) {
        CutData(FrameRanges, SegmentStart_, RunStart_);
        CutSilence(FrameRanges, RunStart_, at);
        SegmentStart_ = at;
    }
    RunStart_ = -1;
}

bool TEncoder_PCM10::Decode() {
    if (SampleCount == 0 || Codes.size() < SampleCount - 1) return BadBody();
    DecodedStream.resize(SampleCount);
    DecodedStream[0] = FirstSample;
    for (uint32_t i = 1; i < SampleCount; ++i)
        DecodedStream[i] = static_cast<int16_t>(static_cast<uint16_t>(((Codes[i - 1] & 0x3FF) << 6) ^ 0x8000));
    return true;
}

void TEncoder_PCM10::PackBody(std::vector<uint8_t>& out) {
    for (const TFrameRange& seg : FrameRanges) {
        if (seg.flag == SilenceFlag) {
            out.push_back(0xFF);
            out.push_back(static_cast<uint8_t>(seg.length));
            continue;
        }
        out.push_back(static_cast<uint8_t>(seg.length));
        for (int32_t g = 0; g < seg.length; g += 4) {
            const int32_t m = std::min(4, seg.length - g);
            const int32_t* v = &Codes[static_cast<size_t>(seg.start + g)];
            // Unused positions of a short last group stay 0: such a group
            // only ends the clip or comes right before a silence run, whose
            // zero samples have low bits 00.
            uint8_t low = 0;
            for (int32_t k = 0; k < m; ++k) low |= static_cast<uint8_t>((v[k] & 3) << (6 - 2 * k));
            out.push_back(low);
            for (int32_t k = 0; k < m; ++k) out.push_back(static_cast<uint8_t>((v[k] >> 2) & 0xFF));
        }
    }
    out.push_back(0x00);
}

bool TEncoder_PCM10::Save() { return SaveBody(); }

bool TEncoder_PCM10::Load() {
    std::vector<uint8_t> body;
    if (!LoadImage(body)) return false;
    const size_t want = SampleCount - 1;
    Codes.clear();
    // Run records make a short file stand for many samples: memory grows
    // with what the body really holds, never with the header's claim.
    size_t pos = 0;
    for (;;) {
        if (pos >= body.size()) return BadBody(); // no end byte
        const uint8_t b = body[pos++];
        if (b == 0x00) break;
        if (b == 0xFF) {
            if (pos >= body.size()) return BadBody();
            const uint8_t len = body[pos++];
            if (len == 0 || len > MaxSilenceSegment || Codes.size() + len > want) return BadBody();
            Codes.insert(Codes.end(), len, SilenceValue);
            continue;
        }
        if (b > MaxDataSegment || Codes.size() + b > want) return BadBody();
        for (int32_t left = b; left > 0;) {
            const int32_t m = std::min(4, left);
            if (body.size() - pos < size_t(m) + 1) return BadBody();
            const uint8_t low = body[pos];
            for (int32_t k = 0; k < m; ++k)
                Codes.push_back(int32_t(body[pos + 1 + k]) << 2 | ((low >> (6 - 2 * k)) & 3));
            pos += size_t(m) + 1;
            left -= m;
        }
    }
    if (pos != body.size() || Codes.size() != want) return BadBody();
    return Decode();
}
