#include "audio/encoder_pcm10.h"

#include <algorithm>

namespace {

constexpr int32_t MaxDataSegment = 252;
constexpr int32_t MaxSilenceSegment = 254;
constexpr int32_t MinSilenceRun = 4;
constexpr int32_t SilenceFlag = 0xFF;
constexpr int32_t SilenceValue = 0x200; // the 10-bit value of a zero sample

} // namespace

TEncoder_PCM10::TEncoder_PCM10() : TCorvexEncoder("pcm10", ".pcm10", 0x0A) {}

bool TEncoder_PCM10::Encode() {
    if (!BeginEncode()) return false;
    BeginPieces();
    Codes.reserve(SampleCount - 1);
    EncodePiece(PcmStream.data() + 1, PcmStream.size() - 1);
    EndPieces();
    return true;
}

bool TEncoder_PCM10::StreamsSamples() const { return true; }

void TEncoder_PCM10::BeginPieces() {
    Codes.clear();
    FrameRanges.clear();
    Held_.clear();
    HeldAt_ = 0;
    Next_ = 0;
    SegmentStart_ = 0;
    RunStart_ = -1;
    Ended_ = false;
}

void TEncoder_PCM10::EncodePiece(const int16_t* samples, size_t count) {
    // Only exact zeros count as silence: +-1 shares the 10-bit value of 0
    // but is kept as data.
    for (size_t k = 0; k < count; ++k) {
        const int32_t i = Next_++; // this sample among the encoded ones
        Held_.push_back((static_cast<uint16_t>(samples[k]) ^ 0x8000) >> 6);
        if (samples[k] == 0) {
            if (RunStart_ < 0) RunStart_ = i;
            continue;
        }
        EndRun(i);
    }
    Settle();
}

void TEncoder_PCM10::EndPieces() {
    EndRun(Next_);
    CutData(Next_ - SegmentStart_);
    Held_.clear();
    HeldAt_ = 0;
    Ended_ = true;
}

void TEncoder_PCM10::EndRun(int32_t at) {
    if (RunStart_ >= 0 && at - RunStart_ >= MinSilenceRun) {
        CutData(RunStart_ - SegmentStart_);
        CutSilence(at - SegmentStart_);
    }
    RunStart_ = -1;
}

void TEncoder_PCM10::Settle() {
    // Segments are cut from their start in whole lengths, so a whole one is
    // final once no run of zeros can still begin inside it; a run already
    // long enough is silence whatever follows. Only the samples after the
    // last whole segment stay held, however long the clip.
    if (RunStart_ >= 0 && Next_ - RunStart_ >= MinSilenceRun) {
        CutData(RunStart_ - SegmentStart_);
        const int32_t run = Next_ - SegmentStart_;
        CutSilence(run - run % MaxSilenceSegment);
    } else {
        const int32_t data = (RunStart_ >= 0 ? RunStart_ : Next_) - SegmentStart_;
        CutData(data - data % MaxDataSegment);
    }
    Held_.erase(Held_.begin(), Held_.begin() + static_cast<std::ptrdiff_t>(HeldAt_));
    HeldAt_ = 0;
}

void TEncoder_PCM10::CutData(int32_t len) {
    while (len > 0) {
        const int32_t n = std::min(MaxDataSegment, len);
        Cut(n, n);
        len -= n;
    }
}

void TEncoder_PCM10::CutSilence(int32_t len) {
    while (len > 0) {
        const int32_t n = std::min(MaxSilenceSegment, len);
        Cut(n, SilenceFlag);
        len -= n;
    }
}

void TEncoder_PCM10::Cut(int32_t len, int32_t flag) {
    FrameRanges.push_back({SegmentStart_, len, flag});
    const auto from = Held_.begin() + static_cast<std::ptrdiff_t>(HeldAt_);
    Codes.insert(Codes.end(), from, from + len);
    HeldAt_ += static_cast<size_t>(len);
    SegmentStart_ += len;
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
    size_t at = 0; // the segment's first code in Codes
    for (const TFrameRange& seg : FrameRanges) {
        if (seg.flag == SilenceFlag) {
            out.push_back(0xFF);
            out.push_back(static_cast<uint8_t>(seg.length));
            at += static_cast<size_t>(seg.length);
            continue;
        }
        out.push_back(static_cast<uint8_t>(seg.length));
        for (int32_t g = 0; g < seg.length; g += 4) {
            const int32_t m = std::min(4, seg.length - g);
            const int32_t* v = &Codes[at + static_cast<size_t>(g)];
            // Unused positions of a short last group stay 0: such a group
            // only ends the clip or comes right before a silence run, whose
            // zero samples have low bits 00.
            uint8_t low = 0;
            for (int32_t k = 0; k < m; ++k) low |= static_cast<uint8_t>((v[k] & 3) << (6 - 2 * k));
            out.push_back(low);
            for (int32_t k = 0; k < m; ++k) out.push_back(static_cast<uint8_t>((v[k] >> 2) & 0xFF));
        }
        at += static_cast<size_t>(seg.length);
    }
    if (Ended_) out.push_back(0x00);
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
