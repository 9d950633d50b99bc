#include <gtest/gtest.h>

#include <vector>

#include "audio/filter_loudnessnormalization.h"
#include "base/largefile.h"
#include "common/testutil.h"

namespace {

class PeakFilterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        saved_ = TmpFolder;
        TmpFolder = (dir_ / "SYS" / "TMP.unit").string() + "/";
    }
    void TearDown() override { TmpFolder = saved_; }

    static void Fill(TLargeFile& f, const std::vector<int>& samples, size_t extraBytes = 0)
    {
        f.EnsureStream();
        f.SetLength(0);
        for (int s : samples) {
            const uint8_t b[2] = {uint8_t(s), uint8_t(uint16_t(s) >> 8)};
            f.Write(b, 2);
        }
        for (size_t i = 0; i < extraBytes; ++i) {
            const uint8_t x = 0x5A;
            f.Write(&x, 1);
        }
    }
    static std::vector<uint8_t> Bytes(TLargeFile& f)
    {
        std::vector<uint8_t> b(size_t(f.GetSize()));
        f.SetPosition(0);
        f.Read(b.data(), int32_t(b.size()));
        return b;
    }
    static std::vector<int> Samples(TLargeFile& f)
    {
        std::vector<uint8_t> b = Bytes(f);
        std::vector<int> s;
        for (size_t i = 0; i + 1 < b.size(); i += 2)
            s.push_back(int16_t(b[i] | (b[i + 1] << 8)));
        return s;
    }

    testutil::TempDir dir_;
    std::string saved_;
};

TEST_F(PeakFilterTest, ScalesThePeakToTheTargetWithABoundedGain)
{
    const double encoderTarget = double(1.2f);   // the encoder's single-precision setting
    struct Case {
        const char* name;
        double target;
        std::vector<int> in;
        std::vector<int> out;
    };
    const std::vector<Case> cases = {
        {"silence stays silence", 1.5, {0, 0, 0}, {0, 0, 0}},
        // peak 0.5: gain 3.0 capped at 1.7; 16384 x 1.7 = 27852.8, -8192 x 1.7 = -13926.4
        {"gain capped at 1.7", 1.5, {16384, -8192, 0}, {27852, -13926, 0}},
        // 61 x 1.7 = 103.7: toward zero on both sides
        {"products truncate toward zero", 1.5, {16384, 61, -61}, {27852, 103, -103}},
        // peak 1.0, gain 1.2: 39320.4 and -39321.6 clip at +-32767, never -32768
        {"full scale clips symmetrically", encoderTarget, {32767, -32768, 10}, {32767, -32767, 12}},
        // a target below the peak attenuates: gain 0.5
        {"target below the peak", 0.5, {-32768, 1000, 3}, {-16384, 500, 1}},
        // peak 23143: 3014 gives 5121 with the single-precision target (5120 with 1.2)
        {"single-precision target", encoderTarget, {23143, 3014}, {32767, 5121}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TLargeFile f;
        Fill(f, c.in);
        TFilter_NormalizeLoudness filter;
        filter.targetPeak = c.target;
        filter.Process(f);
        EXPECT_EQ(Samples(f), c.out);
        EXPECT_TRUE(filter.samples.empty());
    }
}

TEST_F(PeakFilterTest, WorksInPlaceOnLongStreamsAndKeepsTheirSize)
{
    // More than one 1024-sample piece, and a trailing odd byte that is no sample.
    std::vector<int> in(2500);
    for (int i = 0; i < 2500; ++i)
        in[i] = (i % 2 ? -1 : 1) * (i % 1000) * 8;   // peak 7992 at i = 999 and 1999
    TLargeFile f;
    Fill(f, in, 1);
    TFilter_NormalizeLoudness filter;
    filter.targetPeak = 1.5;
    filter.Process(f);
    EXPECT_EQ(f.GetSize(), 5001);
    EXPECT_EQ(f.Seek64(0, soCurrent), 0);
    const std::vector<uint8_t> b = Bytes(f);
    EXPECT_EQ(b.back(), 0x5A);
    std::vector<int> got = Samples(f);
    ASSERT_EQ(got.size(), 2500u);
    // gain 1.5 / 0.2439 is capped at 1.7
    EXPECT_EQ(got[1], -13);        // -8 x 1.7 = -13.6
    EXPECT_EQ(got[500], 6800);
    EXPECT_EQ(got[999], -13586);   // -7992 x 1.7 = -13586.4
    EXPECT_EQ(got[1998], 13572);   // 7984 x 1.7 = 13572.8
    EXPECT_EQ(got[1999], -13586);
    EXPECT_EQ(got[2000], 0);
    EXPECT_EQ(got[2499], -6786);   // -3992 x 1.7 = -6786.4
}

TEST_F(PeakFilterTest, StepsCanRunOnTheirOwn)
{
    TLargeFile f;
    Fill(f, {-16384, 8192});
    TFilter_NormalizeLoudness filter;
    filter.LoadSamples(f);
    EXPECT_DOUBLE_EQ(filter.peak, 0.5);
    ASSERT_EQ(filter.samples.size(), 2u);
    EXPECT_DOUBLE_EQ(filter.samples[0], -0.5);
    EXPECT_DOUBLE_EQ(filter.samples[1], 0.25);
    filter.maxGain = 2.0;   // target 1.5 / peak 0.5 = 3.0, capped at 2.0
    filter.Normalize();
    filter.SaveSamples(f);
    EXPECT_EQ(Samples(f), (std::vector<int>{-32767, 16384}));
}

// The two passes of Process over 16-bit samples, on a stream or in memory,
// give the samples the three steps give through their buffer of doubles, on
// clips whose gain is capped, free or below one, and on one with -32768.
TEST_F(PeakFilterTest, TwoPassesAgreeWithTheThreeStepsToTheSample)
{
    struct Case {
        const char* name;
        int amplitude;
        double target;
    };
    const Case cases[] = {
        {"quiet clip, gain capped", 9000, 1.5},
        {"loud clip, gain free", 25000, double(1.2f)},
        {"full scale, attenuated", 32768, 0.7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Long enough for the table the in-memory pass uses on long clips.
        std::vector<int> in(300000);
        uint32_t x = 99;
        for (int& v : in) {
            x = x * 1664525u + 1013904223u;
            v = int((x >> 8) % uint32_t(2 * c.amplitude)) - c.amplitude;
        }
        in[43210] = -c.amplitude;

        TLargeFile threeSteps;
        Fill(threeSteps, in, 1);
        TFilter_NormalizeLoudness reference;
        reference.targetPeak = c.target;
        reference.LoadSamples(threeSteps);
        reference.Normalize();
        reference.SaveSamples(threeSteps);

        TLargeFile twoPasses;
        Fill(twoPasses, in, 1);
        TFilter_NormalizeLoudness filter;
        filter.targetPeak = c.target;
        filter.Process(twoPasses);
        EXPECT_EQ(Bytes(twoPasses), Bytes(threeSteps));
        EXPECT_EQ(filter.peak, reference.peak);

        std::vector<int16_t> memory(in.begin(), in.end());
        filter.Process(memory.data(), memory.size());
        EXPECT_EQ(std::vector<int>(memory.begin(), memory.end()), Samples(threeSteps));
    }
}

} // namespace
