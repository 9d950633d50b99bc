// The PCM formats: the value of a sample, and PCM10's silence runs and
// segments.
#include <gtest/gtest.h>

#include <memory>

#include "audio/encoder_pcm10.h"
#include "audio/encoder_pcm12.h"
#include "audio/encoder_pcm8.h"
#include "common/testutil.h"

using testutil::Hex;

namespace {

std::vector<uint8_t> Body(TCorvexEncoder& e, const std::vector<int16_t>& s) {
    e.SetSamples(s.data(), s.size(), 8000);
    EXPECT_TRUE(e.Encode());
    auto image = e.VoiceImage();
    return std::vector<uint8_t>(image.begin() + 10, image.end());
}

} // namespace

TEST(Pcm, ValueOfASampleAndWhatDecodes) {
    struct Case { int kind; int16_t s; int32_t v; int16_t decoded; } cases[] = {
        {8, -1, 0x7F, -256},        {8, 255, 0x80, 0},        {8, 256, 0x81, 256},
        {8, -32768, 0x00, -32768},  {8, 32767, 0xFF, 32512},
        {10, 0, 0x200, 0},          {10, 63, 0x200, 0},       {10, 64, 0x201, 64},
        {10, -1, 0x1FF, -64},       {10, -32768, 0, -32768},  {10, 32767, 0x3FF, 32704},
        {12, 32767, 0xFFF, 32752},  {12, -16, 0x7FF, -16},    {12, -17, 0x7FE, -32},
        {12, 15, 0x800, 0},
    };
    for (const auto& c : cases) {
        std::unique_ptr<TCorvexEncoder> e;
        if (c.kind == 8) e = std::make_unique<TEncoder_PCM8>();
        if (c.kind == 10) e = std::make_unique<TEncoder_PCM10>();
        if (c.kind == 12) e = std::make_unique<TEncoder_PCM12>();
        const int16_t s[] = {7, c.s};
        e->SetSamples(s, 2, 8000);
        ASSERT_TRUE(e->Encode());
        ASSERT_EQ(e->Codes.size(), 1u);
        EXPECT_EQ(e->Codes[0], c.v) << c.kind << " " << c.s;
        ASSERT_TRUE(e->Decode());
        EXPECT_EQ(e->DecodedStream, (std::vector<int16_t>{7, c.decoded})) << c.kind << " " << c.s;
    }
}

TEST(Pcm10, SilenceRunsAndSegments) {
    std::vector<int16_t> twenty = {7};
    twenty.insert(twenty.end(), 10, 0);
    twenty.insert(twenty.end(), 9, 5);
    TEncoder_PCM10 e;
    // ten zeros: one silence segment; nine 5s (value 200): count 9, 4 + 4 + 1
    EXPECT_EQ(Body(e, twenty), Hex("ff 0a  09 00 80 80 80 80  00 80 80 80 80  00 80  00"));
    EXPECT_EQ(e.FrameRanges.size(), 2u);

    // Three zeros stay data, four become silence; +-1 is never silence.
    EXPECT_EQ(Body(e, {9, 64, 0, 0, 0, 64}), Hex("05 40 80 80 80 80  40 80  00")); // 201 200 200 200 201
    EXPECT_EQ(Body(e, {9, 64, 0, 0, 0, 0, 64}), Hex("01 40 80  ff 04  01 40 80  00"));
    EXPECT_EQ(Body(e, {9, 1, -1, 1, -1, 1}), Hex("05 33 80 7f 80 7f  00 80  00")); // 200 1FF 200 1FF 200
    // A run at the clip end; a clip that is all silence.
    EXPECT_EQ(Body(e, {9, 128, 0, 0, 0, 0, 0}), Hex("01 80 80  ff 05  00")); // 202, then the run
    EXPECT_EQ(Body(e, {0, 0, 0, 0, 0}), Hex("ff 04  00"));
    // The header sample does not count towards a run.
    EXPECT_EQ(Body(e, {0, 0, 0, 0, 64}), Hex("04 01 80 80 80 80  00"));
    // A lone sample: the end byte only.
    EXPECT_EQ(Body(e, {0}), Hex("00"));
}

TEST(Pcm10, LongRunsAreCutIntoSegments) {
    struct Case { std::vector<int16_t> clip; std::vector<TFrameRange> segments; };
    std::vector<int16_t> zeros(601, 0), data(601, 1000), mixed(1, 5);
    mixed.insert(mixed.end(), 254, 3);   // one full data segment and two values
    mixed.insert(mixed.end(), 255, 0);   // a run of one segment and one sample
    mixed.insert(mixed.end(), 3, 0);     // part of the same run
    const Case cases[] = {
        {zeros, {{0, 254, 0xFF}, {254, 254, 0xFF}, {508, 92, 0xFF}}},
        {data, {{0, 252, 252}, {252, 252, 252}, {504, 96, 96}}},
        {mixed, {{0, 252, 252}, {252, 2, 2}, {254, 254, 0xFF}, {508, 4, 0xFF}}},
    };
    for (const auto& c : cases) {
        TEncoder_PCM10 e;
        const auto body = Body(e, c.clip);
        ASSERT_EQ(e.FrameRanges.size(), c.segments.size());
        for (size_t i = 0; i < c.segments.size(); ++i) {
            EXPECT_EQ(e.FrameRanges[i].start, c.segments[i].start) << i;
            EXPECT_EQ(e.FrameRanges[i].length, c.segments[i].length) << i;
            EXPECT_EQ(e.FrameRanges[i].flag, c.segments[i].flag) << i;
        }
    }
    // 600 zeros are written as three run records and the end byte.
    TEncoder_PCM10 e;
    EXPECT_EQ(Body(e, zeros), Hex("ff fe ff fe ff 5c 00"));
    // 600 data values: 1 + 315 bytes per 252, then 1 + 120, then the end byte.
    EXPECT_EQ(Body(e, data).size(), 316u + 316u + 121u + 1u);
}

TEST(Pcm12, EarlierValueLowNibbleGoesHigh) {
    TEncoder_PCM12 e;
    // values 123 456 -> (3 << 4 | 6), 12, 45
    EXPECT_EQ(Body(e, {0, int16_t(0x1230 ^ 0x8000), int16_t(0x4560 ^ 0x8000)}), Hex("36 12 45"));
}
