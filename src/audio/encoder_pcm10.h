#pragma once
// 10-bit PCM in offset binary, with runs of exact silence stored as short run records.
#include "audio/encoder.h"

class TEncoder_PCM10 : public TCorvexEncoder {
public:
    TEncoder_PCM10();
    bool Encode() override;
    bool Decode() override;
    bool Load() override;
    bool Save() override;
    bool StreamsSamples() const override;
    void BeginPieces() override;
    void EncodePiece(const int16_t* samples, size_t count) override;
    void EndPieces() override;

protected:
    // The segments in FrameRanges, from their codes at the front of Codes;
    // the end byte once EndPieces has cut the last segment.
    void PackBody(std::vector<uint8_t>& out) override;

private:
    // Closes a run of zeros that ended before the encoded sample at: a run
    // long enough becomes silence segments after the data before it.
    void EndRun(int32_t at);
    // Cuts the segments that no later sample can change any more.
    void Settle();
    // A data or silence segment of the next len held codes.
    void CutData(int32_t len);
    void CutSilence(int32_t len);
    void Cut(int32_t len, int32_t flag);

    // Codes of the samples from SegmentStart_ on, not yet in a segment:
    // from HeldAt_ in Held_.
    std::vector<int32_t> Held_;
    size_t HeldAt_ = 0;
    int32_t Next_ = 0;         // the next encoded sample
    int32_t SegmentStart_ = 0; // first encoded sample not yet in a segment
    int32_t RunStart_ = -1;    // start of the current run of zeros, -1: none
    bool Ended_ = false;       // the last segment is cut
};
