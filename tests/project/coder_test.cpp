#include "project/coder.h"

#include <gtest/gtest.h>

#include "project/awproject.h"

namespace {

class PlainCoder : public TCoder {};

// Leaves the coder tables, the current coder and the IO count as it found them.
class CoderTables : public ::testing::Test {
protected:
    void SetUp() override
    {
        savedIo_ = Project.IoCount;
        savedCurrent_ = CurrentCoder;
        for (TPlayMode m = 0; m < 8; ++m) {
            Project.IoCount = 4;
            saved4_[m] = GetModeCoder(m);
            Project.IoCount = 8;
            saved8_[m] = GetModeCoder(m);
        }
        Project.IoCount = 4;
    }
    void TearDown() override
    {
        for (TPlayMode m = 0; m < 8; ++m) {
            SetModeCoder(4, m, saved4_[m]);
            SetModeCoder(8, m, saved8_[m]);
        }
        Project.IoCount = savedIo_;
        CurrentCoder = savedCurrent_;
    }

private:
    TIoCount savedIo_ = 4;
    TCoder* savedCurrent_ = nullptr;
    TCoder* saved4_[8] = {};
    TCoder* saved8_[8] = {};
};

TEST_F(CoderTables, TheIoCountChoosesTheTable)
{
    PlainCoder four[8];
    PlainCoder eight[8];
    for (TPlayMode m = 0; m < 8; ++m) {
        SetModeCoder(4, m, &four[m]);
        SetModeCoder(8, m, &eight[m]);
    }
    struct Case {
        TIoCount io;
        PlainCoder* table;
    };
    // Any IO count but 8 reads the 4-IO table.
    for (const Case c : {Case{4, four}, Case{8, eight}, Case{0, four}, Case{16, four}}) {
        Project.IoCount = c.io;
        for (TPlayMode m = 0; m < 8; ++m)
            EXPECT_EQ(GetModeCoder(m), &c.table[m]) << "io " << c.io << " mode " << m;
    }
}

TEST_F(CoderTables, ModesOutsideTheTablesHaveNoCoder)
{
    PlainCoder c;
    for (const TPlayMode m : {-1, 8, pmNone}) {
        SetModeCoder(4, m, &c);
        SetModeCoder(8, m, &c);
        for (const TIoCount io : {4, 8}) {
            Project.IoCount = io;
            EXPECT_EQ(GetModeCoder(m), nullptr) << m;
        }
    }
    // An IO count that is neither 4 nor 8 fills no table.
    SetModeCoder(4, pmSBT, nullptr);
    SetModeCoder(6, pmSBT, &c);
    Project.IoCount = 4;
    EXPECT_EQ(GetModeCoder(pmSBT), nullptr);
}

TEST_F(CoderTables, ADestroyedCoderLeavesTheTablesAndTheCurrentPointer)
{
    PlainCoder keep;
    SetModeCoder(4, pmMP3, &keep);
    {
        PlainCoder gone;
        SetModeCoder(4, pmKey, &gone);
        SetModeCoder(8, pmKey, &gone);
        SetModeCoder(8, pmMatrix, &gone);
        CurrentCoder = &gone;
    }
    EXPECT_EQ(CurrentCoder, nullptr);
    Project.IoCount = 4;
    EXPECT_EQ(GetModeCoder(pmKey), nullptr);
    EXPECT_EQ(GetModeCoder(pmMP3), &keep);
    Project.IoCount = 8;
    EXPECT_EQ(GetModeCoder(pmKey), nullptr);
    EXPECT_EQ(GetModeCoder(pmMatrix), nullptr);
}

TEST(Coder, PrepareClearsTheOutputBookkeepingButNotTheOptions)
{
    PlainCoder c;
    c.OutputPinCount = 3;
    c.OutputMask = 0x0103;
    c.OutputStates = {0x0001, 0x0102};
    c.Options.Pop = 1;
    c.Options.Lvr = "Off";
    EXPECT_TRUE(c.PrepareForQxCode());
    EXPECT_EQ(c.OutputPinCount, 0);
    EXPECT_EQ(c.OutputMask, 0u);
    EXPECT_TRUE(c.OutputStates.empty());
    EXPECT_EQ(c.Options.Pop, 1);
    EXPECT_EQ(c.Options.Lvr, "Off");
}

TEST(Coder, AFreshOptionBlockHoldsTheValuesOfAnEmptyProjectFile)
{
    const TQxOptions o;
    EXPECT_EQ(o.DebounceTime, 16);
    EXPECT_EQ(o.VolLevels, 16);
    EXPECT_EQ(o.VolDefault, 16);
    EXPECT_EQ(o.VolWarp, 0);
    EXPECT_EQ(o.ExtAmp, 0);
    EXPECT_EQ(o.Pop, 0);
    EXPECT_EQ(o.PopLoop, 0);
    EXPECT_EQ(o.SbtLoop, 0);
    EXPECT_EQ(o.AmpVolume, "");
    EXPECT_EQ(o.Lvr, "2.0V");
}

} // namespace
