// The ADPCM scheme: its tables, its clamps, and how close the four variants
// get to the signal they encode.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>

#include "audio/encoder_ad4.h"
#include "audio/encoder_ad5.h"
#include "audio/encoder_ad6.h"
#include "audio/encoder_ad8.h"

namespace {

struct Variant {
    const char* name;
    const TAdpcmScheme& (*scheme)();
    std::unique_ptr<TAdpcmEncoder> (*make)();
};

const Variant kVariants[] = {
    {"ad4", SchemeAD4, [] { return std::unique_ptr<TAdpcmEncoder>(new TEncoder_AD4); }},
    {"ad5", SchemeAD5, [] { return std::unique_ptr<TAdpcmEncoder>(new TEncoder_AD5); }},
    {"ad6", SchemeAD6, [] { return std::unique_ptr<TAdpcmEncoder>(new TEncoder_AD6); }},
    {"ad8", SchemeAD8, [] { return std::unique_ptr<TAdpcmEncoder>(new TEncoder_AD8); }},
};

// A speech-like test clip: a few harmonics of a gliding pitch under a
// syllable envelope, with pauses, at 11719 Hz.
std::vector<int16_t> SpeechLike(size_t n) {
    std::vector<int16_t> s(n);
    double phase = 0;
    for (size_t i = 0; i < n; ++i) {
        const double t = double(i) / 11719.0;
        const double f0 = 140 + 40 * std::sin(2 * M_PI * 1.3 * t);
        phase += 2 * M_PI * f0 / 11719.0;
        const double env = std::max(0.0, std::sin(2 * M_PI * 3.1 * t));
        double v = 0;
        for (int h = 1; h <= 12; ++h) v += std::sin(h * phase + h * 0.7) / h * (h == 3 || h == 7 ? 2.5 : 1.0);
        s[i] = static_cast<int16_t>(std::clamp(std::lround(6000 * env * v), -32768L, 32767L));
    }
    return s;
}

double SnrDb(const std::vector<int16_t>& ref, const std::vector<int16_t>& got) {
    double sig = 0, err = 0;
    for (size_t i = 0; i < ref.size(); ++i) {
        sig += double(ref[i]) * ref[i];
        const double d = double(ref[i]) - got[i];
        err += d * d;
    }
    return 10 * std::log10(sig / std::max(err, 1e-9));
}

} // namespace

TEST(Adpcm, StepTablesHaveTheirLengthsAndTellingRows) {
    struct Row { size_t k; int32_t value; };
    struct Case {
        const TAdpcmScheme& scheme;
        size_t length;
        std::vector<int32_t> head, tail;
        Row row;
    } cases[] = {
        {SchemeAD4(), 89, {7, 8, 9, 10, 11, 12, 13, 14, 16, 17}, {27086, 29794, 32767}, {88, 32767}},
        {SchemeAD5(), 135, {15, 16, 17, 18, 19, 21, 22, 23}, {27565, 29180, 30890, 32700}, {100, 4717}},
        {SchemeAD6(), 233, {31, 32, 33, 34, 35, 37, 38, 39}, {30436, 31357, 32306}, {100, 630}},
        {SchemeAD8(), 719, {127, 128, 129, 130, 131, 133, 134, 135}, {32226, 32476, 32728}, {400, 2808}},
    };
    for (const auto& c : cases) {
        const auto& t = c.scheme.StepTable;
        ASSERT_EQ(t.size(), c.length);
        EXPECT_EQ(std::vector<int32_t>(t.begin(), t.begin() + c.head.size()), c.head);
        EXPECT_EQ(std::vector<int32_t>(t.end() - c.tail.size(), t.end()), c.tail);
        EXPECT_EQ(t[c.row.k], c.row.value) << c.length;
        for (size_t i = 1; i < t.size(); ++i) EXPECT_LT(t[i - 1], t[i]) << c.length << " at " << i;
    }
    // The IMA table's middle, where a typing slip would hide.
    EXPECT_EQ(SchemeAD4().StepTable[44], 494);
    EXPECT_EQ(SchemeAD4().StepTable[60], 2272);
}

TEST(Adpcm, IndexTablesLowerHalfMinusOneUpperHalfRising) {
    EXPECT_EQ(SchemeAD4().IndexTable, (std::vector<int32_t>{-1, -1, -1, -1, 2, 4, 6, 8}));
    EXPECT_EQ(SchemeAD5().IndexTable,
              (std::vector<int32_t>{-1, -1, -1, -1, -1, -1, -1, -1, 2, 4, 6, 8, 10, 12, 14, 16}));
    struct Case { const TAdpcmScheme& s; int M; int32_t S; int32_t top; } cases[] = {
        {SchemeAD4(), 3, 0x08, 8}, {SchemeAD5(), 4, 0x10, 16}, {SchemeAD6(), 5, 0x20, 32}, {SchemeAD8(), 7, 0x80, 128}};
    for (const auto& c : cases) {
        EXPECT_EQ(c.s.M, c.M);
        EXPECT_EQ(c.s.S, c.S);
        ASSERT_EQ(c.s.IndexTable.size(), size_t(c.S));
        EXPECT_EQ(c.s.IndexTable[c.S / 2 - 1], -1);
        EXPECT_EQ(c.s.IndexTable[c.S / 2], 2);
        EXPECT_EQ(c.s.IndexTable.back(), c.top);
    }
}

TEST(Adpcm, FullScaleJumpDrivesTheIndexToItsClampAndNoFurther) {
    for (const auto& v : kVariants) {
        const TAdpcmScheme& s = v.scheme();
        TAdpcmState st{&s, -32768, 0};
        int32_t maxIndex = 0;
        for (int i = 0; i < 40; ++i) {
            st.EncodeStep(32767);
            maxIndex = std::max(maxIndex, st.index);
            ASSERT_LE(st.predictor, 32767);
        }
        EXPECT_EQ(maxIndex, int32_t(s.StepTable.size()) - 1) << v.name;
        // and down again to the bottom clamp without wrapping
        for (int i = 0; i < 40; ++i) {
            st.EncodeStep(-32768);
            ASSERT_GE(st.predictor, -32768);
            ASSERT_GE(st.index, 0);
        }
        EXPECT_LT(st.predictor, -32000) << v.name;
    }
}

TEST(Adpcm, ConstantSignalGivesZeroCodes) {
    for (const auto& v : kVariants) {
        auto e = v.make();
        std::vector<int16_t> s(50, -1234);
        e->SetSamples(s.data(), s.size(), 8000);
        ASSERT_TRUE(e->Encode());
        EXPECT_EQ(e->Codes, std::vector<int32_t>(49, 0)) << v.name;
        EXPECT_EQ(e->StepIndex, 0);
        EXPECT_EQ(e->Predictor, -1234);
    }
}

TEST(Adpcm, EncodeAndDecodeAgreeAndReachTheirQuality) {
    // Decoding the codes must land exactly where the encoder's tracking
    // ended; each extra bit buys some quality (figures measured once on this
    // clip, with a little room).
    const auto clip = SpeechLike(11719 * 3);
    struct Case { const char* name; double minSnr; } cases[] = {
        {"ad4", 26.0}, {"ad5", 31.0}, {"ad6", 33.0}, {"ad8", 45.0}};
    double previous = 0;
    for (size_t i = 0; i < 4; ++i) {
        auto e = kVariants[i].make();
        e->SetSamples(clip.data(), clip.size(), 11719);
        ASSERT_TRUE(e->Encode());
        const int32_t trackedPredictor = e->Predictor, trackedIndex = e->StepIndex;
        ASSERT_TRUE(e->Decode());
        ASSERT_EQ(e->DecodedStream.size(), clip.size());
        EXPECT_EQ(e->DecodedStream[0], clip[0]);
        EXPECT_EQ(e->DecodedStream.back(), trackedPredictor) << cases[i].name;
        EXPECT_EQ(e->StepIndex, trackedIndex) << cases[i].name;
        const double snr = SnrDb(clip, e->DecodedStream);
        EXPECT_GE(snr, cases[i].minSnr) << cases[i].name;
        EXPECT_GT(snr, previous + 1) << cases[i].name;
        previous = snr;
    }
}

TEST(Adpcm, EncodeStartsAfreshEachTime) {
    TEncoder_AD5 e;
    const auto clip = SpeechLike(500);
    e.SetSamples(clip.data(), clip.size(), 8000);
    ASSERT_TRUE(e.Encode());
    const auto first = e.Codes;
    ASSERT_TRUE(e.Encode());
    EXPECT_EQ(e.Codes, first);
}
